#pragma once
#include "bots/bot_aim.h"
#include "platform/core/object.h"
#include "platform/math/vector3.h"

namespace fray {

class Entity;
class World;

namespace bots {

// Heights above a character's feet: where a bot aims and where its rays between waypoints run (above the
// street barriers and the plaza's low walls, which a person jumps or walks round).
constexpr float CHEST = 1.1f;
constexpr float WAYPOINT_RAY_HEIGHT = 1.4f;

/// `v` on the ground plane.
inline Vector3 Flat(Vector3 v) {
  return Vector3(v.x, 0, v.z);
}

/// True when a ray from `from` to `to` reaches `wanted` (or, with no `wanted`, nothing), passing through
/// `ignore` (the bot's own capsule or car).
bool Clear(World& world, Vector3 from, Vector3 to, const Entity* ignore, const Entity* wanted);

/// The enemy a bot has in mind.
struct Target {
  Ref<Entity> entity;
  float seenAt = 0;    // world time the bot first saw it this time
  float lostAt = -1;   // world time it went out of sight, -1 while seen
  float errorYaw = 0;  // first-sight aim error, degrees
  float errorPitch = 0;
};

/// What a bot notices: the enemies its camera sees, a few times a second, and the one it keeps in mind for
/// a while after losing sight of it.
class Senses {
 public:
  /// Looks around when it is time to; true when the target has just gone out of sight.
  bool Update(World& world, Entity& self, Entity& camera, const AimSkill& skill, float engageRange);
  /// An enemy in sight.
  bool Fighting() const { return target.entity && target.lostAt < 0; }
  void Forget() { target = Target{}; }

  Target target;

 private:
  bool Sense(World& world, Entity& self, Entity& camera, const AimSkill& skill, float engageRange);

  float nextSense_ = 0;
};

}  // namespace bots
}  // namespace fray
