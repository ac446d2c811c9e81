#include "bots/bot_navigation.h"

#include <algorithm>
#include <cmath>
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
  // A waypoint without links leads nowhere.
  if (reachable)
    for (int i : order)
      if (!links_[i].empty() && reachable(p, points_[i])) return i;
  return order.front();
}

std::vector<int> WaypointGraph::NearestFew(Vector3 p, int count, int looked,
                                           const std::function<bool(Vector3, Vector3)>& reachable) const {
  std::vector<int> order(points_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return Vector3::Distance(p, points_[a]) < Vector3::Distance(p, points_[b]);
  });
  std::vector<int> out;
  for (int k = 0; k < static_cast<int>(order.size()) && k < looked && static_cast<int>(out.size()) < count; ++k)
    if (!links_[order[k]].empty() && reachable(p, points_[order[k]])) out.push_back(order[k]);
  return out;
}

std::vector<int> WaypointGraph::Route(int from, int to, const std::function<float(int, int)>& weight,
                                      float* cost) const {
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
    if (d > dist[i]) continue;
    if (i == to) break;
    for (int j : links_[i]) {
      float k = weight ? weight(i, j) : 1.0f;
      if (!std::isfinite(k)) continue;
      float nd = d + Vector3::Distance(points_[i], points_[j]) * k;
      if (nd < dist[j]) {
        dist[j] = nd;
        prev[j] = i;
        open.push({nd, j});
      }
    }
  }
  if (from != to && prev[to] < 0) return {};
  if (cost) *cost = dist[to];
  std::vector<int> route;
  for (int i = to; i >= 0; i = prev[i]) {
    route.push_back(i);
    if (i == from) break;
  }
  std::reverse(route.begin(), route.end());
  return route;
}

int WaypointGraph::Reachable(int from) const {
  if (from < 0 || from >= Size()) return 0;
  std::vector<bool> seen(points_.size(), false);
  std::vector<int> open{from};
  seen[static_cast<size_t>(from)] = true;
  int count = 0;
  while (!open.empty()) {
    int i = open.back();
    open.pop_back();
    ++count;
    for (int j : links_[static_cast<size_t>(i)])
      if (!seen[static_cast<size_t>(j)]) {
        seen[static_cast<size_t>(j)] = true;
        open.push_back(j);
      }
  }
  return count;
}

}  // namespace fray::bots
