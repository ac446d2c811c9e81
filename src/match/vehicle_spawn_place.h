#pragma once
// Where a vehicle from the spawn menu goes: on clear, level ground in front of the player that asked for
// it, facing along the player's view.
#include <optional>
#include <string>

#include "platform/math/quaternion.h"
#include "platform/math/vector3.h"

namespace fray {

class Entity;
class World;

/// The room a vehicle needs, in its own axes (x across, z along, y up from the ground it stands on).
struct VehicleFootprint {
  float halfWidth = 0;
  float halfLength = 0;
  float height = 0;
  /// Radius of a main rotor over the body (0: none) and the height of its disc above the ground.
  float rotorRadius = 0;
  float rotorHeight = 0;
};

/// The footprint of a spawn-menu vehicle by its template name ("Car", "Heli" or "Plane" in it), or none
/// for anything else (props go where the menu always put them).
std::optional<VehicleFootprint> FootprintOf(const std::string& templateName);

/// A place found for a vehicle.
struct VehicleSpawnPlace {
  Vector3 position;
  /// Yaw in degrees: the nose points away from the player, so along its view for a place straight ahead.
  /// It is YawFromTo(player, position), which the master client can work out from the request alone.
  float yaw = 0;
};

/// Looks for clear ground in front of `player` along the horizontal part of `view`: straight ahead first,
/// farther out, then swinging wider to the sides and at last behind. A place counts when the ground under
/// it is level and near the player's own height, the way there is open, and nothing solid (walls, props,
/// players, other vehicles) is inside the footprint or, for a helicopter, under its rotor disc.
std::optional<VehicleSpawnPlace> FindVehicleSpawnPlace(World& world, const Entity& player, Vector3 view,
                                                       const VehicleFootprint& footprint);

/// True when nothing solid but `ignore` and its children overlaps the footprint standing on `ground`.
bool FootprintIsClear(World& world, Vector3 ground, float yaw, const VehicleFootprint& footprint,
                      const Entity* ignore);

/// The heading in degrees from `from` to `to` on the ground plane (0: none, along +z).
float YawFromTo(Vector3 from, Vector3 to);

/// The rotation of a vehicle with the given yaw.
inline Quaternion YawRotation(float yaw) {
  return Quaternion::Euler(0, yaw, 0);
}

}  // namespace fray
