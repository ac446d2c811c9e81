#include "match/spawn_choice.h"

#include <algorithm>
#include <limits>

#include "platform/core/random.h"

namespace fray {

namespace {
// The distance from `point` to the nearest of `others`, infinite without any.
float Nearest(const Vector3& point, const std::vector<Vector3>& others) {
  float d = std::numeric_limits<float>::infinity();
  for (const Vector3& o : others) d = std::min(d, (point - o).Magnitude());
  return d;
}
}  // namespace

int FarthestSpawnPoint(const std::vector<Vector3>& points, const std::vector<Vector3>& enemies,
                       Random& random, const std::vector<Vector3>& people) {
  if (points.empty()) return -1;
  std::vector<float> nearest(points.size());
  for (size_t i = 0; i < points.size(); ++i) nearest[i] = Nearest(points[i], enemies);
  float best = *std::max_element(nearest.begin(), nearest.end());
  std::vector<int> tied;
  for (size_t i = 0; i < points.size(); ++i)
    if (nearest[i] >= best - SPAWN_TIE_DISTANCE) tied.push_back(static_cast<int>(i));
  if (!people.empty() && tied.size() > 1) {
    std::vector<float> toPerson(tied.size());
    for (size_t k = 0; k < tied.size(); ++k)
      toPerson[k] = Nearest(points[static_cast<size_t>(tied[k])], people);
    float closest = *std::min_element(toPerson.begin(), toPerson.end());
    std::vector<int> near;
    for (size_t k = 0; k < tied.size(); ++k)
      if (toPerson[k] <= closest + SPAWN_TIE_DISTANCE) near.push_back(tied[k]);
    tied = std::move(near);
  }
  return tied[random.Range(0, static_cast<int>(tied.size()))];
}

}  // namespace fray
