#pragma once
#include <vector>

#include "platform/math/vector3.h"

namespace fray {

class Random;

/// Points whose nearest living enemy is this much closer than the best point's still count as just as
/// good: a step or two of difference is no reason to put everyone on the same corner.
inline constexpr float SPAWN_TIE_DISTANCE = 1.0f;

/// The index of the spawn point farthest from the nearest of `enemies` (living enemies only). Among the
/// points that tie for it (within SPAWN_TIE_DISTANCE), the ones nearest any of `people` (the other people of
/// the room, not bots: players who may want to meet) are kept, within SPAWN_TIE_DISTANCE again, and the
/// choice among those left is uniform with `random`; so with no enemy and nobody to meet every point is as
/// likely as with a plain random choice. No person's nearness ever outweighs an enemy's. -1 without points.
int FarthestSpawnPoint(const std::vector<Vector3>& points, const std::vector<Vector3>& enemies,
                       Random& random, const std::vector<Vector3>& people = {});

}  // namespace fray
