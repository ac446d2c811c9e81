#include "platform/physics/physics_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/math/mathf.h"

namespace fray {

namespace {

// Bullet's wheel spring and damper are per unit of chassis mass.
constexpr float MAX_SUSPENSION_FORCE = 1e7f;

// Drops the sign and raises a zero, tiny, NaN or infinite size to MIN_EXTENT. Wheel code also
// divides by the result.
float SafeExtent(float v) {
  return std::isfinite(v) ? std::max(std::fabs(v), MIN_EXTENT) : MIN_EXTENT;
}

// Compares the whole text. The same problem is met again at later rebuilds and syncs, so without
// this one broken collider could fill the log.
void LogOnce(World& world, const std::string& line) {
  if (!world.GetLog().Contains(line)) world.GetLog().Write(line);
}

// Bullet multiplies the two sides' values; their square roots make that the geometric mean, so two
// surfaces of friction 0.6 slide like 0.6.
void SetMaterial(btCollisionObject& o, const Collider& c) {
  // Non-finite values fall back to 0.6 and 0, and negative friction becomes 0 before the root is
  // taken. Friction 0.4 against 0.9 gives sqrt(0.4) * sqrt(0.9) = 0.6.
  o.setFriction(std::sqrt(std::max(0.0f, std::isfinite(c.friction) ? c.friction : 0.6f)));
  o.setRestitution(std::sqrt(Mathf::Clamp01(std::isfinite(c.bounciness) ? c.bounciness : 0.0f)));
}

// Small bodies sweep a sphere along each step's motion, so a grenade or a pebble cannot pass a thin wall.
constexpr float CCD_BELOW = 0.25f;

// Adding the components tests them together: one NaN or infinity makes the sum non-finite, and
// opposite infinities add up to NaN.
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

// Objects Bullet never moves: the engine sets their poses (and bounds) when their entities move.
constexpr int UNSIMULATED = btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT |
                            btCollisionObject::CF_NO_CONTACT_RESPONSE;

// Bullet's own pass recomputes the bounds of every object each step. Static objects, triggers and
// kinematic bodies move only when their entity does, and the engine updates their bounds then (SyncPose,
// AddToWorld); a kinematic body is always awake, and static ones are redone whether awake or not.
class DynamicsWorld : public btDiscreteDynamicsWorld {
 public:
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
  void updateAabbs() override {
    for (int i = 0; i < m_collisionObjects.size(); ++i) {
      btCollisionObject* o = m_collisionObjects[i];
      if (o->isActive() && !(o->getCollisionFlags() & UNSIMULATED)) updateSingleAabb(o);
    }
  }
};

bool Still(const btCollisionObject* o, uint32_t step) {
  const PhysicsRecord* r = RecordOfObject(o);
  return (o->getCollisionFlags() & UNSIMULATED) && r && r->poseStep != step;
}

// A pair tested before whose sides both stood still keeps its contacts; a new pair is always tested.
void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
  if (pair.m_algorithm) {
    uint32_t step = static_cast<PairDispatcher&>(dispatcher).step;
    if (Still(static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject), step) &&
        Still(static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject), step))
      return;
  }
  btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

}  // namespace

PairDispatcher::PairDispatcher(btCollisionConfiguration* config) : btCollisionDispatcher(config) {
  setNearCallback(NearCallback);
}

bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const {
  if (!(a->m_collisionFilterGroup & b->m_collisionFilterMask) ||
      !(b->m_collisionFilterGroup & a->m_collisionFilterMask))
    return false;
  constexpr int FIXED = btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT;
  int fa = static_cast<const btCollisionObject*>(a->m_clientObject)->getCollisionFlags();
  int fb = static_cast<const btCollisionObject*>(b->m_clientObject)->getCollisionFlags();
  if ((fa | fb) & btCollisionObject::CF_NO_CONTACT_RESPONSE) return true;
  return !(fa & FIXED) || !(fb & FIXED);
}

// Bullet scales velocity by pow(1 - damping, dt) in a step, so this result makes that factor 1 /
// (1 + drag * dt). With drag 1 and dt 0.02 the damping is 1 - 1.02^-50, about 0.63, and a step
// keeps 1 / 1.02, about 98%, of the velocity. Zero, negative or NaN drag gives no damping.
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
        // Replaces Bullet's own filter: only the hit object's layer bit counts, tested against the
        // car's collision mask. A body without colliders has group 0 and so cannot be hit.
        return (static_cast<uint32_t>(p->m_collisionFilterGroup) & mask) != 0;
      }
    };
    Callback cb(from, to);
    cb.self = rec_.object.get();
    cb.mask = engine_.LayerMask(rec_.layer);
    engine_.Dynamics().rayTest(from, to, cb);
    if (!cb.hasHit()) return nullptr;
    const btRigidBody* body = btRigidBody::upcast(cb.m_collisionObject);
    // Only rigid bodies count as ground. Static colliders qualify because Build creates them as
    // rigid bodies of zero mass.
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

btDefaultCollisionConstructionInfo PhysicsEngine::PoolSizes() {
  // Bullet's default pools hold 4096 contact manifolds and as many pair algorithms, 4.4 MB a world written
  // at start; a match touches a few hundred, and past the pool Bullet allocates one at a time, so many
  // worlds in one process (bots, tests) each keep a small pool instead.
  btDefaultCollisionConstructionInfo info;
  info.m_defaultMaxPersistentManifoldPoolSize = 256;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 256;
  return info;
}

PhysicsEngine::PhysicsEngine(World& world) : world_(world) {
  dynamics_ = std::make_unique<DynamicsWorld>(&dispatcher_, &broadphase_, &solver_, &config_);
  dynamics_->getPairCache()->setOverlapFilterCallback(&pairFilter_);
  ReadSettings();
}

PhysicsEngine::~PhysicsEngine() {
  // Components may outlive the system while a world is torn down; they must not reach back.
  for (Collider* c : colliders_) {
    // With engine_ null, the collider's later OnDisable and destructor do nothing.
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
  // Bullet stores group and mask when an object is added, so a changed matrix takes effect only by
  // taking each object out and adding it again.
  if (changed)
    for (auto& r : records_)
      if (r->inWorld) {
        RemoveFromWorld(*r);
        AddToWorld(*r);
      }
}

// Also writes the value to the scene settings and the applied copy, so the next Sync finds no
// difference. A non-finite vector is refused and the current gravity stays.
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

// The order matters: pairs end while the collider still has its record and body, then it is
// detached and unlisted, and the reports go out last.
void PhysicsEngine::Remove(Collider& c, bool report) {
  if (c.engine_ != this) return;
  EndPairsOf(c, report);
  Detach(c);
  // Constant-time removal: the last collider moves into the freed slot and learns its new index.
  // From A, B, C, removing A leaves C, B. If c is itself the last, it is written onto its own slot
  // and the pop drops it.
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

// The record is made at once because Resolve relies on a registered body having one; the Bullet
// body itself waits for Build.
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

// Clears what refers to the record before freeing it. Colliders and wheels are only marked here;
// the next SyncStructure gives them to a body further up, or makes solid colliders static.
void PhysicsEngine::Remove(Rigidbody& rb) {
  if (rb.engine_ != this) return;
  PhysicsRecord* r = rb.record_;
  for (Collider* c : colliders_)
    if (c->body_ == &rb) {
      // Solid colliders share the body's record and lose it now. A trigger has its own, which
      // stays until Resolve replaces it.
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

// Records are held by unique_ptr, so references stay valid while the list grows or is reordered;
// only `index` follows the position.
PhysicsRecord& PhysicsEngine::NewRecord(PhysicsRecord::Kind kind) {
  auto owned = std::make_unique<PhysicsRecord>();
  owned->kind = kind;
  owned->index = static_cast<int>(records_.size());
  records_.push_back(std::move(owned));
  return *records_.back();
}

// Leaves the Bullet world before the object is freed, then fills the slot with the last record.
// The caller must not touch r afterwards.
void PhysicsEngine::DestroyRecord(PhysicsRecord& r) {
  RemoveFromWorld(r);
  if (r.dirty) std::erase(dirtyRecords_, &r);
  int i = r.index;
  std::swap(records_[i], records_.back());
  records_[i]->index = i;
  records_.pop_back();  // frees r
}

// A solid member only leaves its body's record, which is then rebuilt. Its child slot becomes null
// rather than being erased, so the other children's indices still match the shape until then. A
// static collider or trigger is the sole user of its record, which goes with it.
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

// Walks from the entity itself to the root. A body not registered with this engine is passed over
// and the search goes on above it.
Rigidbody* PhysicsEngine::FindOwner(Entity& e) const {
  for (Entity* x = &e; x; x = x->Parent())
    if (Rigidbody* rb = x->GetComponent<Rigidbody>(); rb && rb->engine_ == this) return rb;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Building Bullet objects

void PhysicsEngine::CaptureParams(Collider& c) const {
  float p[4] = {};
  c.ShapeParams(p);
  Vector3 s = c.GetEntity().LossyScale();
  // Snapshot of what the shape is built from: slots 0 to 3 hold the trigger flag and centre, 4 to
  // 7 the shape parameters, 8 to 10 the world scale. ParamsChanged compares the first eight,
  // ScaleChanged the scale.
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

// Compares bytes, so an unchanged NaN counts as equal; comparing as floats would ask for a rebuild
// in every step.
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

// Decides which record holds the collider. A trigger gets its own even below a body, with body_
// still naming that body; a solid collider without a body gets a static one; otherwise it joins
// the body's members. Parameters are captured here, so ParamsChanged stays false until the next
// edit.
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

// Leaves the old car, then joins the nearest body. Both are marked, since each vehicle must be
// built again with its new set of wheels. Without a body the wheel stays registered but has no
// record.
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
  // Taken only now: resolving colliders can destroy records, and DestroyRecord erases those from
  // dirtyRecords_ but could not reach a copy made earlier.
  std::vector<PhysicsRecord*> recs;
  recs.swap(dirtyRecords_);
  for (PhysicsRecord* r : recs) {
    r->dirty = false;
    Build(*r);
  }
  structureDirty_ = !dirtyColliders_.empty() || !dirtyRecords_.empty() || !dirtyWheels_.empty();
  if (structureDirty_) SyncStructure();
}

// The record owns the new shape and the caller gets a plain pointer; null means an unusable mesh,
// logged and left out. World scale goes into the sizes, because the poses given to Bullet hold
// only rotation and position.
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
      // A sphere cannot be stretched, so the largest axis scale counts: radius 0.5 under scale (1,
      // 2, 1) becomes 1.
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
      // Bullet's capsule height leaves out the caps. Height 2 and radius 0.5 at scale 1 give a
      // cylinder of 1; height 0.8 would give -0.2 and is cut to 0, which leaves a sphere.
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
      // Bullet follows these indices without checking them, so one bad index would read outside
      // the vertex array.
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
      // Uses the signed scale, unlike the other shapes: a mesh need not be symmetric, so a
      // mirrored entity must mirror its vertices.
      for (const Vector3& v : m.vertices) verts.push_back(ToBt(Vector3::Scale(v, scale)));
      // Bullet keeps pointers to the vertex and index arrays, so the record must hold them as long
      // as the shape lives. Being copies, they also keep edits of the collider's arrays away from
      // the live shape.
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

// Bullet places a body by its centre of mass, so com is rotated into world space and added;
// WriteBack takes it off again. Position (0, 1, 0) without rotation and com (0, 0.5, 0) give (0,
// 1.5, 0).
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
  // Bullet adds an object with its bare bounds; its step widens them by the contact margin, which the
  // bounds of objects it never moves must have from the start (a wheel ray ending just above the
  // ground misses bare ones).
  dynamics_->updateSingleAabb(r.object.get());
}

void PhysicsEngine::Build(PhysicsRecord& r) {
  RemoveFromWorld(r);
  r.poseStep = step_;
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
    SetMaterial(*r.object, c);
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
    SetMaterial(*r.rigid, *r.children[0]);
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
  {
    btVector3 mn, mx;
    root->getAabb(btTransform::getIdentity(), mn, mx);
    btVector3 half = (mx - mn) * 0.5f;
    float smallest = half[half.minAxis()];
    bool ccd = !r.noColliders && smallest < CCD_BELOW;
    r.rigid->setCcdMotionThreshold(ccd ? smallest : 0);
    r.rigid->setCcdSweptSphereRadius(ccd ? smallest * 0.9f : 0);
  }
  if (poseOk) AddToWorld(r);
  r.rigid->activate(true);
  BuildVehicle(r);
  r.seenStamp = r.entity->TransformStamp();
  RecordChildStamps(r);
}

// The body's own entity is skipped because the record's seenStamp covers it. Null slots are
// colliders detached since the build.
void PhysicsEngine::RecordChildStamps(PhysicsRecord& r) {
  for (Collider* c : r.children)
    if (c && &c->GetEntity() != r.entity) c->seenStamp_ = c->GetEntity().TransformStamp();
}

// Sync calls this in each step, so every group is compared with its last applied value. Setting
// mass or gravity without a change would wake the body each time and it could not fall asleep.
void PhysicsEngine::ApplyBodyProps(PhysicsRecord& r) {
  Rigidbody& rb = *r.body;
  btRigidBody& b = *r.rigid;
  bool kinematic = rb.isKinematic;
  // Bullet reads mass 0 as static, so zero and negative masses are raised to 0.0001.
  float mass = std::isfinite(rb.mass) ? std::max(rb.mass, 1e-4f) : 1.0f;
  bool gravity = rb.useGravity && !kinematic;
  // Rotation about x, y, z takes bits 0 to 2 and position bits 3 to 5. Freezing rotation about x
  // and z gives 1 + 4 = 5.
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
      // A kinematic body in Bullet has zero mass plus the flag. It is kept awake so that its moves
      // are taken up, and its target starts at the current pose so that the switch causes no jump.
      b.setMassProps(0, btVector3(0, 0, 0));
      b.setCollisionFlags(b.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      b.forceActivationState(DISABLE_DEACTIVATION);
      r.motion->target = b.getWorldTransform();
      b.setInterpolationWorldTransform(b.getWorldTransform());
    } else {
      btVector3 inertia(0, 0, 0);
      if (r.noColliders) {
        // With no collider to derive an inertia from, a fixed 0.1 per unit of mass is used; zero
        // would keep the body from turning.
        inertia = btVector3(0.1f, 0.1f, 0.1f) * mass;
      } else {
        btCollisionShape* shape = b.getCollisionShape();
        shape->calculateLocalInertia(mass, inertia);
        if (r.compoundShape) {
          // Bullet's compound inertia ignores where the children sit; add the offset of their bounds.
          btVector3 mn, mx;
          shape->getAabb(btTransform::getIdentity(), mn, mx);
          btVector3 d = (mn + mx) * 0.5f;
          // Parallel axis rule: mass times the squared distance from each axis. Mass 2 and d = (0,
          // 1, 0) add 2 about x and z and nothing about y.
          inertia += btVector3(d.y() * d.y() + d.z() * d.z(), d.x() * d.x() + d.z() * d.z(),
                               d.x() * d.x() + d.y() * d.y()) *
                     mass;
        }
      }
      b.setCollisionFlags(b.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
      b.setMassProps(mass, inertia);
      if (kinematicChanged) {
        // A body leaving kinematic control starts at rest instead of keeping the velocity Bullet
        // derived from its scripted moves.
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
  // A new mass needs this too, because Bullet stores gravity as a force already multiplied by the
  // mass. The flag keeps addRigidBody from giving the body the world's gravity again.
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
      // The factor filters only new impulses, so spin already present about a frozen axis must be
      // cleared here.
      btVector3 w = b.getAngularVelocity();
      b.setAngularVelocity(w * b.getAngularFactor());
    }
    r.appliedFreeze = freeze;
  }
  // Only undoes the removal above. When Build calls, the object is already out, and Build adds it
  // after its own pose check.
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
    // Bullet wants the mount relative to the centre of mass, while wheelHardpoint keeps it
    // relative to the entity. A wheel's index is its place in r.wheels, which wheel_ records.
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
    // Children on their own entities may have been moved relative to the body, or moved to another parent.
    for (Collider* c : r.children)
      if (c && &c->GetEntity() != r.entity && c->GetEntity().TransformStamp() != c->seenStamp_) {
        MarkDirty(r);
        for (Collider* m : r.members)
          if (FindOwner(m->GetEntity()) != r.body) MarkDirty(*m);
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
    r.poseStep = step_;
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
  if (ScaleChanged(*r.single) || FindOwner(*r.entity) != r.single->body_) {
    MarkDirty(*r.single);
    return;
  }
  btTransform pose = ColliderTransform(*r.single);
  if (!r.object->getCollisionShape() || !CheckPose(world_, pose, *r.entity)) return;
  if (r.kind == PhysicsRecord::Kind::Trigger && r.inWorld) SweepTrigger(r, pose);
  r.object->setWorldTransform(pose);
  r.poseStep = step_;
  if (!r.inWorld)
    AddToWorld(r);
  else
    dynamics_->updateSingleAabb(r.object.get());
}

// Finds the nearest solid collider a fast trigger crossed between its old and new pose and keeps
// the pair in sweptHits_; overlap tests at the end points alone would miss it. Shapes that are not
// convex are skipped because Bullet cannot sweep them.
void PhysicsEngine::SweepTrigger(PhysicsRecord& r, const btTransform& to) {
  const btCollisionShape* shape = r.object->getCollisionShape();
  if (!shape->isConvex()) return;
  const btTransform& from = r.object->getWorldTransform();
  btVector3 mn, mx;
  shape->getAabb(btTransform::getIdentity(), mn, mx);
  // The smallest half extent sets the limit: a sphere of radius 0.1 sweeps only for a move longer
  // than 0.1.
  btVector3 half = (mx - mn) * 0.5f;
  // Slow triggers overlap whatever they pass; only a trigger that jumps more than its own size sweeps.
  if ((to.getOrigin() - from.getOrigin()).length() <= half[half.minAxis()]) return;
  struct Callback : btCollisionWorld::ClosestConvexResultCallback {
    Callback(const btVector3& a, const btVector3& b) : ClosestConvexResultCallback(a, b) {}
    const PhysicsEngine* engine = nullptr;
    const btCollisionObject* self = nullptr;
    const btCollisionObject* own = nullptr;  // the trigger's body
    uint32_t mask = 0;
    Collider* found = nullptr;
    bool needsCollision(btBroadphaseProxy* p) const override {
      auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
      const PhysicsRecord* rec = RecordOfObject(o);
      if (o == self || o == own || !rec || rec->noColliders || rec->kind == PhysicsRecord::Kind::Trigger)
        return false;
      return (static_cast<uint32_t>(p->m_collisionFilterGroup) & mask) != 0;
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& cr, bool normalInWorldSpace) override {
      const PhysicsRecord* rec = RecordOfObject(cr.m_hitCollisionObject);
      int index = cr.m_localShapeInfo ? cr.m_localShapeInfo->m_triangleIndex : 0;
      Collider* c = rec ? engine->ChildOf(*rec, index) : nullptr;
      // Returning the current fraction makes Bullet ignore this hit and go on, so `found` ends as
      // the nearest usable collider.
      if (!c || !PhysicsEngine::Live(c, engine)) return m_closestHitFraction;
      found = c;
      return ClosestConvexResultCallback::addSingleResult(cr, normalInWorldSpace);
    }
  };
  Callback cb(from.getOrigin(), to.getOrigin());
  cb.engine = this;
  cb.self = r.object.get();
  Rigidbody* body = r.single->body_;
  cb.own = body && body->record_ ? body->record_->object.get() : nullptr;
  cb.mask = layerMasks_[r.layer];
  dynamics_->convexSweepTest(static_cast<const btConvexShape*>(shape), from, to, cb);
  if (cb.found) sweptHits_.push_back({r.single, cb.found});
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

  // Destroyed components leave before the step (their hooks come at the end of the frame). Only a
  // destroy since the last look can have killed one.
  const bool anyDestroyed = world_.DestroyCount() != seenDestroyCount_;
  seenDestroyCount_ = world_.DestroyCount();
#ifndef NDEBUG
  // Volumes change through the setters; a field written after the collider was built is a mistake that
  // release builds would not see.
  for (Collider* c : colliders_)
    if (c->IsAlive() && !c->dirty_ && c->record_ && ParamsChanged(*c)) {
      LogOnce(world_, "Physics: a collider on \"" + c->GetEntity().Name() +
                          "\" changed its shape without a setter; it is rebuilt only in debug builds");
      MarkDirty(*c);
    }
#endif
  if (anyDestroyed) {
    for (size_t i = colliders_.size(); i-- > 0;)
      if (i < colliders_.size() && !colliders_[i]->IsAlive()) Remove(*colliders_[i]);
    for (size_t i = bodies_.size(); i-- > 0;)
      if (i < bodies_.size() && !bodies_[i]->IsAlive()) Remove(*bodies_[i]);
    for (size_t i = wheels_.size(); i-- > 0;)
      if (i < wheels_.size() && !wheels_[i]->IsAlive()) Remove(*wheels_[i]);
  }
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
      // Mass belongs to the comparison because spring and damper are divided by it; Bullet
      // multiplies by it again. Spring 35000 on mass 1400 is stored as 25.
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
      // Motor 100 against brake 30 drives with 70 and no brake; motor 20 against brake 50 leaves
      // no drive and a brake of 30. copysign covers reverse: -100 against 30 gives -70.
      if (std::fabs(motor) > brake) {
        net = motor - std::copysign(brake, motor);
        brake = 0;
      } else {
        brake -= std::fabs(motor);
      }
      // Torque over radius is the force at the wheel's rim. Bullet takes the engine value as a
      // force but the brake as an impulse per step, hence the extra dt there.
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
      // Radians per step become turns per minute: 0.2 in 0.02 seconds is 10 per second, and 10 *
      // 60 / 6.283 is about 95.5.
      w->rpm_ = delta / dt * 60.0f / (2 * Mathf::PI);
    }
  }
}

void PhysicsEngine::WriteBack() {
  for (auto& rp : records_) {
    PhysicsRecord& r = *rp;
    // Kinematic bodies follow their entity and sleeping ones have not moved, so neither is
    // written.
    if (r.kind != PhysicsRecord::Kind::Body || !r.rigid || r.appliedKinematic || !r.rigid->isActive())
      continue;
    const btTransform& t = r.rigid->getWorldTransform();
    Quaternion q = Quaternion::Normalize(FromBt(t.getRotation()));
    r.entity->SetPositionAndRotation(FromBt(t.getOrigin()) - q * r.com, q);
    // Taken after the write to mark the move as the engine's own; otherwise SyncPose would treat
    // it as a teleport and wake the body in every step.
    r.seenStamp = r.entity->TransformStamp();
    // Child entities move along with the body; without fresh stamps SyncPose could take that for a
    // relative move and rebuild.
    if (r.children.size() > 1 || (r.children.size() == 1 && &r.children[0]->GetEntity() != r.entity))
      RecordChildStamps(r);
  }
}

void PhysicsEngine::Step(float dt) {
  Sync();
  ApplyWheelInputs(dt);
  dispatcher_.step = step_;
  dynamics_->stepSimulation(dt, 0, dt);
  ++step_;
  WriteBack();
  ReadWheels(dt);
  GatherReports();
  Deliver();
}

}  // namespace fray
