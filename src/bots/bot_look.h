#pragma once
#include <optional>

#include "bots/bot_aim.h"
#include "platform/math/vector3.h"

namespace fray {

class Entity;
class World;

namespace bots {

struct Target;

/// What is left of the aim after this frame's turn: what the next shot would miss by, in degrees, and the
/// distance to the enemy's chest.
struct AimLeft {
  float yawError = 180;
  float pitchError = 90;
  float distance = 0;
};

/// Turns the camera the way a person moves the mouse: onto the chest of `target` while fighting, with the
/// skill's first-sight error settling as it tracks; else level toward `heading` (a point), or straight on.
AimLeft Look(World& world, Entity& self, Entity& camera, const AimSkill& skill, const Target& target,
             bool fighting, std::optional<Vector3> heading);

}  // namespace bots
}  // namespace fray
