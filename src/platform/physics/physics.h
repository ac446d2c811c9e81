#pragma once
#include <cstdint>
#include <vector>

#include "platform/math/quaternion.h"
#include "platform/math/vector3.h"

namespace fray {

class World;
class Entity;
class Collider;
class Rigidbody;

/// A half-line: origin and unit direction.
struct Ray {
  Vector3 origin;
  Vector3 direction{0, 0, 1};
  /// The point `distance` units along the ray.
  Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

/// The first thing a ray met.
struct RaycastHit {
  Vector3 point;
  /// Surface normal at the hit point, facing the ray's origin side.
  Vector3 normal;
  float distance = 0;
  Collider* collider = nullptr;
  /// The body the collider belongs to, or nullptr for a static collider.
  Rigidbody* rigidbody = nullptr;
  /// The hit entity: the entity of the collider's body, or the collider's own entity without one.
  Entity* entity = nullptr;
};

/// Whether a query sees trigger volumes. Queries skip them unless asked: a shot must not stop at the seat or
/// pickup volume a player stands in.
enum class QueryTriggers { Ignore, Collide };

namespace Physics {

/// Every layer.
inline constexpr uint32_t ALL_LAYERS = 0xFFFFFFFFu;
/// The default layer set: every layer but layer 2, which holds what rays should pass through.
inline constexpr uint32_t DEFAULT_LAYERS = ~(1u << 2);
/// Longest ray a query casts; longer (or infinite) distances are cut to it.
inline constexpr float MAX_RAY_DISTANCE = 100000.0f;

/// Casts a ray and fills `hit` with the first collider met within `maxDistance` on `layerMask`; false if
/// none.
bool Raycast(World& world, Vector3 origin, Vector3 direction, float maxDistance, RaycastHit& hit,
             uint32_t layerMask = DEFAULT_LAYERS, QueryTriggers triggers = QueryTriggers::Ignore);
/// Raycast along `ray`.
bool Raycast(World& world, const Ray& ray, float maxDistance, RaycastHit& hit,
             uint32_t layerMask = DEFAULT_LAYERS, QueryTriggers triggers = QueryTriggers::Ignore);
/// Sweeps a sphere of `radius` from `origin` along `direction` and fills `hit` with the first collider it
/// touches within `maxDistance` on `layerMask` (`hit.distance`: how far the centre got); false if none. The
/// colliders of `ignore` are passed through, so a body can look out from inside itself.
bool SphereCast(World& world, Vector3 origin, float radius, Vector3 direction, float maxDistance,
                RaycastHit& hit, uint32_t layerMask = DEFAULT_LAYERS,
                QueryTriggers triggers = QueryTriggers::Ignore, const Rigidbody* ignore = nullptr);
/// Every collider on `layerMask` that overlaps the sphere, each once, nearest body first is not promised.
std::vector<Collider*> OverlapSphere(World& world, Vector3 center, float radius,
                                     uint32_t layerMask = DEFAULT_LAYERS,
                                     QueryTriggers triggers = QueryTriggers::Ignore);
/// The world's gravity (from the scene settings).
Vector3 Gravity(World& world);
/// Sets the world's gravity (also written to the scene settings).
void SetGravity(World& world, Vector3 gravity);

/// The ray from a camera through viewport point (vx, vy) (0..1 from the bottom left), starting on the near
/// plane; `fieldOfView` is the vertical angle in degrees and `aspect` width over height.
Ray ViewportPointToRay(Vector3 cameraPosition, Quaternion cameraRotation, float fieldOfView, float aspect,
                       float nearPlane, float vx, float vy);

}  // namespace Physics
}  // namespace fray
