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
  /// The waypoint nearest `p` with links for which `reachable(p, waypoint)` holds (the nearest of all when
  /// none does, or without `reachable`); -1 on an empty graph.
  int Nearest(Vector3 p, const std::function<bool(Vector3, Vector3)>& reachable = {}) const;
  /// The shortest chain of linked waypoints from `from` to `to`, both included; empty when `to` cannot be
  /// reached. Each link's length is multiplied by `weight(a, b)` when given: at least 1, infinite for a link
  /// left out (one a bot found blocked). `cost`, when given, gets the route's weighted length.
  std::vector<int> Route(int from, int to, const std::function<float(int, int)>& weight = {},
                         float* cost = nullptr) const;
  /// The waypoints nearest `p` first, at most `count` of them with links for which `reachable(p, waypoint)`
  /// holds, looking at no more than `looked` of them.
  std::vector<int> NearestFew(Vector3 p, int count, int looked,
                              const std::function<bool(Vector3, Vector3)>& reachable) const;
  /// How many waypoints `from` reaches through the links, itself included.
  int Reachable(int from) const;

 private:
  std::vector<Vector3> points_;
  std::vector<std::vector<int>> links_;
};

}  // namespace fray::bots
