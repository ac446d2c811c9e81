#include "match/vehicle_spawn_place.h"

#include <cmath>

#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"

namespace fray {

namespace {
// The footprints follow the vehicle templates' colliders with a little margin; the helicopter's rotor
// spans 9 m over the cabin.
constexpr VehicleFootprint CAR{1.45f, 2.6f, 2.7f, 0, 0};
constexpr VehicleFootprint HELI{1.2f, 3.8f, 2.6f, 4.6f, 2.7f};
constexpr VehicleFootprint PLANE{4.1f, 3.9f, 2.5f, 0, 0};

// Spheres that fill a footprint are at most this big, so a thin gap between them does not matter.
constexpr float PROBE_RADIUS = 0.9f;
// The probes float this far over the ground, so a kerb or a bump does not count as blocking.
constexpr float PROBE_LIFT = 0.35f;
// Ground within this height of the player's feet counts as the player's own level (no roofs, no pits).
constexpr float MAX_STEP = 1.5f;
// Ground whose normal leans more than this from straight up is no place to park.
constexpr float MIN_LEVEL_NORMAL = 0.9f;
// A vehicle stands this far over the ground it was placed on and settles from there.
constexpr float DROP_HEIGHT = 0.4f;
// Space between the player and the vehicle's nearest end.
constexpr float GAP = 1.5f;

bool Solid(const Collider& c, const Entity* ignore) {
  if (c.isTrigger) return false;
  const Entity& e = c.GetEntity();
  return !ignore || (&e != ignore && !e.IsChildOf(*ignore));
}

bool SphereIsClear(World& world, Vector3 center, float radius, const Entity* ignore) {
  for (Collider* c :
       Physics::OverlapSphere(world, center, radius, Physics::ALL_LAYERS, QueryTriggers::Ignore))
    if (Solid(*c, ignore)) return false;
  return true;
}

// Probe centres spread over an extent, the outer ones inset by the probe radius so they stay inside it.
template <class F>
void Spread(float half, F&& f) {
  float inner = std::max(0.0f, half - PROBE_RADIUS);
  int n = std::max(1, static_cast<int>(std::ceil(2 * inner / PROBE_RADIUS)) + 1);
  for (int i = 0; i < n; ++i) f(n == 1 ? 0.0f : -inner + 2 * inner * i / (n - 1));
}
}  // namespace

std::optional<VehicleFootprint> FootprintOf(const std::string& name) {
  if (name.find("Heli") != std::string::npos) return HELI;
  if (name.find("Car") != std::string::npos) return CAR;
  if (name.find("Plane") != std::string::npos) return PLANE;
  return std::nullopt;
}

bool FootprintIsClear(World& world, Vector3 ground, float yaw, const VehicleFootprint& f,
                      const Entity* ignore) {
  Quaternion turn = YawRotation(yaw);
  Vector3 right = turn * Vector3(1, 0, 0);
  Vector3 ahead = turn * Vector3(0, 0, 1);
  bool clear = true;
  // Two layers of probes fill the body from just over the ground to its roof.
  float top = std::max(PROBE_LIFT + PROBE_RADIUS, f.height - PROBE_RADIUS);
  for (float h : {PROBE_LIFT + PROBE_RADIUS, top})
    Spread(f.halfWidth, [&](float x) {
      Spread(f.halfLength, [&](float z) {
        if (clear)
          clear =
              SphereIsClear(world, ground + right * x + ahead * z + Vector3(0, h, 0), PROBE_RADIUS, ignore);
      });
    });
  if (clear && f.rotorRadius > 0) {
    // The rotor disc: a ring of probes at its height, and its hub.
    Vector3 hub = ground + Vector3(0, f.rotorHeight, 0);
    clear = SphereIsClear(world, hub, PROBE_RADIUS, ignore);
    for (int k = 0; clear && k < 12; ++k) {
      float a = k * 30.0f * 3.14159265f / 180.0f;
      Vector3 at = hub + right * (std::cos(a) * (f.rotorRadius - PROBE_RADIUS)) +
                   ahead * (std::sin(a) * (f.rotorRadius - PROBE_RADIUS));
      clear = SphereIsClear(world, at, PROBE_RADIUS, ignore);
    }
  }
  return clear;
}

std::optional<VehicleSpawnPlace> FindVehicleSpawnPlace(World& world, const Entity& player, Vector3 view,
                                                       const VehicleFootprint& f) {
  Vector3 flat(view.x, 0, view.z);
  if (flat.SqrMagnitude() < 1e-6f) flat = Vector3(player.Forward().x, 0, player.Forward().z);
  if (flat.SqrMagnitude() < 1e-6f) flat = Vector3(0, 0, 1);
  flat = flat.Normalized();
  float viewYaw = std::atan2(flat.x, flat.z) * 180.0f / 3.14159265f;
  Vector3 feet = player.Position();
  Vector3 chest = feet + Vector3(0, 1.2f, 0);
  const Rigidbody* own = player.GetComponent<Rigidbody>();
  float reach = std::max(f.halfLength, f.halfWidth);
  // Straight ahead first and farther out, then wider to both sides, at last behind the player.
  const float swings[] = {0, 25, -25, 50, -50, 80, -80, 115, -115, 150, -150, 180};
  const float steps[] = {0, 2, 4, 7};
  for (float swing : swings) {
    Quaternion turn = YawRotation(viewYaw + swing);
    Vector3 dir = turn * Vector3(0, 0, 1);
    for (float step : steps) {
      float distance = GAP + reach + step;
      Vector3 above = feet + dir * distance + Vector3(0, MAX_STEP + f.height, 0);
      RaycastHit ground;
      if (!Physics::Raycast(world, above, Vector3::Down(), 2 * MAX_STEP + f.height, ground) ||
          ground.normal.y < MIN_LEVEL_NORMAL || std::fabs(ground.point.y - feet.y) > MAX_STEP)
        continue;
      // Nothing in the way from the player to the spot: no place on the far side of a wall.
      Vector3 to = ground.point + Vector3(0, 1.2f, 0) - chest;
      RaycastHit wall;
      float free = to.Magnitude() - PROBE_RADIUS;
      if (free > 0 &&
          Physics::SphereCast(world, chest, 0.3f, to.Normalized(), free, wall, Physics::ALL_LAYERS,
                              QueryTriggers::Ignore, own) &&
          wall.entity != &player)
        break;  // farther out along this line is behind the same obstacle
      // The nose points away from the player: along the view for a place straight ahead.
      float yaw = viewYaw + swing;
      if (!FootprintIsClear(world, ground.point, yaw, f, &player)) continue;
      return VehicleSpawnPlace{ground.point + Vector3(0, DROP_HEIGHT, 0), yaw};
    }
  }
  return std::nullopt;
}

float YawFromTo(Vector3 from, Vector3 to) {
  Vector3 d = to - from;
  if (d.x * d.x + d.z * d.z < 1e-6f) return 0;
  return std::atan2(d.x, d.z) * 180.0f / 3.14159265f;
}

}  // namespace fray
