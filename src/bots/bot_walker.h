#pragma once
#include <optional>

#include "platform/math/vector3.h"

namespace fray {

class Entity;
class World;

namespace bots {

/// A bot's legs: the move axes toward where it is going, a strafe while it fights, and a jump when it is
/// stuck against something.
class Walker {
 public:
  /// Sets "Horizontal" and "Vertical" for this frame: a strafe round `enemy` while there is one, else toward
  /// `goal`; with `lookHeld` (the camera kept on someone) it walks backwards where the goal is behind. True
  /// when the bot has been stuck for a while: the caller sends it somewhere else.
  bool Walk(World& world, Entity& self, Entity& camera, const Entity* enemy, std::optional<Vector3> goal,
            bool lookHeld = false);
  /// A new life starts at `position`.
  void Reset(Vector3 position, float now);

 private:
  float strafe_ = 0;
  float nextStrafe_ = 0;
  Vector3 lastPos_;
  float lastMoveCheck_ = 0;
  float stuckFor_ = 0;
};

}  // namespace bots
}  // namespace fray
