/*
 * The arithmetic of a bot's aim, free of any world state: angles to a point, the error that
 * shrinks while tracking, the turn for one frame and the choice of a target. Callers keep the
 * times and errors and pass them in.
 */
#include "bots/bot_aim.h"

#include <algorithm>
#include <cmath>

#include "platform/math/mathf.h"

namespace fray::bots {

LookAngles LookAnglesTo(Vector3 from, Vector3 to) {
  Vector3 d = to - from;
  float flat = std::sqrt(d.x * d.x + d.z * d.z);
  LookAngles a;
  if (flat < 1e-5f) return a;
  a.yaw = std::atan2(d.x, d.z) * Mathf::RAD2DEG;
  a.pitch = -std::atan2(d.y, flat) * Mathf::RAD2DEG;
  return a;
}

float AngleDelta(float from, float to) {
  // From 350 to 10 this gives -160, then 200 after the wrap, and the result is 20: the short way
  // round.
  float d = std::fmod(to - from + 180.0f, 360.0f);
  if (d < 0) d += 360.0f;
  return d - 180.0f;
}

float ReactionDelay(const AimSkill& skill, float u) {
  return skill.reactionMin + std::clamp(u, 0.0f, 1.0f) * (skill.reactionMax - skill.reactionMin);
}

float AimErrorScale(const AimSkill& skill, float trackedFor) {
  if (skill.settleTime <= 0) return skill.errorFloor;
  float t = std::clamp(trackedFor / skill.settleTime, 0.0f, 1.0f);
  return 1.0f + (skill.errorFloor - 1.0f) * t;
}

float TurnStep(const AimSkill& skill, float error, float dt) {
  // Capped at the whole error, so a long frame cannot turn past the target.
  float share = std::min(1.0f, skill.responsiveness * dt);
  float limit = skill.maxTurnRate * dt;
  return std::clamp(error * share, -limit, limit);
}

bool OnTarget(float yawError, float pitchError, float distance, float radius) {
  if (distance <= radius) return true;
  float off = std::sqrt(yawError * yawError + pitchError * pitchError) * Mathf::DEG2RAD;
  // The cap at 1.5 radians stays below the pole of the tangent at a right angle.
  return std::tan(std::min(off, 1.5f)) * distance <= radius;
}

std::optional<int> NearestVisible(Vector3 self, const std::vector<Seen>& candidates, float range) {
  std::optional<int> best;
  float bestDistance = range;
  for (const Seen& s : candidates) {
    if (!s.visible) continue;
    float d = Vector3::Distance(self, s.position);
    if (d <= bestDistance) {
      bestDistance = d;
      best = s.id;
    }
  }
  return best;
}

}  // namespace fray::bots
