#include "match/spawn_choice.h"

#include <algorithm>
#include <limits>

#include "platform/core/random.h"

namespace fray {

int FarthestSpawnPoint(const std::vector<Vector3>& points, const std::vector<Vector3>& enemies,
                       Random& random) {
  if (points.empty()) return -1;
  std::vector<float> nearest(points.size(), std::numeric_limits<float>::infinity());
  for (size_t i = 0; i < points.size(); ++i)
    for (const Vector3& enemy : enemies) nearest[i] = std::min(nearest[i], (points[i] - enemy).Magnitude());
  float best = *std::max_element(nearest.begin(), nearest.end());
  std::vector<int> tied;
  for (size_t i = 0; i < points.size(); ++i)
    if (nearest[i] >= best - SPAWN_TIE_DISTANCE) tied.push_back(static_cast<int>(i));
  return tied[random.Range(0, static_cast<int>(tied.size()))];
}

}  // namespace fray
