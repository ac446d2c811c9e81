#pragma once
#include <optional>
#include <vector>

#include "platform/core/object.h"
#include "platform/math/vector3.h"

namespace fray {

class Entity;
class World;

namespace bots {

class Routes;

/// How often and how long a bot drives.
struct CarRideTimes {
  /// Seconds of play between two car rides, drawn between these.
  float everyMin = 60;
  float everyMax = 120;
  /// Seconds a ride lasts, drawn between these.
  float driveMin = 15;
  float driveMax = 30;
  /// An enemy seen this near from the car ends the ride, metres.
  float alertRange = 30;
};

/// The car ride, through the HUD a person uses: open the spawn menu, take a car, walk to its door, get in,
/// drive from waypoint to waypoint, and get out when the time is up or an enemy is near.
class CarRide {
 public:
  /// The steps on foot; a fight calls the ride off.
  void OnFoot(World& world, Entity& self, bool fighting, bool hasTarget, Routes& routes,
              const CarRideTimes& times);
  /// True while the bot sits in its car and can drive it.
  bool CanDrive() const;
  /// Steers and drives along `routes` for this frame, or gets out.
  void Drive(World& world, Routes& routes, const CarRideTimes& times);
  /// The driver's door of the car the bot is walking to, if it is walking to one.
  std::optional<Vector3> Door() const;

 private:
  enum class Phase { None, MenuOpen, Spawned, Driving };

  bool EnemyNear(World& world, Entity& car, float range) const;
  void Later(World& world, const CarRideTimes& times);

  Phase phase_ = Phase::None;
  float nextCarAt_ = -1;
  float phaseAt_ = 0;
  float driveUntil_ = 0;
  Ref<Entity> car_;
  std::vector<Ref<Entity>> carsBefore_;
  Vector3 carLastPos_;
  float carMoveCheck_ = 0;
  float reverseUntil_ = 0;
};

}  // namespace bots
}  // namespace fray
