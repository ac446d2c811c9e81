#include "platform/core/entity.h"

#include <algorithm>

#include "platform/core/world.h"

namespace fray {

Entity::Entity(World& world, uint64_t id, std::string name)
    : world_(&world), id_(id), name_(std::move(name)) {
  Touch();
}

Entity::~Entity() = default;

void Entity::SetLayer(int layer) {
  if (layer < 0 || layer > 31) {
    world_->GetLog().Write("SetLayer: layer " + std::to_string(layer) + " of \"" + name_ +
                           "\" is not in 0..31");
    return;
  }
  layer_ = layer;
  Touch();
}

void Entity::RefreshActive() {
  // Reads the parent's cached flag, so the parent must be up to date first; the recursion keeps
  // that order by going top down.
  activeInHierarchy_ = IsAlive() && activeSelf_ && (!parent_ || parent_->activeInHierarchy_);
  for (Entity* child : children_) child->RefreshActive();
}

void Entity::SetActive(bool active) {
  if (activeSelf_ == active) return;
  bool was = activeInHierarchy_;
  activeSelf_ = active;
  RefreshActive();
  // Hooks run only if the effective state changed: switching on a child of an inactive parent sets
  // its own flag but runs nothing until the parent becomes active.
  if (was != activeInHierarchy_) PropagateActivation(activeInHierarchy_);
}

void Entity::PropagateActivation(bool nowActive) {
  if (world_->loading_ > 0) return;  // awoken together once the template is built
  // Indexing and rereading the size keep the loop valid when a hook adds a component and the
  // vector reallocates; the component itself stays put on the heap.
  for (size_t i = 0; i < components_.size(); ++i) {
    Component& c = *components_[i];
    if (!c.IsAlive()) continue;
    if (nowActive) {
      world_->AwakeAndEnable(c);
    } else {
      world_->StopSequencesOf(c, nullptr);
      if (c.enabledCalled_) {
        // Cleared before the call, so a hook that deactivates the entity again does not get a
        // second OnDisable.
        c.enabledCalled_ = false;
        world_->CallHook(c, "OnDisable", &Component::OnDisable);
      }
    }
  }
  // A hook may have reparented or destroyed children; walk a copy.
  std::vector<Entity*> kids = children_;
  // A child whose own flag is off is skipped with its subtree, since its effective state was false
  // before and after. One that a hook moved elsewhere is skipped too, because SetParent handles
  // its activation.
  for (Entity* child : kids)
    if (child->IsAlive() && child->activeSelf_ && child->parent_ == this)
      child->PropagateActivation(nowActive);
}

void Entity::SetParent(Entity* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  if (parent && (parent == this || parent->IsChildOf(*this))) {
    world_->GetLog().Error("SetParent: \"" + name_ + "\" cannot become a child of its own descendant \"" +
                           parent->name_ + "\"");
    return;
  }
  if (parent && &parent->GetWorld() != world_) {
    world_->GetLog().Write("SetParent: \"" + name_ + "\" and \"" + parent->name_ +
                           "\" live in different worlds");
    return;
  }
  Vector3 pos = Position();
  Quaternion rot = Rotation();
  Vector3 scale = LossyScale();
  bool was = ActiveInHierarchy();
  if (parent_) std::erase(parent_->children_, this);
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  if (worldPositionStays) {
    if (parent_) {
      localPosition_ = parent_->InverseTransformPoint(pos);
      localRotation_ = Quaternion::Normalize(Quaternion::Inverse(parent_->Rotation()) * rot);
      Vector3 ps = parent_->LossyScale();
      localScale_ = {ps.x != 0 ? scale.x / ps.x : 0, ps.y != 0 ? scale.y / ps.y : 0,
                     ps.z != 0 ? scale.z / ps.z : 0};
    } else {
      localPosition_ = pos;
      localRotation_ = rot;
      localScale_ = scale;
    }
  }
  Touch();
  RefreshActive();
  if (was != activeInHierarchy_) PropagateActivation(activeInHierarchy_);
}

Entity* Entity::Child(int index) const {
  if (index < 0 || index >= ChildCount()) return nullptr;
  return children_[index];
}

Entity* Entity::Root() {
  Entity* e = this;
  while (e->parent_) e = e->parent_;
  return e;
}

int Entity::SiblingIndex() const {
  if (!parent_) return 0;
  auto it = std::find(parent_->children_.begin(), parent_->children_.end(), this);
  return static_cast<int>(it - parent_->children_.begin());
}

// Follows one path segment per round and takes the first living match without backtracking: for
// "A/B" with two children named A, only the first is searched for B. An empty segment, as after a
// trailing slash, matches only a child with an empty name.
Entity* Entity::FindChild(std::string_view path) const {
  const Entity* e = this;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    std::string_view seg =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    const Entity* next = nullptr;
    for (Entity* c : e->children_)
      if (c->IsAlive() && c->name_ == seg) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    e = next;
    if (slash == std::string_view::npos) return const_cast<Entity*>(e);
    start = slash + 1;
  }
}

bool Entity::IsChildOf(const Entity& other) const {
  for (const Entity* e = this; e; e = e->parent_)
    if (e == &other) return true;
  return false;
}

void Entity::Touch() {
  stamp_ = world_->NextStamp();
}

// Touch stamps just the entity that moved, so descendants learn of it here: own stamp 5 under a
// parent stamped 9 gives 9.
uint64_t Entity::TransformStamp() const {
  uint64_t s = stamp_;
  for (const Entity* e = parent_; e; e = e->parent_) s = std::max(s, e->stamp_);
  return s;
}

void Entity::SetLocalPosition(Vector3 p) {
  localPosition_ = p;
  Touch();
}

void Entity::SetLocalRotation(Quaternion r) {
  localRotation_ = Quaternion::Normalize(r);
  Touch();
}

void Entity::SetLocalScale(Vector3 s) {
  localScale_ = s;
  Touch();
}

Vector3 Entity::Position() const {
  return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
}

void Entity::SetPosition(Vector3 p) {
  localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
  Touch();
}

Quaternion Entity::Rotation() const {
  return parent_ ? parent_->Rotation() * localRotation_ : localRotation_;
}

void Entity::SetRotation(Quaternion r) {
  r = Quaternion::Normalize(r);
  localRotation_ = parent_ ? Quaternion::Normalize(Quaternion::Inverse(parent_->Rotation()) * r) : r;
  Touch();
}

void Entity::SetPositionAndRotation(Vector3 p, Quaternion r) {
  SetPosition(p);
  SetRotation(r);
}

Vector3 Entity::LossyScale() const {
  Vector3 s = localScale_;
  for (const Entity* e = parent_; e; e = e->parent_) s = Vector3::Scale(s, e->localScale_);
  return s;
}

Vector3 Entity::TransformPoint(Vector3 p) const {
  Vector3 q = localPosition_ + localRotation_ * Vector3::Scale(localScale_, p);
  return parent_ ? parent_->TransformPoint(q) : q;
}

// Undoes TransformPoint in reverse order, outermost parent first, then position, rotation and
// scale. With local position 10, scale 2 and no rotation, 4 maps to 18, and back to (18 - 10) / 2
// = 4. A zero scale axis yields 0.
Vector3 Entity::InverseTransformPoint(Vector3 p) const {
  Vector3 q = parent_ ? parent_->InverseTransformPoint(p) : p;
  Vector3 r = Quaternion::Inverse(localRotation_) * (q - localPosition_);
  auto div = [](float a, float b) { return b != 0 ? a / b : 0.0f; };
  return {div(r.x, localScale_.x), div(r.y, localScale_.y), div(r.z, localScale_.z)};
}

Vector3 Entity::TransformVector(Vector3 v) const {
  Vector3 q = localRotation_ * Vector3::Scale(localScale_, v);
  return parent_ ? parent_->TransformVector(q) : q;
}

void Entity::Rotate(Vector3 eulerDeg, Space space) {
  if (space == Space::Self) {
    // Multiplying on the right turns about the entity's own axes; the world case multiplies on the
    // left of the world rotation.
    SetLocalRotation(localRotation_ * Quaternion::Euler(eulerDeg));
  } else {
    SetRotation(Quaternion::Euler(eulerDeg) * Rotation());
  }
}

void Entity::Rotate(Vector3 axis, float angleDeg, Space space) {
  if (space == Space::Self) {
    SetLocalRotation(localRotation_ * Quaternion::AngleAxis(angleDeg, axis));
  } else {
    SetRotation(Quaternion::AngleAxis(angleDeg, axis) * Rotation());
  }
}

void Entity::Translate(Vector3 delta, Space space) {
  // TransformDirection leaves out scale, so a delta of length 2 moves 2 world units however the
  // entity is scaled.
  SetPosition(Position() + (space == Space::Self ? TransformDirection(delta) : delta));
}

void Entity::LookAt(Vector3 target, Vector3 worldUp) {
  Vector3 dir = target - Position();
  // Closer than about 1e-6 units there is no usable direction, so the rotation is kept.
  if (dir.SqrMagnitude() < 1e-12f) return;
  SetRotation(Quaternion::LookRotation(dir, worldUp));
}

Matrix4 Entity::LocalToWorldMatrix() const {
  Matrix4 local = Matrix4::TRS(localPosition_, localRotation_, localScale_);
  return parent_ ? parent_->LocalToWorldMatrix() * local : local;
}

Component* Entity::AddComponentByName(const std::string& typeName) {
  auto c = ComponentRegistry::Create(typeName);
  if (!c) return nullptr;
  Component* raw = c.get();
  Attach(std::move(c), typeName);
  return raw;
}

void Entity::Attach(std::unique_ptr<Component> c, std::string typeName) {
  c->entity_ = this;
  c->typeName_ = std::move(typeName);
  Component& ref = *c;
  components_.push_back(std::move(c));
  ++componentsVersion_;
  world_->RegisterComponent(ref);
  world_->AwakeAndEnable(ref);
}

void Entity::MarkTreeDead() {
  if (!IsAlive()) return;
  MarkDead();
  activeInHierarchy_ = false;
  world_->deadFromEntity_ = std::min(world_->deadFromEntity_, id_);
  for (auto& c : components_) {
    world_->StopSequencesOf(*c, nullptr);
    c->MarkDead();
    world_->NoteDead(*c);
  }
  for (Entity* child : children_) child->MarkTreeDead();
}

}  // namespace fray
