#pragma once
#include <vector>

#include "match/teams.h"
#include "platform/math/vector3.h"

namespace fray {

/// A player as the team rules see it in one step: who, which side, where, and whether it can touch things.
struct ModePlayer {
  int actor = 0;
  Team team = Team::None;
  Vector3 position{};
  bool alive = true;
  bool inVehicle = false;
};

}  // namespace fray
