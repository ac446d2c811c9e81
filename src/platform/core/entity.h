#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/math/matrix4.h"
#include "platform/math/quaternion.h"
#include "platform/math/vector3.h"

namespace fray {

class World;

/// Which axes a rotation or translation is given in.
enum class Space { Self, World };

/// A node of the scene: name, tag, layer, active flag, parent and ordered children, transform, components.
class Entity final : public Object {
 public:
  ~Entity() override;

  World& GetWorld() const { return *world_; }
  uint64_t Id() const { return id_; }

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& Tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  /// Layer 0 to 31.
  int Layer() const { return layer_; }
  void SetLayer(int layer);

  /// The entity's own active flag.
  bool ActiveSelf() const { return activeSelf_; }
  /// Active itself and every ancestor active, and not destroyed.
  bool ActiveInHierarchy() const { return activeInHierarchy_; }
  /// Activates or deactivates; OnEnable / OnDisable run on the components that change state.
  void SetActive(bool active);

  Entity* Parent() const { return parent_; }
  /// Moves under `parent` (nullptr: a root); the world pose stays unless `worldPositionStays` is false.
  void SetParent(Entity* parent, bool worldPositionStays = true);
  const std::vector<Entity*>& Children() const { return children_; }
  int ChildCount() const { return static_cast<int>(children_.size()); }
  Entity* Child(int index) const;
  /// Topmost ancestor (itself for a root).
  Entity* Root();
  int SiblingIndex() const;
  /// First direct child named `name`, or a "A/B/C" path of direct children.
  Entity* FindChild(std::string_view path) const;
  /// True if this entity is `other` or one of its descendants.
  bool IsChildOf(const Entity& other) const;

  Vector3 LocalPosition() const { return localPosition_; }
  void SetLocalPosition(Vector3 p);
  Quaternion LocalRotation() const { return localRotation_; }
  void SetLocalRotation(Quaternion r);
  Vector3 LocalScale() const { return localScale_; }
  void SetLocalScale(Vector3 s);
  Vector3 LocalEulerAngles() const { return localRotation_.EulerAngles(); }
  void SetLocalEulerAngles(Vector3 deg) { SetLocalRotation(Quaternion::Euler(deg)); }

  Vector3 Position() const;
  void SetPosition(Vector3 p);
  Quaternion Rotation() const;
  void SetRotation(Quaternion r);
  void SetPositionAndRotation(Vector3 p, Quaternion r);
  Vector3 EulerAngles() const { return Rotation().EulerAngles(); }
  void SetEulerAngles(Vector3 deg) { SetRotation(Quaternion::Euler(deg)); }
  /// Product of the scales down the hierarchy (exact without rotated non-uniform parents).
  Vector3 LossyScale() const;

  Vector3 Forward() const { return Rotation() * Vector3::Forward(); }
  Vector3 Right() const { return Rotation() * Vector3::Right(); }
  Vector3 Up() const { return Rotation() * Vector3::Up(); }
  /// Local direction to world, ignoring scale.
  Vector3 TransformDirection(Vector3 d) const { return Rotation() * d; }
  /// World direction to local, ignoring scale.
  Vector3 InverseTransformDirection(Vector3 d) const { return Quaternion::Inverse(Rotation()) * d; }
  /// Local point to world (position, rotation and scale).
  Vector3 TransformPoint(Vector3 p) const;
  /// World point to local.
  Vector3 InverseTransformPoint(Vector3 p) const;
  /// Local vector to world with rotation and scale, without position.
  Vector3 TransformVector(Vector3 v) const;

  /// Rotates by Euler degrees about its own axes (Space::Self) or the world's.
  void Rotate(Vector3 eulerDeg, Space space = Space::Self);
  /// Rotates by `angleDeg` about `axis`, given in its own axes or the world's.
  void Rotate(Vector3 axis, float angleDeg, Space space);
  void Translate(Vector3 delta, Space space = Space::Self);
  /// Turns so that forward points at `target` with up toward `worldUp`.
  void LookAt(Vector3 target, Vector3 worldUp = Vector3::Up());
  Matrix4 LocalToWorldMatrix() const;

  /// Increases whenever this entity's or an ancestor's transform is set by hand (physics teleports on it).
  uint64_t TransformStamp() const;

  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (c->IsAlive())
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (c->IsAlive())
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  /// First T on this entity or a descendant, depth first; inactive entities only when asked.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !ActiveInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (Entity* c : children_)
      if (c->IsAlive())
        if (auto* t = c->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  /// Every T on this entity and its descendants, depth first; inactive entities only when asked.
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren<T>(out, includeInactive);
    return out;
  }
  /// First T on this entity or an ancestor.
  template <class T>
  T* GetComponentInParent() const {
    for (const Entity* e = this; e; e = e->parent_)
      if (auto* t = e->GetComponent<T>()) return t;
    return nullptr;
  }
  /// Creates a component; its Awake and OnEnable run now when the entity is active.
  template <class T>
  T& AddComponent() {
    auto owned = std::make_unique<T>();
    owned->hooks_ = Component::HooksOf<T>();
    T& ref = *owned;
    Attach(std::move(owned), TypeNameOf<T>());
    return ref;
  }
  /// Creates a registered component by type name (content files); nullptr for an unknown name.
  Component* AddComponentByName(const std::string& typeName);
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }
  /// Changes whenever a component is added to this entity or freed from it, so a list made from its
  /// components can be kept until then.
  uint64_t ComponentsVersion() const { return componentsVersion_; }

 private:
  friend class World;
  friend class ContentBuilder;
  Entity(World& world, uint64_t id, std::string name);
  template <class T>
  static std::string TypeNameOf();
  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !ActiveInHierarchy()) return;
    for (auto* t : GetComponents<T>()) out.push_back(t);
    for (Entity* c : children_)
      if (c->IsAlive()) c->CollectInChildren<T>(out, includeInactive);
  }
  void Attach(std::unique_ptr<Component> c, std::string typeName);
  void Touch();
  void PropagateActivation(bool nowActive);
  /// Recomputes the cached in-hierarchy flag of this entity and its descendants.
  void RefreshActive();
  void MarkTreeDead();

  World* world_;
  uint64_t id_;
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;  // cached: read for every component in every phase
  Entity* parent_ = nullptr;
  std::vector<Entity*> children_;
  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::One();
  uint64_t stamp_ = 0;
  bool dontDestroyOnLoad_ = false;
  std::vector<std::unique_ptr<Component>> components_;
  uint64_t componentsVersion_ = 1;
};

template <class T>
T* Component::GetComponent() const {
  return entity_->GetComponent<T>();
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
  return entity_->GetComponentInChildren<T>(includeInactive);
}

}  // namespace fray

#include "platform/core/component_registry.h"

template <class T>
std::string fray::Entity::TypeNameOf() {
  return ComponentRegistry::NameOf(typeid(T));
}
