#pragma once
#include <functional>
#include <vector>

#include "platform/math/vector3.h"

namespace fray::bots {

/// The paths a bot knows between the waypoints of a map: two waypoints are linked when they are close enough
/// and nothing stands between them.
class WaypointGraph {
 public:
  /// Links every pair within `maxLink` metres for which `clear(a, b)` holds.
  void Build(std::vector<Vector3> points, float maxLink, const std::function<bool(Vector3, Vector3)>& clear);
  int Size() const { return static_cast<int>(points_.size()); }
  Vector3 Point(int i) const { return points_[i]; }
  const std::vector<int>& Links(int i) const { return links_[i]; }
  /// The waypoint nearest `p` for which `reachable(p, waypoint)` holds (any waypoint when none does); -1 on
  /// an empty graph.
  int Nearest(Vector3 p, const std::function<bool(Vector3, Vector3)>& reachable = {}) const;
  /// The shortest chain of linked waypoints from `from` to `to`, both included; empty when `to` cannot be
  /// reached.
  std::vector<int> Route(int from, int to) const;

 private:
  std::vector<Vector3> points_;
  std::vector<std::vector<int>> links_;
};

}  // namespace fray::bots
