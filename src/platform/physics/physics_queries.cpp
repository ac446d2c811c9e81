// Body access, ray casts and sphere overlaps.
#include <algorithm>
#include <cmath>

#include "platform/physics/physics_engine.h"

namespace fray {

// Returns null when the body belongs to another engine. The record is read a second time after
// SyncStructure, because building may have changed which record the body has, so the earlier
// pointer must not be returned.
PhysicsRecord* PhysicsEngine::RecordOf(const Rigidbody& rb) {
  if (rb.engine_ != this) return nullptr;
  PhysicsRecord* r = rb.record_;
  // Fields changed since the last step apply before a force does (a freeze lifted, a mass changed).
  if (r && r->rigid && !r->dirty) {
    // A change of kinematic state or centre of mass marks the record dirty, so SyncStructure below
    // deals with it; other changed properties go straight to the existing Bullet body. A record
    // that is already dirty skips both.
    if (rb.isKinematic != r->appliedKinematic || !(rb.centerOfMass == r->appliedCom))
      MarkDirty(*r);
    else
      ApplyBodyProps(*r);
  }
  SyncStructure();
  return rb.record_;
}

// Goes through RecordOf, so pending field changes and structure reach Bullet before the caller
// touches the body.
btRigidBody* PhysicsEngine::Rigid(const Rigidbody& rb) {
  PhysicsRecord* r = RecordOf(rb);
  return r ? r->rigid : nullptr;
}

// Passing true makes Bullet wake static and kinematic objects too. A body that is already active
// is left alone, which keeps its deactivation timer running.
void PhysicsEngine::WakeIfSleeping(btRigidBody* b) {
  if (b && !b->isActive()) b->activate(true);
}

namespace {

// What the ray and the sphere cast share: the bodies they look at and which of their colliders count.
struct QueryFilter {
  // Both casts fill these fields by position with a brace list, so their order matters.
  const PhysicsEngine* engine = nullptr;
  const Rigidbody* ignore = nullptr;
  uint32_t mask = 0;
  bool triggers = false;

  // Runs per Bullet object, before any shape is tested, and replaces Bullet's own group and mask
  // check. Layers can't be decided here, because one body may hold colliders on several layers;
  // Counted does that once the child is known.
  bool Admits(const btBroadphaseProxy* p) const {
    const PhysicsRecord* r = RecordOfObject(static_cast<const btCollisionObject*>(p->m_clientObject));
    // Static and trigger records have no body, so without the null check on ignore a cast that
    // ignores nothing would reject them all.
    if (!r || r->noColliders || (ignore && r->body == ignore)) return false;
    return triggers || r->kind != PhysicsRecord::Kind::Trigger;
  }

  // The collider hit, or null when it does not count: colliders destroyed this frame are gone for readers,
  // and layers are per collider.
  Collider* Counted(const btCollisionObject* o, const btCollisionWorld::LocalShapeInfo* shape) const {
    const PhysicsRecord* r = RecordOfObject(o);
    // Bullet passes no shape info for a hit on a plain convex shape; index 0 stands in for it.
    Collider* c = r ? engine->ChildOf(*r, shape ? shape->m_triangleIndex : 0) : nullptr;
    // Masking with 31 keeps the shift within the 32 bits. Layer 3, for example, needs bit value 8
    // in the mask.
    if (!c || !PhysicsEngine::Live(c, engine) || !(mask & (1u << (c->GetEntity().Layer() & 31))))
      return nullptr;
    return c;
  }
};

void FillHit(RaycastHit& hit, Collider* c, const btVector3& point, const btVector3& normal, float distance) {
  hit.point = FromBt(point);
  hit.normal = FromBt(normal).Normalized();
  hit.distance = distance;
  hit.collider = c;
  hit.rigidbody = c->AttachedRigidbody();
  hit.entity = &c->HitEntity();
}

}  // namespace

// The hit is cleared first, so a false return never leaves an old result in it.
bool PhysicsEngine::Raycast(Vector3 origin, Vector3 direction, float maxDistance, RaycastHit& hit,
                            uint32_t layerMask, QueryTriggers triggers) {
  hit = RaycastHit{};
  Vector3 dir = direction.Normalized();
  // NaN needs its own test, since comparing it with zero is false. An infinite distance passes and
  // is cut to the limit below, which keeps the end point finite.
  if (!Finite(origin) || dir.SqrMagnitude() == 0 || std::isnan(maxDistance) || maxDistance <= 0) return false;
  float length = std::min(maxDistance, Physics::MAX_RAY_DISTANCE);
  SyncStructure();
  btVector3 from = ToBt(origin), to = ToBt(origin + dir * length);

  struct Callback : btCollisionWorld::ClosestRayResultCallback {
    Callback(const btVector3& f, const btVector3& t) : ClosestRayResultCallback(f, t) {}
    QueryFilter filter;
    Collider* found = nullptr;
    bool needsCollision(btBroadphaseProxy* p) const override { return filter.Admits(p); }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& rr, bool normalInWorldSpace) override {
      Collider* c = filter.Counted(rr.m_collisionObject, rr.m_localShapeInfo);
      // Returning the current closest fraction leaves the ray at its present length, so a collider
      // that doesn't count can't hide one behind it.
      if (!c) return m_closestHitFraction;
      // No distance comparison is needed: Bullet reports only hits within the closest fraction so
      // far, so the last one stored is the nearest.
      found = c;
      return ClosestRayResultCallback::addSingleResult(rr, normalInWorldSpace);
    }
  };
  Callback cb(from, to);
  cb.filter = {this, nullptr, layerMask, triggers == QueryTriggers::Collide};
  dynamics_->rayTest(from, to, cb);
  if (!cb.hasHit() || !cb.found) return false;
  // The fraction is relative to the clamped length: 0.25 of a 40 unit ray gives a distance of 10.
  FillHit(hit, cb.found, cb.m_hitPointWorld, cb.m_hitNormalWorld, cb.m_closestHitFraction * length);
  return true;
}

bool PhysicsEngine::SphereCast(Vector3 origin, float radius, Vector3 direction, float maxDistance,
                               RaycastHit& hit, uint32_t layerMask, QueryTriggers triggers,
                               const Rigidbody* ignore) {
  hit = RaycastHit{};
  Vector3 dir = direction.Normalized();
  if (!Finite(origin) || dir.SqrMagnitude() == 0 || !std::isfinite(radius) || radius < 0 ||
      std::isnan(maxDistance) || maxDistance <= 0)
    return false;
  float length = std::min(maxDistance, Physics::MAX_RAY_DISTANCE);
  SyncStructure();
  btVector3 from = ToBt(origin), to = ToBt(origin + dir * length);

  struct Callback : btCollisionWorld::ClosestConvexResultCallback {
    Callback(const btVector3& f, const btVector3& t) : ClosestConvexResultCallback(f, t) {}
    QueryFilter filter;
    Collider* found = nullptr;
    bool needsCollision(btBroadphaseProxy* p) const override { return filter.Admits(p); }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& cr, bool normalInWorldSpace) override {
      // Filters as the ray does: a collider that doesn't count leaves the sweep's limit unchanged.
      Collider* c = filter.Counted(cr.m_hitCollisionObject, cr.m_localShapeInfo);
      if (!c) return m_closestHitFraction;
      found = c;
      return ClosestConvexResultCallback::addSingleResult(cr, normalInWorldSpace);
    }
  };
  Callback cb(from, to);
  cb.filter = {this, ignore, layerMask, triggers == QueryTriggers::Collide};
  // Bullet cannot sweep a point; a zero radius is a very thin sphere.
  btSphereShape sphere(std::max(radius, MIN_EXTENT));
  // Equal rotations at both ends make the sweep a pure translation.
  btTransform start(btQuaternion::getIdentity(), from), end(btQuaternion::getIdentity(), to);
  dynamics_->convexSweepTest(&sphere, start, end, cb);
  if (!cb.hasHit() || !cb.found) return false;
  // The distance is how far the sphere's centre travels, not the distance to the contact point. A
  // sphere of radius 0.5 cast straight at a wall 10 units away reports about 9.5.
  FillHit(hit, cb.found, cb.m_hitPointWorld, cb.m_hitNormalWorld, cb.m_closestHitFraction * length);
  return true;
}

namespace {

// Moves the centre into the shape's local space, finds the nearest point of the box or capsule
// core, and compares squared lengths to avoid a root. Exact contact counts as touching.
bool SphereTouchesShape(const btCollisionShape* shape, const btTransform& world, const btVector3& center,
                        float radius) {
  btVector3 p = world.invXform(center);
  switch (shape->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
      btVector3 h = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
      // Clamping gives the nearest point of the box. With half extents of 1, a centre at (3, 0, 0)
      // clamps to (1, 0, 0), so a radius of 2 just touches. A centre inside clamps to itself,
      // giving distance zero.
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
      // Bullet's half height covers only the straight segment, without the round caps; the
      // capsule's radius is added below.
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

// Works in two passes: the broadphase collects objects whose bounds meet the sphere's box, then
// each child collider is tested on its own. One body can therefore add several colliders to the
// result.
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
      // Child poses are stored relative to the object, so the object's pose has to come on the
      // left.
      btTransform t = o->getWorldTransform() * rec->childLocal[i];
      const btCollisionShape* shape = rec->childShape[i];
      bool touches;
      if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
        // Rare (level meshes): let Bullet's narrow phase decide.
        btSphereShape sphere(std::max(radius, MIN_EXTENT));
        // The probe lives only for this test and is never added to the world.
        btCollisionObject probe;
        probe.setCollisionShape(&sphere);
        probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), c));
        struct ContactCallback : btCollisionWorld::ContactResultCallback {
          bool any = false;
          btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                                   const btCollisionObjectWrapper*, int, int) override {
            // A positive distance is a gap between the surfaces, so such a point doesn't count as
            // touching.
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
