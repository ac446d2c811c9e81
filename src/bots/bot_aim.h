#pragma once
#include <optional>
#include <vector>

#include "platform/math/vector3.h"

namespace fray::bots {

/// Camera angles in degrees: yaw about the up axis (0 looks along +z, 90 along +x) and pitch (positive looks
/// down), as the camera rig keeps them.
struct LookAngles {
  float yaw = 0;
  float pitch = 0;
};

/// The angles that look from `from` straight at `to`; level for points on top of each other.
LookAngles LookAnglesTo(Vector3 from, Vector3 to);

/// Signed shortest turn from angle `from` to angle `to`, degrees in [-180, 180).
float AngleDelta(float from, float to);

/// How a bot aims: how long it takes to react to an enemy it has just seen, how far off its first aim is
/// and how fast that error shrinks while it tracks, and how fast it can turn.
struct AimSkill {
  float reactionMin = 0.22f;  // seconds
  float reactionMax = 0.45f;
  float errorDegrees = 4.0f;  // aim error at first sight
  float settleTime = 0.7f;    // seconds of tracking that take the error to its floor
  float errorFloor = 0.25f;   // share of the first error left after settling
  float maxTurnRate = 420;    // degrees per second
  float responsiveness = 9;   // share of the remaining error turned per second (times dt)
};

/// Reaction delay for a random value `u` in [0, 1].
float ReactionDelay(const AimSkill& skill, float u);

/// Share of the first-sight aim error left after tracking a target for `trackedFor` seconds: 1 at first,
/// falling linearly to the skill's floor at its settle time.
float AimErrorScale(const AimSkill& skill, float trackedFor);

/// This frame's turn toward an angular `error` (degrees): a share of it, never more than the turn rate.
float TurnStep(const AimSkill& skill, float error, float dt);

/// True when a shot along the current aim would pass within `radius` of a target `distance` away, given the
/// yaw and pitch errors in degrees.
bool OnTarget(float yawError, float pitchError, float distance, float radius);

/// A player the bot's client shows, and whether its camera sees it.
struct Seen {
  int id = 0;
  Vector3 position;
  bool visible = false;
};

/// The nearest visible candidate within `range` of `self`; nullopt when none.
std::optional<int> NearestVisible(Vector3 self, const std::vector<Seen>& candidates, float range);

}  // namespace fray::bots
