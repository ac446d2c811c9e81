#pragma once
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/reflection.h"
#include "platform/core/sequence.h"

namespace fray {

class Entity;
class World;
class Collider;
struct Collision;

/// Behaviour attached to an entity. The engine calls the hooks in this order: Awake when created (or first
/// activated), OnEnable, Start once before the first update, then FixedUpdate / Update / LateUpdate each
/// frame, OnDisable when it or an ancestor is deactivated, OnDestroy at the end of the frame it was destroyed
/// in.
class Component : public Object {
 public:
  ~Component() override;

  Entity& GetEntity() const { return *entity_; }
  World& GetWorld() const;
  /// The registered type name ("PlayerManager"), used by content files and references.
  const std::string& TypeName() const { return typeName_; }

  bool Enabled() const { return enabled_; }
  /// Enables or disables this component alone; OnEnable / OnDisable follow when its entity is active.
  void SetEnabled(bool enabled);
  /// Enabled, alive, and its entity active in the hierarchy.
  bool IsActiveAndEnabled() const;

  /// Lists the public fields that content files set: `v("current_hp", current_hp);`.
  virtual void Fields(FieldVisitor&) {}

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnTriggerEnter(Collider&) {}
  virtual void OnTriggerStay(Collider&) {}
  virtual void OnTriggerExit(Collider&) {}
  virtual void OnCollisionEnter(const Collision&) {}
  virtual void OnCollisionStay(const Collision&) {}
  virtual void OnCollisionExit(const Collision&) {}

  /// Starts a timed sequence under `name`; it runs at once up to its first wait.
  void StartSequence(std::string name, Sequence sequence);
  /// Ends every sequence of this component.
  void StopAllSequences();
  /// Ends the sequences of this component started under `name`.
  void StopSequence(const std::string& name);

  /// Shortcuts to the entity's components.
  template <class T>
  T* GetComponent() const;
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;

 private:
  friend class Entity;
  friend class World;
  friend class ContentBuilder;
  Entity* entity_ = nullptr;
  std::string typeName_;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable ran and OnDisable has not yet
  bool destroyHooksRan_ = false;
};

}  // namespace fray
