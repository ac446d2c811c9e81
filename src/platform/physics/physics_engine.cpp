#include "platform/physics/physics_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/math/mathf.h"

namespace fray {

namespace {

// Contacts closer than this count as touching for collision reports (Bullet keeps points a little apart).
constexpr float CONTACT_OFFSET = 0.01f;
constexpr float MIN_EXTENT = 0.001f;
// Bullet's wheel spring and damper are per unit of chassis mass.
constexpr float MAX_SUSPENSION_FORCE = 1e7f;

PhysicsRecord* RecordOfObject(const btCollisionObject* o) {
  return o ? static_cast<PhysicsRecord*>(o->getUserPointer()) : nullptr;
}

uint64_t PairKey(uint32_t a, uint32_t b) {
  return a < b ? (uint64_t(a) << 32) | b : (uint64_t(b) << 32) | a;
}

bool Finite(Vector3 v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float SafeExtent(float v) {
  return std::isfinite(v) ? std::max(std::fabs(v), MIN_EXTENT) : MIN_EXTENT;
}

void LogOnce(World& world, const std::string& line) {
  if (!world.GetLog().Contains(line)) world.GetLog().Write(line);
}

bool FinitePose(const btTransform& t) {
  const btVector3& o = t.getOrigin();
  btQuaternion q = t.getRotation();
  return std::isfinite(o.x() + o.y() + o.z()) && std::isfinite(q.x() + q.y() + q.z() + q.w());
}

// A NaN pose would poison Bullet's broad phase; the object stays out (or where it was) instead.
bool CheckPose(World& world, const btTransform& t, const Entity& e) {
  if (FinitePose(t)) return true;
  LogOnce(world, "Physics: \"" + e.Name() +
                     "\" has a non-finite position or rotation; its physics stays where it was");
  return false;
}

}  // namespace

float DragToDamping(float drag, float dt) {
  if (!(drag > 0) || !(dt > 0)) return 0;
  return 1.0f - std::pow(1.0f + drag * dt, -1.0f / dt);
}

/// Wheel rays: skip the car itself and every trigger, and honour the layer matrix, so a car never stands
/// on a trigger volume.
class WheelRaycaster : public btVehicleRaycaster {
 public:
  WheelRaycaster(PhysicsEngine& engine, PhysicsRecord& rec) : engine_(engine), rec_(rec) {}
  void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override {
    struct Callback : btCollisionWorld::ClosestRayResultCallback {
      Callback(const btVector3& f, const btVector3& t) : ClosestRayResultCallback(f, t) {}
      const btCollisionObject* self = nullptr;
      uint32_t mask = 0;
      bool needsCollision(btBroadphaseProxy* p) const override {
        auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
        if (o == self || (o->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE)) return false;
        return (static_cast<uint32_t>(p->m_collisionFilterGroup) & mask) != 0;
      }
    };
    Callback cb(from, to);
    cb.self = rec_.object.get();
    cb.mask = engine_.LayerMask(rec_.layer);
    engine_.Dynamics().rayTest(from, to, cb);
    if (!cb.hasHit()) return nullptr;
    const btRigidBody* body = btRigidBody::upcast(cb.m_collisionObject);
    if (!body) return nullptr;
    result.m_hitPointInWorld = cb.m_hitPointWorld;
    result.m_hitNormalInWorld = cb.m_hitNormalWorld.normalized();
    result.m_distFraction = cb.m_closestHitFraction;
    return const_cast<btRigidBody*>(body);
  }

 private:
  PhysicsEngine& engine_;
  PhysicsRecord& rec_;
};

PhysicsEngine::PhysicsEngine(World& world) : world_(world) {
  dynamics_ = std::make_unique<btDiscreteDynamicsWorld>(&dispatcher_, &broadphase_, &solver_, &config_);
  ReadSettings();
}

PhysicsEngine::~PhysicsEngine() {
  // Components may outlive the system while a world is torn down; they must not reach back.
  for (Collider* c : colliders_) {
    c->engine_ = nullptr;
    c->record_ = nullptr;
    c->body_ = nullptr;
  }
  for (Rigidbody* b : bodies_) {
    b->engine_ = nullptr;
    b->record_ = nullptr;
  }
  for (WheelCollider* w : wheels_) {
    w->engine_ = nullptr;
    w->record_ = nullptr;
  }
  while (!records_.empty()) DestroyRecord(*records_.back());
}

void PhysicsEngine::ReadSettings() {
  const SceneSettings& s = world_.GetSceneSettings();
  uint32_t masks[32];
  for (int l = 0; l < 32; ++l) masks[l] = s.CollisionMask(l);
  bool changed = std::memcmp(masks, layerMasks_, sizeof masks) != 0;
  std::memcpy(layerMasks_, masks, sizeof masks);
  appliedIgnore_ = s.ignoreLayerCollisions;
  appliedSettingsGravity_ = s.gravity;
  SetGravity(s.gravity);
  if (changed)
    for (auto& r : records_)
      if (r->inWorld) {
        RemoveFromWorld(*r);
        AddToWorld(*r);
      }
}

void PhysicsEngine::SetGravity(Vector3 g) {
  if (!Finite(g)) {
    world_.GetLog().Write("Physics: gravity " + g.ToString() + " is not a finite vector; keeping " +
                          gravity_.ToString());
    return;
  }
  gravity_ = g;
  world_.GetSceneSettings().gravity = g;
  appliedSettingsGravity_ = g;
  dynamics_->setGravity(ToBt(g));
  // Bullet only updates awake bodies; sleeping ones would wake under the old gravity.
  for (auto& r : records_)
    if (r->kind == PhysicsRecord::Kind::Body && r->rigid && r->appliedGravity && !r->appliedKinematic)
      r->rigid->setGravity(ToBt(g));
}

// ---------------------------------------------------------------------------------------------------------
// Registration

void PhysicsEngine::Add(Collider& c) {
  if (c.engine_ == this) return;
  c.engine_ = this;
  c.index_ = static_cast<int>(colliders_.size());
  c.id_ = ++nextColliderId_;
  colliders_.push_back(&c);
  MarkDirty(c);
}

void PhysicsEngine::Remove(Collider& c, bool report) {
  if (c.engine_ != this) return;
  EndPairsOf(c, report);
  Detach(c);
  int i = c.index_;
  colliders_[i] = colliders_.back();
  colliders_[i]->index_ = i;
  colliders_.pop_back();
  if (c.dirty_) std::erase(dirtyColliders_, &c);
  c.dirty_ = false;
  c.engine_ = nullptr;
  c.index_ = -1;
  // body_ stays until the leave reports are out: they also go to the body's entity.
  Deliver();
}

void PhysicsEngine::Add(Rigidbody& rb) {
  if (rb.engine_ == this) return;
  rb.engine_ = this;
  bodies_.push_back(&rb);
  PhysicsRecord& r = NewRecord(PhysicsRecord::Kind::Body);
  r.body = &rb;
  r.entity = &rb.GetEntity();
  rb.record_ = &r;
  MarkDirty(r);
  // Colliders and wheels below now belong to this body (or still to a nearer one).
  for (Collider* c : rb.GetEntity().GetComponentsInChildren<Collider>(true))
    if (c->engine_ == this) MarkDirty(*c);
  for (WheelCollider* w : rb.GetEntity().GetComponentsInChildren<WheelCollider>(true))
    if (w->engine_ == this) MarkDirty(*w);
}

void PhysicsEngine::Remove(Rigidbody& rb) {
  if (rb.engine_ != this) return;
  PhysicsRecord* r = rb.record_;
  for (Collider* c : colliders_)
    if (c->body_ == &rb) {
      if (c->record_ == r) c->record_ = nullptr;
      c->body_ = nullptr;
      MarkDirty(*c);
    }
  for (WheelCollider* w : wheels_)
    if (w->record_ == r) {
      w->record_ = nullptr;
      w->wheel_ = -1;
      MarkDirty(*w);
    }
  if (r) {
    if (r->dirty) std::erase(dirtyRecords_, r);
    DestroyRecord(*r);
  }
  std::erase(bodies_, &rb);
  rb.engine_ = nullptr;
  rb.record_ = nullptr;
}

void PhysicsEngine::Add(WheelCollider& w) {
  if (w.engine_ == this) return;
  w.engine_ = this;
  wheels_.push_back(&w);
  MarkDirty(w);
}

void PhysicsEngine::Remove(WheelCollider& w) {
  if (w.engine_ != this) return;
  if (w.record_) {
    std::erase(w.record_->wheels, &w);
    MarkDirty(*w.record_);
  }
  std::erase(dirtyWheels_, &w);
  std::erase(wheels_, &w);
  w.engine_ = nullptr;
  w.record_ = nullptr;
  w.wheel_ = -1;
  w.grounded_ = false;
  w.rpm_ = 0;
}

void PhysicsEngine::MarkDirty(Collider& c) {
  structureDirty_ = true;
  if (c.dirty_) return;
  c.dirty_ = true;
  dirtyColliders_.push_back(&c);
}

void PhysicsEngine::MarkDirty(PhysicsRecord& r) {
  structureDirty_ = true;
  if (r.dirty) return;
  r.dirty = true;
  dirtyRecords_.push_back(&r);
}

void PhysicsEngine::MarkDirty(WheelCollider& w) {
  structureDirty_ = true;
  if (std::find(dirtyWheels_.begin(), dirtyWheels_.end(), &w) == dirtyWheels_.end())
    dirtyWheels_.push_back(&w);
}

PhysicsRecord& PhysicsEngine::NewRecord(PhysicsRecord::Kind kind) {
  auto owned = std::make_unique<PhysicsRecord>();
  owned->kind = kind;
  owned->index = static_cast<int>(records_.size());
  records_.push_back(std::move(owned));
  return *records_.back();
}

void PhysicsEngine::DestroyRecord(PhysicsRecord& r) {
  RemoveFromWorld(r);
  if (r.dirty) std::erase(dirtyRecords_, &r);
  int i = r.index;
  std::swap(records_[i], records_.back());
  records_[i]->index = i;
  records_.pop_back();  // frees r
}

void PhysicsEngine::Detach(Collider& c) {
  PhysicsRecord* r = c.record_;
  c.record_ = nullptr;
  c.child_ = 0;
  if (!r) return;
  if (r->kind == PhysicsRecord::Kind::Body) {
    std::erase(r->members, &c);
    // Until the rebuild, reports and queries must not hand out this collider.
    for (auto& child : r->children)
      if (child == &c) child = nullptr;
    MarkDirty(*r);
  } else {
    DestroyRecord(*r);
  }
}

Rigidbody* PhysicsEngine::FindOwner(Entity& e) const {
  for (Entity* x = &e; x; x = x->Parent())
    for (Rigidbody* rb : x->GetComponents<Rigidbody>())
      if (rb->engine_ == this) return rb;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Building Bullet objects

void PhysicsEngine::CaptureParams(Collider& c) const {
  float p[4] = {};
  c.ShapeParams(p);
  Vector3 s = c.GetEntity().LossyScale();
  float v[12] = {c.isTrigger ? 1.0f : 0.0f,
                 c.center.x,
                 c.center.y,
                 c.center.z,
                 p[0],
                 p[1],
                 p[2],
                 p[3],
                 s.x,
                 s.y,
                 s.z,
                 0};
  std::memcpy(c.applied_, v, sizeof v);
}

bool PhysicsEngine::ParamsChanged(const Collider& c) const {
  float p[4] = {};
  c.ShapeParams(p);
  float v[8] = {c.isTrigger ? 1.0f : 0.0f, c.center.x, c.center.y, c.center.z, p[0], p[1], p[2], p[3]};
  return std::memcmp(v, c.applied_, sizeof v) != 0;
}

bool PhysicsEngine::ScaleChanged(const Collider& c) const {
  Vector3 s = c.GetEntity().LossyScale();
  return s.x != c.applied_[8] || s.y != c.applied_[9] || s.z != c.applied_[10];
}

void PhysicsEngine::Resolve(Collider& c) {
  Rigidbody* owner = FindOwner(c.GetEntity());
  Detach(c);
  c.body_ = owner;
  CaptureParams(c);
  if (c.isTrigger || !owner) {
    PhysicsRecord& r = NewRecord(c.isTrigger ? PhysicsRecord::Kind::Trigger : PhysicsRecord::Kind::Static);
    r.single = &c;
    r.entity = &c.GetEntity();
    c.record_ = &r;
    MarkDirty(r);
  } else {
    PhysicsRecord& r = *owner->record_;
    r.members.push_back(&c);
    c.record_ = &r;
    MarkDirty(r);
  }
}

void PhysicsEngine::Resolve(WheelCollider& w) {
  if (w.record_) {
    std::erase(w.record_->wheels, &w);
    MarkDirty(*w.record_);
    w.record_ = nullptr;
    w.wheel_ = -1;
  }
  Rigidbody* owner = FindOwner(w.GetEntity());
  if (!owner) {
    LogOnce(world_,
            "WheelCollider on \"" + w.GetEntity().Name() + "\" has no Rigidbody above it; it does nothing");
    return;
  }
  w.record_ = owner->record_;
  w.record_->wheels.push_back(&w);
  MarkDirty(*w.record_);
}

void PhysicsEngine::SyncStructure() {
  if (!structureDirty_) return;
  structureDirty_ = false;
  // Colliders first (they may create records), then wheels, then every touched record.
  while (!dirtyColliders_.empty()) {
    std::vector<Collider*> list;
    list.swap(dirtyColliders_);
    for (Collider* c : list) {
      if (!c->dirty_) continue;
      c->dirty_ = false;
      if (c->engine_ == this) Resolve(*c);
    }
  }
  std::vector<WheelCollider*> wheels;
  wheels.swap(dirtyWheels_);
  for (WheelCollider* w : wheels)
    if (w->engine_ == this) Resolve(*w);
  std::vector<PhysicsRecord*> recs;
  recs.swap(dirtyRecords_);
  for (PhysicsRecord* r : recs) {
    r->dirty = false;
    Build(*r);
  }
  structureDirty_ = !dirtyColliders_.empty() || !dirtyRecords_.empty() || !dirtyWheels_.empty();
  if (structureDirty_) SyncStructure();
}

btCollisionShape* PhysicsEngine::MakeShape(Collider& c, Vector3 scale, PhysicsRecord& r) {
  float p[4] = {};
  c.ShapeParams(p);
  Vector3 s{std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)};
  std::unique_ptr<btCollisionShape> shape;
  switch (c.ShapeKind()) {
    case Collider::Shape::Box: {
      btVector3 half(SafeExtent(p[0] * s.x * 0.5f), SafeExtent(p[1] * s.y * 0.5f),
                     SafeExtent(p[2] * s.z * 0.5f));
      auto box = std::make_unique<btBoxShape>(half);
      // Bullet's margin sits inside the box; keep it smaller than the box itself.
      box->setMargin(std::min(0.04f, half[half.minAxis()] * 0.5f));
      shape = std::move(box);
      break;
    }
    case Collider::Shape::Sphere:
      shape = std::make_unique<btSphereShape>(SafeExtent(p[0] * std::max({s.x, s.y, s.z})));
      break;
    case Collider::Shape::Capsule: {
      int axis = static_cast<int>(p[2]);
      if (axis < 0 || axis > 2) {
        LogOnce(world_, "CapsuleCollider on \"" + c.GetEntity().Name() + "\": direction " +
                            std::to_string(axis) + " is not 0, 1 or 2; using 1");
        axis = 1;
      }
      float axisScale = axis == 0 ? s.x : (axis == 1 ? s.y : s.z);
      float sideScale =
          axis == 0 ? std::max(s.y, s.z) : (axis == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y));
      float radius = SafeExtent(p[0] * sideScale);
      float cylinder = std::max(0.0f, SafeExtent(p[1] * axisScale) - 2 * radius);
      if (axis == 0)
        shape = std::make_unique<btCapsuleShapeX>(radius, cylinder);
      else if (axis == 1)
        shape = std::make_unique<btCapsuleShape>(radius, cylinder);
      else
        shape = std::make_unique<btCapsuleShapeZ>(radius, cylinder);
      break;
    }
    case Collider::Shape::Mesh: {
      auto& m = static_cast<MeshCollider&>(c);
      const std::string where = "MeshCollider on \"" + c.GetEntity().Name() + "\": ";
      if (m.triangles.empty() || m.triangles.size() % 3 != 0) {
        LogOnce(world_, where + std::to_string(m.triangles.size()) +
                            " triangle indices is not a positive multiple of 3; the mesh is left out");
        return nullptr;
      }
      for (size_t i = 0; i < m.triangles.size(); ++i)
        if (m.triangles[i] < 0 || m.triangles[i] >= static_cast<int>(m.vertices.size())) {
          LogOnce(world_, where + "triangle index " + std::to_string(m.triangles[i]) + " at [" +
                              std::to_string(i) + "] is outside the " + std::to_string(m.vertices.size()) +
                              " vertices; the mesh is left out");
          return nullptr;
        }
      for (const Vector3& v : m.vertices)
        if (!Finite(v)) {
          LogOnce(world_, where + "a vertex is not finite; the mesh is left out");
          return nullptr;
        }
      auto& verts = r.meshVerts.emplace_back();
      verts.reserve(m.vertices.size());
      for (const Vector3& v : m.vertices) verts.push_back(ToBt(Vector3::Scale(v, scale)));
      auto& idx = r.meshIndices.emplace_back(m.triangles);
      btIndexedMesh im;
      im.m_numTriangles = static_cast<int>(idx.size() / 3);
      im.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(idx.data());
      im.m_triangleIndexStride = 3 * sizeof(int);
      im.m_numVertices = static_cast<int>(verts.size());
      im.m_vertexBase = reinterpret_cast<const unsigned char*>(verts.data());
      im.m_vertexStride = sizeof(btVector3);
      im.m_indexType = PHY_INTEGER;
      im.m_vertexType = PHY_FLOAT;
      auto array = std::make_unique<btTriangleIndexVertexArray>();
      array->addIndexedMesh(im, PHY_INTEGER);
      shape = std::make_unique<btBvhTriangleMeshShape>(array.get(), true);
      r.meshArrays.push_back(std::move(array));
      break;
    }
  }
  btCollisionShape* raw = shape.get();
  r.shapes.push_back(std::move(shape));
  return raw;
}

btTransform PhysicsEngine::ColliderTransform(const Collider& c) const {
  const Entity& e = c.GetEntity();
  return btTransform(ToBt(e.Rotation()), ToBt(e.TransformPoint(c.center)));
}

btTransform PhysicsEngine::BodyTransform(const PhysicsRecord& r) const {
  Quaternion q = r.entity->Rotation();
  return btTransform(ToBt(q), ToBt(r.entity->Position() + q * r.com));
}

void PhysicsEngine::RemoveFromWorld(PhysicsRecord& r) {
  if (!r.inWorld) return;
  r.inWorld = false;
  if (r.rigid)
    dynamics_->removeRigidBody(r.rigid);
  else
    dynamics_->removeCollisionObject(r.object.get());
}

void PhysicsEngine::AddToWorld(PhysicsRecord& r) {
  if (r.inWorld || !r.object) return;
  r.layer = r.entity->Layer();
  int group = r.noColliders ? 0 : static_cast<int>(1u << r.layer);
  int mask = r.noColliders ? 0 : static_cast<int>(layerMasks_[r.layer]);
  if (r.rigid)
    dynamics_->addRigidBody(r.rigid, group, mask);
  else
    dynamics_->addCollisionObject(r.object.get(), group, mask);
  r.inWorld = true;
}

void PhysicsEngine::Build(PhysicsRecord& r) {
  RemoveFromWorld(r);
  r.vehicle.reset();
  r.raycaster.reset();
  // Shapes are replaced whole: the object must point at the new ones before the old go.
  auto oldShapes = std::move(r.shapes);
  auto oldCompound = std::move(r.compound);
  auto oldArrays = std::move(r.meshArrays);
  auto oldVerts = std::move(r.meshVerts);
  auto oldIdx = std::move(r.meshIndices);
  r.shapes.clear();
  r.meshArrays.clear();
  r.meshVerts.clear();
  r.meshIndices.clear();
  r.children.clear();
  r.childLocal.clear();
  r.childShape.clear();
  r.compoundShape = false;
  r.noColliders = false;

  if (r.kind != PhysicsRecord::Kind::Body) {
    Collider& c = *r.single;
    btCollisionShape* shape = MakeShape(c, c.GetEntity().LossyScale(), r);
    if (!r.object) {
      if (r.kind == PhysicsRecord::Kind::Static) {
        btRigidBody::btRigidBodyConstructionInfo ci(0, nullptr, nullptr);
        auto rb = std::make_unique<btRigidBody>(ci);
        r.rigid = rb.get();
        r.object = std::move(rb);
      } else {
        r.object = std::make_unique<btCollisionObject>();
        r.object->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
        // A trigger is always awake, so it sees sleeping and static colliders too.
        r.object->forceActivationState(DISABLE_DEACTIVATION);
      }
      r.object->setUserPointer(&r);
    }
    r.object->setFriction(c.friction);
    r.object->setRestitution(c.bounciness);
    r.seenStamp = r.entity->TransformStamp();
    c.seenStamp_ = r.seenStamp;
    if (!shape) {  // broken mesh: logged, left out
      r.object->setCollisionShape(nullptr);
      return;
    }
    r.object->setCollisionShape(shape);
    btTransform pose = ColliderTransform(c);
    r.children.push_back(&c);
    r.childLocal.push_back(btTransform::getIdentity());
    r.childShape.push_back(shape);
    if (!CheckPose(world_, pose, *r.entity)) return;
    r.object->setWorldTransform(pose);
    AddToWorld(r);
    return;
  }

  // A body: every solid collider becomes a child placed relative to the centre of mass.
  Rigidbody& rb = *r.body;
  Quaternion bodyRot = r.entity->Rotation();
  Quaternion invRot = Quaternion::Inverse(bodyRot);
  Vector3 bodyPos = r.entity->Position();
  r.com = Finite(rb.centerOfMass) ? rb.centerOfMass : Vector3::Zero();
  for (Collider* c : r.members) {
    if (!Live(c, this)) continue;
    if (c->ShapeKind() == Collider::Shape::Mesh && !rb.isKinematic) {
      LogOnce(world_,
              "MeshCollider on \"" + c->GetEntity().Name() +
                  "\" belongs to a simulated Rigidbody; triangle meshes are static only, it is left out");
      continue;
    }
    btCollisionShape* shape = MakeShape(*c, c->GetEntity().LossyScale(), r);
    if (!shape) continue;
    Vector3 p = invRot * (c->GetEntity().TransformPoint(c->center) - bodyPos) - r.com;
    Quaternion q = Quaternion::Normalize(invRot * c->GetEntity().Rotation());
    r.children.push_back(c);
    r.childLocal.emplace_back(ToBt(q), ToBt(p));
    r.childShape.push_back(shape);
  }
  btCollisionShape* root = nullptr;
  if (r.children.empty()) {
    // No collider: the body still moves, but touches nothing (its filter group is empty).
    r.noColliders = true;
    r.shapes.push_back(std::make_unique<btSphereShape>(0.05f));
    root = r.shapes.back().get();
  } else if (r.children.size() == 1 && r.childLocal[0].getOrigin().length2() < 1e-12f &&
             std::fabs(r.childLocal[0].getRotation().getW()) > 0.999999f) {
    root = r.childShape[0];
    r.childLocal[0] = btTransform::getIdentity();
  } else {
    r.compound = std::make_unique<btCompoundShape>(true, static_cast<int>(r.children.size()));
    for (size_t i = 0; i < r.children.size(); ++i)
      r.compound->addChildShape(r.childLocal[i], r.childShape[i]);
    r.compoundShape = true;
    root = r.compound.get();
  }
  if (!r.rigid) {
    r.motion = std::make_unique<KinematicState>();
    btRigidBody::btRigidBodyConstructionInfo ci(1, r.motion.get(), root);
    auto body = std::make_unique<btRigidBody>(ci);
    r.rigid = body.get();
    r.object = std::move(body);
    r.object->setUserPointer(&r);
    r.appliedKinematic = false;
    r.appliedMass = -1;
  }
  r.rigid->setCollisionShape(root);
  if (!r.children.empty()) {
    r.rigid->setFriction(r.children[0]->friction);
    r.rigid->setRestitution(r.children[0]->bounciness);
  }
  btTransform t = BodyTransform(r);
  bool poseOk = CheckPose(world_, t, *r.entity);
  if (poseOk) {
    r.rigid->setCenterOfMassTransform(t);
    r.rigid->setInterpolationWorldTransform(t);
    r.motion->target = t;
  }
  r.appliedCom = r.com;
  r.appliedMass = -1;  // force the mass and inertia to be given again for the new shape
  ApplyBodyProps(r);
  if (poseOk) AddToWorld(r);
  r.rigid->activate(true);
  BuildVehicle(r);
  r.seenStamp = r.entity->TransformStamp();
  RecordChildStamps(r);
}

void PhysicsEngine::RecordChildStamps(PhysicsRecord& r) {
  for (Collider* c : r.children)
    if (c && &c->GetEntity() != r.entity) c->seenStamp_ = c->GetEntity().TransformStamp();
}

void PhysicsEngine::ApplyBodyProps(PhysicsRecord& r) {
  Rigidbody& rb = *r.body;
  btRigidBody& b = *r.rigid;
  bool kinematic = rb.isKinematic;
  float mass = std::isfinite(rb.mass) ? std::max(rb.mass, 1e-4f) : 1.0f;
  bool gravity = rb.useGravity && !kinematic;
  uint8_t freeze = (rb.freezeRotationX ? 1 : 0) | (rb.freezeRotationY ? 2 : 0) |
                   (rb.freezeRotationZ ? 4 : 0) | (rb.freezePositionX ? 8 : 0) |
                   (rb.freezePositionY ? 16 : 0) | (rb.freezePositionZ ? 32 : 0);
  bool kinematicChanged = kinematic != r.appliedKinematic;
  bool massChanged = kinematicChanged || mass != r.appliedMass;
  bool wasIn = r.inWorld;
  // Going between zero and non-zero mass re-files the body in Bullet's lists.
  if (kinematicChanged && wasIn) RemoveFromWorld(r);
  if (massChanged) {
    if (kinematic) {
      b.setMassProps(0, btVector3(0, 0, 0));
      b.setCollisionFlags(b.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      b.forceActivationState(DISABLE_DEACTIVATION);
      r.motion->target = b.getWorldTransform();
      b.setInterpolationWorldTransform(b.getWorldTransform());
    } else {
      btVector3 inertia(0, 0, 0);
      if (r.noColliders) {
        inertia = btVector3(0.1f, 0.1f, 0.1f) * mass;
      } else {
        btCollisionShape* shape = b.getCollisionShape();
        shape->calculateLocalInertia(mass, inertia);
        if (r.compoundShape) {
          // Bullet's compound inertia ignores where the children sit; add the offset of their bounds.
          btVector3 mn, mx;
          shape->getAabb(btTransform::getIdentity(), mn, mx);
          btVector3 d = (mn + mx) * 0.5f;
          inertia += btVector3(d.y() * d.y() + d.z() * d.z(), d.x() * d.x() + d.z() * d.z(),
                               d.x() * d.x() + d.y() * d.y()) *
                     mass;
        }
      }
      b.setCollisionFlags(b.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
      b.setMassProps(mass, inertia);
      if (kinematicChanged) {
        b.setLinearVelocity(btVector3(0, 0, 0));
        b.setAngularVelocity(btVector3(0, 0, 0));
        b.forceActivationState(ACTIVE_TAG);
      }
      // Cars keep their wheels working; everything else may sleep.
      b.forceActivationState(r.wheels.empty() ? ACTIVE_TAG : DISABLE_DEACTIVATION);
      b.activate(true);
    }
    b.updateInertiaTensor();
    r.appliedMass = mass;
    r.appliedKinematic = kinematic;
  }
  if (massChanged || gravity != r.appliedGravity) {
    if (gravity) {
      b.setFlags(b.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
      b.setGravity(ToBt(gravity_));
    } else {
      b.setFlags(b.getFlags() | BT_DISABLE_WORLD_GRAVITY);
      b.setGravity(btVector3(0, 0, 0));
    }
    r.appliedGravity = gravity;
    b.activate(true);
  }
  if (rb.drag != r.appliedDrag || rb.angularDrag != r.appliedAngularDrag) {
    b.setDamping(DragToDamping(rb.drag, World::FIXED_DELTA_TIME),
                 DragToDamping(rb.angularDrag, World::FIXED_DELTA_TIME));
    r.appliedDrag = rb.drag;
    r.appliedAngularDrag = rb.angularDrag;
  }
  if (massChanged || freeze != r.appliedFreeze) {
    b.setAngularFactor(btVector3(freeze & 1 ? 0 : 1, freeze & 2 ? 0 : 1, freeze & 4 ? 0 : 1));
    b.setLinearFactor(btVector3(freeze & 8 ? 0 : 1, freeze & 16 ? 0 : 1, freeze & 32 ? 0 : 1));
    // The implicit gyroscopic term tips a body that may turn about some axes only.
    if (freeze & 7)
      b.setFlags(b.getFlags() & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
    else
      b.setFlags(b.getFlags() | BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
    if (freeze & 7) {
      btVector3 w = b.getAngularVelocity();
      b.setAngularVelocity(w * b.getAngularFactor());
    }
    r.appliedFreeze = freeze;
  }
  if (kinematicChanged && wasIn) AddToWorld(r);
}

void PhysicsEngine::BuildVehicle(PhysicsRecord& r) {
  std::erase_if(r.wheels, [this](WheelCollider* w) { return w->engine_ != this; });
  r.wheelHardpoint.clear();
  if (r.wheels.empty() || !r.rigid) return;
  r.raycaster = std::make_unique<WheelRaycaster>(*this, r);
  btRaycastVehicle::btVehicleTuning tuning;
  r.vehicle = std::make_unique<btRaycastVehicle>(tuning, r.rigid, r.raycaster.get());
  r.vehicle->setCoordinateSystem(0, 1, 2);
  Quaternion invRot = Quaternion::Inverse(r.entity->Rotation());
  Vector3 bodyPos = r.entity->Position();
  for (size_t i = 0; i < r.wheels.size(); ++i) {
    WheelCollider& w = *r.wheels[i];
    Vector3 local = invRot * (w.GetEntity().TransformPoint(w.center) - bodyPos);
    r.wheelHardpoint.push_back(ToBt(local));
    btWheelInfo& info =
        r.vehicle->addWheel(ToBt(local - r.com), btVector3(0, -1, 0), btVector3(-1, 0, 0),
                            std::max(0.0f, w.suspensionDistance), SafeExtent(w.radius), tuning, false);
    info.m_rotation = w.spin_;  // a rebuilt car keeps its wheels' spin (and rpm)
    w.wheel_ = static_cast<int>(i);
    w.applied_[0] = -1;  // tuning is given in the next step
  }
  r.rigid->forceActivationState(DISABLE_DEACTIVATION);
}

// ---------------------------------------------------------------------------------------------------------
// The step

void PhysicsEngine::SyncPose(PhysicsRecord& r) {
  uint64_t stamp = r.entity->TransformStamp();
  bool moved = stamp != r.seenStamp;
  if (r.kind == PhysicsRecord::Kind::Body) {
    if (!r.rigid) return;
    if (r.entity->Layer() != r.layer && r.inWorld) {
      RemoveFromWorld(r);
      AddToWorld(r);
    }
    // Children on their own entities may have been moved relative to the body.
    if (r.compoundShape)
      for (Collider* c : r.children)
        if (c && &c->GetEntity() != r.entity && c->GetEntity().TransformStamp() != c->seenStamp_) {
          MarkDirty(r);
          return;
        }
    if (!moved) return;
    for (Collider* c : r.children)
      if (c && ScaleChanged(*c)) {
        MarkDirty(*c);
        return;
      }
    btTransform t = BodyTransform(r);
    r.seenStamp = stamp;
    if (!CheckPose(world_, t, *r.entity)) return;
    if (!r.inWorld) AddToWorld(r);  // left out while its pose was broken
    if (r.appliedKinematic) {
      r.motion->target = t;
      r.rigid->setWorldTransform(t);
    } else {
      r.rigid->setCenterOfMassTransform(t);
      r.rigid->setInterpolationWorldTransform(t);
      r.rigid->activate(true);
    }
    if (r.inWorld) dynamics_->updateSingleAabb(r.rigid);
    r.seenStamp = stamp;
    RecordChildStamps(r);
    return;
  }
  if (r.entity->Layer() != r.layer && r.inWorld) {
    RemoveFromWorld(r);
    AddToWorld(r);
  }
  if (!moved) return;
  r.seenStamp = stamp;
  if (ScaleChanged(*r.single)) {
    MarkDirty(*r.single);
    return;
  }
  btTransform pose = ColliderTransform(*r.single);
  if (!r.object->getCollisionShape() || !CheckPose(world_, pose, *r.entity)) return;
  r.object->setWorldTransform(pose);
  if (!r.inWorld)
    AddToWorld(r);
  else
    dynamics_->updateSingleAabb(r.object.get());
}

void PhysicsEngine::Sync() {
  // Settings may be edited in place by game code or tests.
  const SceneSettings& s = world_.GetSceneSettings();
  if (!(s.gravity == appliedSettingsGravity_)) SetGravity(s.gravity);
  bool ignoreSame = s.ignoreLayerCollisions.size() == appliedIgnore_.size();
  for (size_t i = 0; ignoreSame && i < appliedIgnore_.size(); ++i)
    ignoreSame = s.ignoreLayerCollisions[i].a == appliedIgnore_[i].a &&
                 s.ignoreLayerCollisions[i].b == appliedIgnore_[i].b;
  if (!ignoreSame) ReadSettings();

  // Destroyed components leave before the step (their hooks come at the end of the frame).
  for (size_t i = colliders_.size(); i-- > 0;) {
    if (i >= colliders_.size()) continue;
    Collider* c = colliders_[i];
    if (!c->IsAlive())
      Remove(*c);
    else if (ParamsChanged(*c))
      MarkDirty(*c);
  }
  for (size_t i = bodies_.size(); i-- > 0;)
    if (i < bodies_.size() && !bodies_[i]->IsAlive()) Remove(*bodies_[i]);
  for (size_t i = wheels_.size(); i-- > 0;)
    if (i < wheels_.size() && !wheels_[i]->IsAlive()) Remove(*wheels_[i]);
  SyncStructure();

  for (auto& r : records_)
    if (r->kind == PhysicsRecord::Kind::Body && r->rigid) {
      Rigidbody& rb = *r->body;
      if (rb.isKinematic != r->appliedKinematic || !(rb.centerOfMass == r->appliedCom)) {
        MarkDirty(*r);
        continue;
      }
      ApplyBodyProps(*r);
    }
  SyncStructure();
  for (size_t i = 0; i < records_.size(); ++i) SyncPose(*records_[i]);
  SyncStructure();
}

void PhysicsEngine::ApplyWheelInputs(float dt) {
  for (auto& rp : records_) {
    PhysicsRecord& r = *rp;
    if (!r.vehicle) continue;
    float mass = r.appliedKinematic ? std::max(r.body->mass, 1e-4f) : r.appliedMass;
    for (WheelCollider* w : r.wheels) {
      if (w->wheel_ < 0 || w->wheel_ >= r.vehicle->getNumWheels()) continue;
      btWheelInfo& info = r.vehicle->getWheelInfo(w->wheel_);
      float radius = SafeExtent(w->radius);
      float tune[6] = {
          w->suspensionSpring, w->suspensionDamper, w->friction, w->suspensionDistance, radius, mass};
      if (std::memcmp(tune, w->applied_, sizeof tune) != 0) {
        info.m_suspensionStiffness = std::max(0.0f, w->suspensionSpring) / mass;
        info.m_wheelsDampingCompression = std::max(0.0f, w->suspensionDamper) / mass;
        info.m_wheelsDampingRelaxation = info.m_wheelsDampingCompression;
        info.m_frictionSlip = std::max(0.0f, w->friction);
        info.m_suspensionRestLength1 = std::max(0.0f, w->suspensionDistance);
        info.m_maxSuspensionTravelCm = std::max(0.0f, w->suspensionDistance) * 100;
        info.m_maxSuspensionForce = MAX_SUSPENSION_FORCE;
        info.m_wheelsRadius = radius;
        std::memcpy(w->applied_, tune, sizeof tune);
      }
      float motor = std::isfinite(w->motorTorque) ? w->motorTorque : 0;
      float brake = std::isfinite(w->brakeTorque) ? std::max(0.0f, w->brakeTorque) : 0;
      // Bullet drops the brake on a driven wheel; the brake eats into the motor torque instead.
      float net = 0;
      if (std::fabs(motor) > brake) {
        net = motor - std::copysign(brake, motor);
        brake = 0;
      } else {
        brake -= std::fabs(motor);
      }
      r.vehicle->applyEngineForce(net / radius, w->wheel_);
      r.vehicle->setBrake(brake / radius * dt, w->wheel_);
      float steer = std::isfinite(w->steerAngle) ? w->steerAngle : 0;
      r.vehicle->setSteeringValue(steer * Mathf::DEG2RAD, w->wheel_);
    }
    // Wheel forces go in before the step (not as a Bullet action after it), so the body's velocity after
    // the step is the one it moved with.
    if (r.inWorld) r.vehicle->updateVehicle(dt);
  }
}

void PhysicsEngine::ReadWheels(float dt) {
  for (auto& rp : records_) {
    PhysicsRecord& r = *rp;
    if (!r.vehicle) continue;
    for (WheelCollider* w : r.wheels) {
      if (w->wheel_ < 0 || w->wheel_ >= r.vehicle->getNumWheels()) continue;
      const btWheelInfo& info = r.vehicle->getWheelInfo(w->wheel_);
      w->grounded_ = info.m_raycastInfo.m_isInContact;
      w->suspensionLength_ = info.m_raycastInfo.m_suspensionLength;
      w->contactPoint_ = FromBt(info.m_raycastInfo.m_contactPointWS);
      w->contactNormal_ = FromBt(info.m_raycastInfo.m_contactNormalWS);
      float delta = info.m_rotation - w->spin_;
      w->spin_ = info.m_rotation;
      w->rpm_ = delta / dt * 60.0f / (2 * Mathf::PI);
    }
  }
}

void PhysicsEngine::WriteBack() {
  for (auto& rp : records_) {
    PhysicsRecord& r = *rp;
    if (r.kind != PhysicsRecord::Kind::Body || !r.rigid || r.appliedKinematic || !r.rigid->isActive())
      continue;
    const btTransform& t = r.rigid->getWorldTransform();
    Quaternion q = Quaternion::Normalize(FromBt(t.getRotation()));
    r.entity->SetPositionAndRotation(FromBt(t.getOrigin()) - q * r.com, q);
    r.seenStamp = r.entity->TransformStamp();
    if (r.compoundShape) RecordChildStamps(r);
  }
}

void PhysicsEngine::Step(float dt) {
  Sync();
  ApplyWheelInputs(dt);
  dynamics_->stepSimulation(dt, 0, dt);
  ++step_;
  WriteBack();
  ReadWheels(dt);
  GatherReports();
  Deliver();
}

// ---------------------------------------------------------------------------------------------------------
// Reports

Collider* PhysicsEngine::ChildOf(const PhysicsRecord& r, int index) const {
  if (r.kind != PhysicsRecord::Kind::Body) return r.single;
  if (r.children.empty()) return nullptr;
  if (!r.compoundShape) return r.children[0];
  if (index < 0 || index >= static_cast<int>(r.children.size())) return nullptr;
  return r.children[index];
}

namespace {

// Read straight off Bullet's objects, which the step has just touched (records would be a cache miss each).
bool Simulated(const btCollisionObject* o) {
  return !(o->getCollisionFlags() &
           (btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT |
            btCollisionObject::CF_NO_CONTACT_RESPONSE));
}

bool Awake(const btCollisionObject* o) {
  return Simulated(o) && o->isActive();
}

}  // namespace

void PhysicsEngine::GatherReports() {
  events_.clear();
  const int n = dispatcher_.getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = dispatcher_.getManifoldByIndexInternal(i);
    int points = m->getNumContacts();
    if (points == 0) continue;
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    bool trigger = ((o0->getCollisionFlags() | o1->getCollisionFlags()) &
                    btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0;
    // Contacts of sleeping bodies are not reported (nor ended) until one of them wakes; nothing simulated
    // at all (static against kinematic) is never reported.
    if (!trigger && !Awake(o0) && !Awake(o1)) continue;
    PhysicsRecord* ra = RecordOfObject(o0);
    PhysicsRecord* rb = RecordOfObject(o1);
    if (!ra || !rb || ra->noColliders || rb->noColliders) continue;
    // One collider on each side (the usual case): one pair for the whole manifold.
    bool single = !ra->compoundShape && !rb->compoundShape;
    Pair* pair = nullptr;
    Collider* pa = nullptr;
    for (int p = 0; p < points; ++p) {
      const btManifoldPoint& pt = m->getContactPoint(p);
      float dist = pt.getDistance();
      if (trigger ? dist > 0 : dist > CONTACT_OFFSET) continue;
      Collider* ca = ChildOf(*ra, pt.m_index0);
      Collider* cb = ChildOf(*rb, pt.m_index1);
      if (!ca || !cb || ca == cb) continue;
      if (!single || !pair) {
        uint64_t key = PairKey(ca->id_, cb->id_);
        auto [it, inserted] = pairs_.try_emplace(key);
        pair = &it->second;
        pa = ca;
        if (inserted) {
          pair->a = ca;
          pair->b = cb;
          pair->trigger = trigger;
          ++ca->pairCount_;
          ++cb->pairCount_;
        }
        if (pair->lastStep != step_) {
          Event e{};
          // A pair still on the books is a continuing contact, even across a sleep.
          e.type = inserted ? EventType::Enter : EventType::Stay;
          e.trigger = pair->trigger;
          e.a = pair->a;
          e.b = pair->b;
          pair->lastStep = step_;
          pair->event = static_cast<int>(events_.size());
          if (!trigger) {
            const btRigidBody* ba = btRigidBody::upcast(m->getBody0());
            const btRigidBody* bb = btRigidBody::upcast(m->getBody1());
            btVector3 va =
                ba->getVelocityInLocalPoint(pt.getPositionWorldOnA() - ba->getCenterOfMassPosition());
            btVector3 vb =
                bb->getVelocityInLocalPoint(pt.getPositionWorldOnB() - bb->getCenterOfMassPosition());
            Vector3 rel = FromBt(vb - va);
            e.relativeVelocity = pair->a == ca ? rel : -rel;
          }
          events_.push_back(e);
        }
        if (trigger) {
          if (single) break;
          continue;
        }
      }
      Event& e = events_[pair->event];
      if (e.count < 4) {
        Vector3 nB = FromBt(pt.m_normalWorldOnB);
        e.contacts[e.count++] = {FromBt((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f),
                                 pair->a == pa ? nB : -nB, dist, pt.getAppliedImpulse()};
      }
    }
  }
  for (auto it = pairs_.begin(); it != pairs_.end();) {
    Pair& pair = it->second;
    const btCollisionObject* oa = pair.a->record_ ? pair.a->record_->object.get() : nullptr;
    const btCollisionObject* ob = pair.b->record_ ? pair.b->record_->object.get() : nullptr;
    if (pair.lastStep == step_ ||
        (!pair.trigger && oa && ob && !Awake(oa) && !Awake(ob) && (Simulated(oa) || Simulated(ob)))) {
      ++it;
      continue;
    }
    Event e{};
    e.type = EventType::Exit;
    e.trigger = pair.trigger;
    e.a = pair.a;
    e.b = pair.b;
    events_.push_back(e);
    --pair.a->pairCount_;
    --pair.b->pairCount_;
    it = pairs_.erase(it);
  }
}

void PhysicsEngine::EndPairsOf(Collider& c, bool report) {
  for (auto it = pairs_.begin(); c.pairCount_ > 0 && it != pairs_.end();) {
    if (it->second.a != &c && it->second.b != &c) {
      ++it;
      continue;
    }
    Event e{};
    e.type = EventType::Exit;
    e.trigger = it->second.trigger;
    e.a = it->second.a;
    e.b = it->second.b;
    if (report) removalExits_.push_back(e);
    --it->second.a->pairCount_;
    --it->second.b->pairCount_;
    it = pairs_.erase(it);
  }
}

void PhysicsEngine::Deliver() {
  if (delivering_) return;  // the running delivery picks up what was queued
  delivering_ = true;
  for (size_t i = 0; i < events_.size(); ++i) {
    const Event& e = events_[i];
    // A collider removed by an earlier report already had its leave.
    if (!Live(e.a, this) || !Live(e.b, this)) continue;
    DeliverOne(e, false);
  }
  events_.clear();
  while (!removalExits_.empty()) {
    std::vector<Event> batch;
    batch.swap(removalExits_);
    for (const Event& e : batch) DeliverOne(e, true);
  }
  delivering_ = false;
}

void PhysicsEngine::DeliverOne(const Event& e, bool removal) {
  (void)removal;
  Send(*e.a, *e.b, e, true);
  Send(*e.b, *e.a, e, false);
}

void PhysicsEngine::Send(Collider& self, Collider& other, const Event& e, bool selfIsA) {
  Entity* targets[2] = {&self.GetEntity(), nullptr};
  Rigidbody* selfBody = self.body_;
  if (selfBody && selfBody->IsAlive() && &selfBody->GetEntity() != targets[0])
    targets[1] = &selfBody->GetEntity();
  if (!e.trigger) {
    scratch_.collider = &other;
    scratch_.rigidbody = other.body_ && other.body_->IsAlive() ? other.body_ : nullptr;
    scratch_.entity = scratch_.rigidbody ? &scratch_.rigidbody->GetEntity() : &other.GetEntity();
    scratch_.relativeVelocity = selfIsA ? e.relativeVelocity : -e.relativeVelocity;
    scratch_.contacts.clear();
    Vector3 impulse;
    for (int i = 0; i < e.count; ++i) {
      const StoredContact& sc = e.contacts[i];
      Vector3 n = selfIsA ? sc.normal : -sc.normal;
      scratch_.contacts.push_back({sc.point, n, sc.separation, &self, &other});
      impulse += n * sc.impulse;
    }
    scratch_.impulse = impulse;
  }
  for (Entity* target : targets) {
    if (!target || !target->ActiveInHierarchy()) continue;
    const auto& comps = target->Components();
    for (size_t i = 0; i < comps.size(); ++i) {
      Component* comp = comps[i].get();
      if (!comp->IsAlive() || !comp->Enabled()) continue;
      const char* hook = "";
      try {
        if (e.trigger) {
          switch (e.type) {
            case EventType::Enter:
              hook = "OnTriggerEnter";
              comp->OnTriggerEnter(other);
              break;
            case EventType::Stay:
              hook = "OnTriggerStay";
              comp->OnTriggerStay(other);
              break;
            case EventType::Exit:
              hook = "OnTriggerExit";
              comp->OnTriggerExit(other);
              break;
          }
        } else {
          switch (e.type) {
            case EventType::Enter:
              hook = "OnCollisionEnter";
              comp->OnCollisionEnter(scratch_);
              break;
            case EventType::Stay:
              hook = "OnCollisionStay";
              comp->OnCollisionStay(scratch_);
              break;
            case EventType::Exit:
              hook = "OnCollisionExit";
              comp->OnCollisionExit(scratch_);
              break;
          }
        }
      } catch (const std::exception& ex) {
        world_.GetLog().Write("Exception in " + comp->TypeName() + "." + hook + " on \"" + target->Name() +
                              "\": " + ex.what());
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Body access and queries

PhysicsRecord* PhysicsEngine::RecordOf(const Rigidbody& rb) {
  if (rb.engine_ != this) return nullptr;
  PhysicsRecord* r = rb.record_;
  // Fields changed since the last step apply before a force does (a freeze lifted, a mass changed).
  if (r && r->rigid && !r->dirty) {
    if (rb.isKinematic != r->appliedKinematic || !(rb.centerOfMass == r->appliedCom))
      MarkDirty(*r);
    else
      ApplyBodyProps(*r);
  }
  SyncStructure();
  return rb.record_;
}

btRigidBody* PhysicsEngine::Rigid(const Rigidbody& rb) {
  PhysicsRecord* r = RecordOf(rb);
  return r ? r->rigid : nullptr;
}

void PhysicsEngine::WakeIfSleeping(btRigidBody* b) {
  if (b && !b->isActive()) b->activate(true);
}

bool PhysicsEngine::Raycast(Vector3 origin, Vector3 direction, float maxDistance, RaycastHit& hit,
                            uint32_t layerMask, QueryTriggers triggers) {
  hit = RaycastHit{};
  Vector3 dir = direction.Normalized();
  if (!Finite(origin) || dir.SqrMagnitude() == 0 || std::isnan(maxDistance) || maxDistance <= 0) return false;
  float length = std::min(maxDistance, Physics::MAX_RAY_DISTANCE);
  SyncStructure();
  btVector3 from = ToBt(origin), to = ToBt(origin + dir * length);

  struct Callback : btCollisionWorld::ClosestRayResultCallback {
    Callback(const btVector3& f, const btVector3& t) : ClosestRayResultCallback(f, t) {}
    const PhysicsEngine* engine = nullptr;
    uint32_t mask = 0;
    bool triggers = false;
    Collider* found = nullptr;
    bool needsCollision(btBroadphaseProxy* p) const override {
      const PhysicsRecord* r = RecordOfObject(static_cast<const btCollisionObject*>(p->m_clientObject));
      if (!r || r->noColliders) return false;
      return triggers || r->kind != PhysicsRecord::Kind::Trigger;
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& rr, bool normalInWorldSpace) override {
      const PhysicsRecord* r = RecordOfObject(rr.m_collisionObject);
      int index = rr.m_localShapeInfo ? rr.m_localShapeInfo->m_triangleIndex : 0;
      Collider* c = r ? engine->ChildOf(*r, index) : nullptr;
      // Colliders destroyed this frame are gone for readers; layers are per collider.
      if (!c || !PhysicsEngine::Live(c, engine) || !(mask & (1u << (c->GetEntity().Layer() & 31))))
        return m_closestHitFraction;
      found = c;
      return ClosestRayResultCallback::addSingleResult(rr, normalInWorldSpace);
    }
  };
  Callback cb(from, to);
  cb.engine = this;
  cb.mask = layerMask;
  cb.triggers = triggers == QueryTriggers::Collide;
  dynamics_->rayTest(from, to, cb);
  if (!cb.hasHit() || !cb.found) return false;
  hit.point = FromBt(cb.m_hitPointWorld);
  hit.normal = FromBt(cb.m_hitNormalWorld).Normalized();
  hit.distance = cb.m_closestHitFraction * length;
  hit.collider = cb.found;
  hit.rigidbody = cb.found->AttachedRigidbody();
  hit.entity = &cb.found->HitEntity();
  return true;
}

namespace {

bool SphereTouchesShape(const btCollisionShape* shape, const btTransform& world, const btVector3& center,
                        float radius) {
  btVector3 p = world.invXform(center);
  switch (shape->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
      btVector3 h = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
      btVector3 q(btClamped(p.x(), -h.x(), h.x()), btClamped(p.y(), -h.y(), h.y()),
                  btClamped(p.z(), -h.z(), h.z()));
      return (p - q).length2() <= radius * radius;
    }
    case SPHERE_SHAPE_PROXYTYPE: {
      float r = static_cast<const btSphereShape*>(shape)->getRadius() + radius;
      return p.length2() <= r * r;
    }
    case CAPSULE_SHAPE_PROXYTYPE: {
      auto* cap = static_cast<const btCapsuleShape*>(shape);
      int axis = cap->getUpAxis();
      float half = cap->getHalfHeight();
      btVector3 q = p;
      q[axis] = btClamped(p[axis], -half, half);
      float r = cap->getRadius() + radius;
      return (p - q).length2() <= r * r;
    }
    default:
      return false;
  }
}

}  // namespace

std::vector<Collider*> PhysicsEngine::OverlapSphere(Vector3 center, float radius, uint32_t layerMask,
                                                    QueryTriggers triggers) {
  std::vector<Collider*> out;
  if (!Finite(center) || !std::isfinite(radius) || radius < 0) return out;
  SyncStructure();
  struct AabbCallback : btBroadphaseAabbCallback {
    std::vector<btCollisionObject*>* found = nullptr;
    bool process(const btBroadphaseProxy* p) override {
      found->push_back(static_cast<btCollisionObject*>(p->m_clientObject));
      return true;
    }
  };
  overlapScratch_.clear();
  AabbCallback cb;
  cb.found = &overlapScratch_;
  btVector3 c = ToBt(center), r(radius, radius, radius);
  broadphase_.aabbTest(c - r, c + r, cb);
  for (btCollisionObject* o : overlapScratch_) {
    PhysicsRecord* rec = RecordOfObject(o);
    if (!rec || rec->noColliders || !rec->inWorld) continue;
    if (triggers == QueryTriggers::Ignore && rec->kind == PhysicsRecord::Kind::Trigger) continue;
    for (size_t i = 0; i < rec->children.size(); ++i) {
      Collider* col = rec->children[i];
      if (!Live(col, this) || !(layerMask & (1u << (col->GetEntity().Layer() & 31)))) continue;
      btTransform t = o->getWorldTransform() * rec->childLocal[i];
      const btCollisionShape* shape = rec->childShape[i];
      bool touches;
      if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
        // Rare (level meshes): let Bullet's narrow phase decide.
        btSphereShape sphere(std::max(radius, MIN_EXTENT));
        btCollisionObject probe;
        probe.setCollisionShape(&sphere);
        probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), c));
        struct ContactCallback : btCollisionWorld::ContactResultCallback {
          bool any = false;
          btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                                   const btCollisionObjectWrapper*, int, int) override {
            if (cp.getDistance() <= 0) any = true;
            return 0;
          }
        } contact;
        dynamics_->contactPairTest(&probe, o, contact);
        touches = contact.any;
      } else {
        touches = SphereTouchesShape(shape, t, c, radius);
      }
      if (touches) out.push_back(col);
    }
  }
  return out;
}

}  // namespace fray
