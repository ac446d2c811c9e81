#pragma once
#include <cstdint>
#include <string>
#include <type_traits>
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

  /// The per-frame hooks a type has its own code for, so a phase walks only those components.
  enum Hook : uint8_t { FIXED_UPDATE = 1, UPDATE = 2, LATE_UPDATE = 4, ALL_HOOKS = 7 };
  template <class T>
  static constexpr uint8_t HooksOf();

 private:
  friend class Entity;
  friend class World;
  friend class ComponentRegistry;
  friend class ContentBuilder;
  Entity* entity_ = nullptr;
  std::string typeName_;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable ran and OnDisable has not yet
  bool destroyHooksRan_ = false;
  uint8_t hooks_ = ALL_HOOKS;  // set at creation from the type; all of them for a type it cannot tell
  uint64_t serial_ = 0;        // registration order in its world
};

namespace detail {
// True when T's hook is Component's own (empty) one. An overload or a hook T hides from us reads as its own
// code, so such a component is still called.
template <class T>
concept InheritsFixedUpdate = requires {
  requires std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>;
};
template <class T>
concept InheritsUpdate = requires { requires std::is_same_v<decltype(&T::Update), void (Component::*)()>; };
template <class T>
concept InheritsLateUpdate = requires {
  requires std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>;
};
}  // namespace detail

template <class T>
constexpr uint8_t Component::HooksOf() {
  return static_cast<uint8_t>((detail::InheritsFixedUpdate<T> ? 0 : FIXED_UPDATE) |
                              (detail::InheritsUpdate<T> ? 0 : UPDATE) |
                              (detail::InheritsLateUpdate<T> ? 0 : LATE_UPDATE));
}

}  // namespace fray
