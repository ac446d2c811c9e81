#include "bots/bot_routes.h"

#include <algorithm>
#include <limits>

#include "bots/bot_senses.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"

namespace fray::bots {

namespace {

constexpr float MAX_LINK = 48;
// A character cannot jump half a metre: a street barrier or a low wall is walked round, never over. Two
// spheres a little wider than the character's capsule sweep its body from the knees to the head.
constexpr float BODY_RADIUS = 0.4f;
constexpr float BODY_HEIGHTS[] = {0.6f, 1.4f};
// Seconds a leg a bot got stuck on stays out of its routes.
constexpr float BLOCKED_FOR = 30;
// A leg ending this near an enemy is a dangerous one; a bot's taste makes a leg up to this much longer.
constexpr float ENEMY_RADIUS = 18;
constexpr float FLANK_TASTE = 0.6f;
// Where eyes are above the ground, for who sees a waypoint.
constexpr float EYE_HEIGHT = 1.5f;
// Ways on and off the graph a route weighs, out of how many nearest waypoints.
constexpr int ENDS = 4;
constexpr int ENDS_LOOKED = 10;

// How near a leg, on the ground plane, comes to `p`: a long leg running past an enemy is as dangerous as one
// ending at it.
float LegDistance(Vector3 a, Vector3 b, Vector3 p) {
  a = Flat(a), b = Flat(b), p = Flat(p);
  Vector3 ab = b - a;
  float len2 = ab.SqrMagnitude();
  float t = len2 > 1e-6f ? std::clamp(Vector3::Dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
  return Vector3::Distance(a + ab * t, p);
}

bool SweepClear(World& w, Vector3 from, Vector3 to) {
  Vector3 d = to - from;
  float left = d.Magnitude();
  if (left < 1e-3f) return true;
  Vector3 dir = d * (1.0f / left);
  const Rigidbody* pass = nullptr;
  // Past a few bodies in a row (a crowd at a base); what has no body of its own is fixed, and blocks.
  for (int tries = 0; tries < 4; ++tries) {
    RaycastHit hit;
    if (!Physics::SphereCast(w, from, BODY_RADIUS, dir, left, hit, Physics::DEFAULT_LAYERS,
                             QueryTriggers::Ignore, pass))
      return true;
    if (!hit.rigidbody) return false;
    pass = hit.rigidbody;
    from = from + dir * hit.distance;
    left -= hit.distance;
  }
  return false;
}

}  // namespace

bool Walkable(World& w, Vector3 from, Vector3 to) {
  for (float h : BODY_HEIGHTS) {
    Vector3 up(0, h, 0);
    if (!SweepClear(w, from + up, to + up)) return false;
  }
  return true;
}

void Routes::Update(World& world) {
  if (graphScene_ != world.ActiveSceneName()) Build(world);
}

void Routes::Build(World& w) {
  graphScene_ = w.ActiveSceneName();
  std::vector<Vector3> points;
  for (BotWaypoint* p : w.FindObjectsOfType<BotWaypoint>()) points.push_back(p->GetEntity().Position());
  graph_.Build(points, MAX_LINK, [&](Vector3 a, Vector3 b) { return Walkable(w, a, b); });
  blocked_.clear();
  Clear();
}

bool Routes::Usable(int a, int b, float now) const {
  for (const Blocked& x : blocked_)
    if (x.until > now && ((x.from == a && x.to == b) || (x.from == b && x.to == a))) return false;
  return true;
}

float Routes::Weight(int a, int b, float now, const RouteBias& bias) const {
  if (!Usable(a, b, now)) return std::numeric_limits<float>::infinity();
  float k = 1;
  if (bias.flank) {
    // The same leg always tastes the same to one bot, either way along it.
    unsigned h = bias.flank * 2654435761u ^ static_cast<unsigned>(std::min(a, b) * 40503 + std::max(a, b) * 9973);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    k += FLANK_TASTE * static_cast<float>(h % 1000) / 1000.0f;
  }
  Vector3 pa = graph_.Point(a), pb = graph_.Point(b);
  for (const Vector3& e : bias.enemies)
    if (LegDistance(pa, pb, e) < ENEMY_RADIUS) k += bias.enemyCost;
  for (const Vector3& e : bias.spawns)
    if (LegDistance(pa, pb, e) < ENEMY_RADIUS) k += bias.spawnCost;
  if (bias.middleRadius > 0 && LegDistance(pa, pb, bias.middle) < bias.middleRadius) k += bias.middleCost;
  if (Vector3::Dot(Flat(pb - bias.middle), bias.side) < 0) k += bias.sideCost;
  if (bias.exposedCost > 0 && b < static_cast<int>(exposed_.size()) && exposed_[b]) k += bias.exposedCost;
  return k;
}

void Routes::LookFromEnemies(World& w, const RouteBias& bias) {
  exposed_.assign(static_cast<size_t>(graph_.Size()), false);
  if (bias.exposedCost <= 0) return;
  for (int i = 0; i < graph_.Size(); ++i) {
    Vector3 at = graph_.Point(i) + Vector3(0, EYE_HEIGHT, 0);
    for (const Vector3& e : bias.enemies) {
      Vector3 eye = e + Vector3(0, EYE_HEIGHT, 0), d = at - eye;
      float far = d.Magnitude();
      if (far > EXPOSED_RANGE) continue;
      RaycastHit hit;
      // Bodies on the way (players, props, cars) hide nobody for long: only fixed colliders give cover.
      if (far < 1e-3f || !Physics::Raycast(w, eye, d * (1.0f / far), far, hit) || hit.rigidbody) {
        exposed_[static_cast<size_t>(i)] = true;
        break;
      }
    }
  }
}

int Routes::Start(World& w, Entity& self, float now) const {
  return graph_.Nearest(self.Position(), [&](Vector3 p, Vector3 wp) {
    for (const Blocked& x : blocked_)
      if (x.from < 0 && x.until > now && graph_.Point(x.to) == wp) return false;
    return Walkable(w, p, wp);
  });
}

void Routes::BlockAhead(float now) {
  if (!HasWaypoint()) return;
  blocked_.erase(std::remove_if(blocked_.begin(), blocked_.end(), [&](const Blocked& x) { return x.until <= now; }),
                 blocked_.end());
  blocked_.push_back({step_ > 0 ? route_[step_ - 1] : -1, route_[step_], now + BLOCKED_FOR});
}

std::vector<Vector3> Routes::Ahead() const {
  std::vector<Vector3> out;
  for (size_t i = static_cast<size_t>(step_); i < route_.size(); ++i) out.push_back(graph_.Point(route_[i]));
  return out;
}

void Routes::Clear() {
  route_.clear();
  step_ = 0;
}

void Routes::ChooseGoal(World& w, Entity& self, const Target& target) {
  Clear();
  if (graph_.Size() == 0) return;
  Random& random = w.GetRandom();
  int start = Start(w, self, w.Time());
  int goal = -1;
  if (target.entity && target.lostAt >= 0) {
    goal = graph_.Nearest(target.entity->Position());
  } else if (random.Value() < 0.55f) {
    // Fights happen in the middle of a map: more often than not, head there.
    std::vector<int> middle;
    for (int i = 0; i < graph_.Size(); ++i)
      if (Flat(graph_.Point(i)).Magnitude() < 30) middle.push_back(i);
    if (!middle.empty()) goal = middle[random.Range(0, static_cast<int>(middle.size()))];
  }
  if (goal < 0) goal = random.Range(0, graph_.Size());
  float now = w.Time();
  route_ = graph_.Route(start, goal, [&](int a, int b) { return Weight(a, b, now, {}); });
  if (route_.size() <= 1 && !graph_.Links(start).empty()) {
    const auto& links = graph_.Links(start);
    route_ = {start, links[random.Range(0, static_cast<int>(links.size()))]};
  }
}

bool Routes::RouteTo(World& w, Entity& self, Vector3 goal, const RouteBias& bias) {
  std::vector<int> before = std::move(route_);
  int beforeStep = step_;
  Clear();
  if (graph_.Size() == 0) return false;
  float now = w.Time();
  // The best of a few ways on and off the graph, not merely the nearest waypoints: a bot that looks again
  // halfway along a leg goes on to the waypoint ahead instead of back to the one behind.
  Vector3 at = self.Position();
  std::vector<int> starts = graph_.NearestFew(at, ENDS, ENDS_LOOKED, [&](Vector3 p, Vector3 wp) {
    for (const Blocked& x : blocked_)
      if (x.from < 0 && x.until > now && graph_.Point(x.to) == wp) return false;
    return Walkable(w, p, wp);
  });
  std::vector<int> ends =
      graph_.NearestFew(goal, ENDS, ENDS_LOOKED, [&](Vector3 p, Vector3 wp) { return Walkable(w, wp, p); });
  if (starts.empty()) starts = {Start(w, self, now)};
  if (ends.empty()) ends = {graph_.Nearest(goal)};
  LookFromEnemies(w, bias);
  float best = std::numeric_limits<float>::infinity();
  auto weight = [&](int a, int b) { return Weight(a, b, now, bias); };
  for (int s : starts)
    for (int e : ends) {
      float cost = 0;
      std::vector<int> route = graph_.Route(s, e, weight, &cost);
      if (route.empty()) continue;
      cost += Vector3::Distance(Flat(at), Flat(graph_.Point(s))) +
              Vector3::Distance(Flat(graph_.Point(e)), Flat(goal));
      if (cost < best) {
        best = cost;
        route_ = std::move(route);
      }
    }
  if (bias.keepRoute > 0 && beforeStep < static_cast<int>(before.size()) &&
      Usable(beforeStep > 0 ? before[beforeStep - 1] : -1, before[beforeStep], now)) {
    // What going on along the old route costs, weighed as the new one was.
    float cost = Vector3::Distance(Flat(at), Flat(graph_.Point(before[beforeStep]))) +
                 Vector3::Distance(Flat(graph_.Point(before.back())), Flat(goal));
    for (size_t i = static_cast<size_t>(beforeStep); i + 1 < before.size(); ++i)
      cost += Vector3::Distance(graph_.Point(before[i]), graph_.Point(before[i + 1])) * weight(before[i], before[i + 1]);
    if (cost <= best * (1 + bias.keepRoute)) {
      route_ = std::move(before);
      step_ = beforeStep;
    }
  }
  return !route_.empty();
}

void Routes::ChooseGoalWhenDone(World& w, Entity& self, const Target& target) {
  float now = w.Time();
  if (graph_.Size() > 0 && !HasWaypoint() && now >= nextGoalAt_) {
    ChooseGoal(w, self, target);
    nextGoalAt_ = now + 0.5f;
  }
}

void Routes::WanderWhenDone(World& w, Vector3 from) {
  if (graph_.Size() > 0 && !HasWaypoint()) {
    route_ = graph_.Route(graph_.Nearest(from), w.GetRandom().Range(0, graph_.Size()));
    step_ = 0;
  }
}

void Routes::Advance(Vector3 position, float reached) {
  while (HasWaypoint() && Vector3::Distance(Flat(position), Flat(Waypoint())) < reached) ++step_;
}

}  // namespace fray::bots
