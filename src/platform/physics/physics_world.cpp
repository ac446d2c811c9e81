#include "platform/physics/physics_world.h"

#include <cmath>

#include "platform/math/mathf.h"
#include "platform/physics/physics_engine.h"

namespace fray {

PhysicsWorld::PhysicsWorld(World& world) : engine_(std::make_unique<PhysicsEngine>(world)) {}

// Defined here because the header only forward-declares PhysicsEngine, and unique_ptr needs the
// complete type to delete it.
PhysicsWorld::~PhysicsWorld() = default;

PhysicsEngine& EngineOf(Component& c) {
  return c.GetWorld().System<PhysicsWorld>().Engine();
}

void PhysicsWorld::FixedStep(float dt) {
  engine_->Step(dt);
}

void PhysicsWorld::SceneLoaded() {
  engine_->ReadSettings();
}

int PhysicsWorld::ObjectCount() const {
  return engine_->ObjectCount();
}

int PhysicsWorld::PairCount() const {
  return engine_->PairCount();
}

namespace Physics {

bool Raycast(World& world, Vector3 origin, Vector3 direction, float maxDistance, RaycastHit& hit,
             uint32_t layerMask, QueryTriggers triggers) {
  return world.System<PhysicsWorld>().Engine().Raycast(origin, direction, maxDistance, hit, layerMask,
                                                       triggers);
}

bool Raycast(World& world, const Ray& ray, float maxDistance, RaycastHit& hit, uint32_t layerMask,
             QueryTriggers triggers) {
  return Raycast(world, ray.origin, ray.direction, maxDistance, hit, layerMask, triggers);
}

bool SphereCast(World& world, Vector3 origin, float radius, Vector3 direction, float maxDistance,
                RaycastHit& hit, uint32_t layerMask, QueryTriggers triggers, const Rigidbody* ignore) {
  return world.System<PhysicsWorld>().Engine().SphereCast(origin, radius, direction, maxDistance, hit,
                                                          layerMask, triggers, ignore);
}

std::vector<Collider*> OverlapSphere(World& world, Vector3 center, float radius, uint32_t layerMask,
                                     QueryTriggers triggers) {
  return world.System<PhysicsWorld>().Engine().OverlapSphere(center, radius, layerMask, triggers);
}

Vector3 Gravity(World& world) {
  return world.System<PhysicsWorld>().Engine().Gravity();
}

void SetGravity(World& world, Vector3 gravity) {
  world.System<PhysicsWorld>().Engine().SetGravity(gravity);
}

Ray ViewportPointToRay(Vector3 cameraPosition, Quaternion cameraRotation, float fieldOfView, float aspect,
                       float nearPlane, float vx, float vy) {
  float tanHalf = std::tan(fieldOfView * 0.5f * Mathf::DEG2RAD);
  // Maps viewport 0..1 to -1..1 on a plane at depth 1. The middle (0.5, 0.5) gives (0, 0, 1). With
  // a 90 degree vertical field of view and aspect 2, the right edge (1, 0.5) gives (2, 0, 1).
  // Because z is exactly 1, scaling this unnormalized vector by nearPlane lands on the near plane.
  Vector3 local{(vx * 2 - 1) * tanHalf * aspect, (vy * 2 - 1) * tanHalf, 1};
  Vector3 dir = (cameraRotation * local).Normalized();
  // The ray starts where it crosses the near plane, not at the eye.
  Vector3 origin = cameraPosition + cameraRotation * (local * nearPlane);
  return {origin, dir};
}

}  // namespace Physics
}  // namespace fray
