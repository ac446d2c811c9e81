/*
 * Turns a list of points into a graph whose links run both ways and finds shortest walks through
 * it with Dijkstra's algorithm. Build comes first; Nearest then turns a position into an index,
 * and Route joins two indices into a chain of them. Indices follow the order of the points given
 * to Build, so another Build makes stored indices and routes stale.
 */
#include "bots/bot_navigation.h"

#include <algorithm>
#include <limits>
#include <queue>

namespace fray::bots {

void WaypointGraph::Build(std::vector<Vector3> points, float maxLink,
                          const std::function<bool(Vector3, Vector3)>& clear) {
  points_ = std::move(points);
  links_.assign(points_.size(), {});
  for (size_t a = 0; a < points_.size(); ++a)
    for (size_t b = a + 1; b < points_.size(); ++b) {
      // The cheap distance test spares far pairs the callback; a pair exactly maxLink apart still
      // qualifies.
      if (Vector3::Distance(points_[a], points_[b]) > maxLink) continue;
      if (clear && !clear(points_[a], points_[b])) continue;
      links_[a].push_back(static_cast<int>(b));
      links_[b].push_back(static_cast<int>(a));
    }
}

int WaypointGraph::Nearest(Vector3 p, const std::function<bool(Vector3, Vector3)>& reachable) const {
  std::vector<int> order(points_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return Vector3::Distance(p, points_[a]) < Vector3::Distance(p, points_[b]);
  });
  if (order.empty()) return -1;
  if (reachable)
    for (int i : order)
      if (reachable(p, points_[i])) return i;
  return order.front();
}

std::vector<int> WaypointGraph::Route(int from, int to) const {
  int n = Size();
  if (from < 0 || to < 0 || from >= n || to >= n) return {};
  std::vector<float> dist(n, std::numeric_limits<float>::infinity());
  std::vector<int> prev(n, -1);
  using Item = std::pair<float, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
  dist[from] = 0;
  open.push({0, from});
  while (!open.empty()) {
    auto [d, i] = open.top();
    open.pop();
    // A shorter way to i was queued after this entry, which stayed behind because the queue cannot
    // change keys.
    if (d > dist[i]) continue;
    if (i == to) break;
    for (int j : links_[i]) {
      float nd = d + Vector3::Distance(points_[i], points_[j]);
      if (nd < dist[j]) {
        dist[j] = nd;
        prev[j] = i;
        open.push({nd, j});
      }
    }
  }
  // The start has no predecessor either, so from == to must pass here and gives a route of one
  // waypoint.
  if (from != to && prev[to] < 0) return {};
  std::vector<int> route;
  for (int i = to; i >= 0; i = prev[i]) {
    route.push_back(i);
    if (i == from) break;
  }
  std::reverse(route.begin(), route.end());
  return route;
}

}  // namespace fray::bots
