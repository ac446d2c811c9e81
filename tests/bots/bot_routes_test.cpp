// Bots' routes over the maps' own waypoints: from flag to flag and to every control point, along legs a
// body clears, round a leg a bot got stuck on, and away from enemies and the middle when carrying a flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "bots/bot_routes.h"
#include "bots/bot_senses.h"
#include "match/match_mode.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"

using namespace fray;
using namespace fray::bots;

namespace {

struct MapRoutes : ::testing::TestWithParam<const char*> {
  World w;
  World::Scope scope{w};
  Routes routes;
  Entity* walker = nullptr;
  FlagBases bases;
  std::array<ControlZone, CONTROL_POINTS> zones{};

  void SetUp() override {
    w.LoadSceneNow(GetParam());
    w.Frame(0.02f);
    routes.Update(w);
    MatchMode* mode = w.GetInstance<MatchMode>();
    ASSERT_NE(mode, nullptr);
    bases = mode->Bases();
    zones = mode->Zones();
    walker = &w.CreateEntity("Walker");
  }
  std::vector<Vector3> From(Vector3 at, Vector3 goal, const RouteBias& bias = {}) {
    walker->SetPosition(at);
    EXPECT_TRUE(routes.RouteTo(w, *walker, goal, bias)) << "no route to (" << goal.x << ", " << goal.z << ")";
    return routes.Ahead();
  }
  // Knee height, where the street barriers, low walls and crater rims stand that nobody jumps.
  bool KneeClear(Vector3 a, Vector3 b) {
    Vector3 up(0, 0.5f, 0), d = b - a;
    RaycastHit hit;
    return d.Magnitude() < 1e-3f || !Physics::SphereCast(w, a + up, 0.33f, d.Normalized(), d.Magnitude(), hit);
  }
  float Nearest(const std::vector<Vector3>& route, Vector3 p) {
    float best = std::numeric_limits<float>::max();
    for (Vector3 q : route) best = std::min(best, Vector3::Distance(Flat(q), Flat(p)));
    return best;
  }
  // How near the route's legs come to `p`, on the ground plane.
  float NearestLeg(const std::vector<Vector3>& route, Vector3 p) {
    float best = Nearest(route, p);
    for (size_t i = 1; i < route.size(); ++i) {
      Vector3 a = Flat(route[i - 1]), ab = Flat(route[i]) - a;
      float t = std::clamp(Vector3::Dot(Flat(p) - a, ab) / std::max(ab.SqrMagnitude(), 1e-6f), 0.0f, 1.0f);
      best = std::min(best, Vector3::Distance(a + ab * t, Flat(p)));
    }
    return best;
  }
};

TEST_P(MapRoutes, EveryWaypointIsOneGraphAndFlagToFlagIsWalkable) {
  const WaypointGraph& g = routes.Graph();
  ASSERT_GT(g.Size(), 20);
  EXPECT_EQ(g.Reachable(0), g.Size()) << "every waypoint reaches every other";
  for (int from = 0; from < 2; ++from) {
    SCOPED_TRACE(from == 0 ? "Red to Blue" : "Blue to Red");
    Vector3 start = bases.base[from], goal = bases.base[1 - from];
    std::vector<Vector3> route = From(start, goal);
    ASSERT_GE(route.size(), 2u);
    EXPECT_TRUE(KneeClear(start, route.front())) << "the first waypoint is a walk from the base";
    for (size_t i = 1; i < route.size(); ++i)
      EXPECT_TRUE(KneeClear(route[i - 1], route[i]))
          << "leg (" << route[i - 1].x << ", " << route[i - 1].z << ") to (" << route[i].x << ", " << route[i].z
          << ")";
    EXPECT_TRUE(KneeClear(route.back(), goal)) << "the enemy flag is a walk from the last waypoint";
  }
  for (const ControlZone& z : zones) {
    std::vector<Vector3> route = From(bases.base[0], z.center);
    ASSERT_FALSE(route.empty());
    EXPECT_TRUE(KneeClear(route.back(), z.center)) << "point at (" << z.center.x << ", " << z.center.z << ")";
  }
}

TEST_P(MapRoutes, AStuckBotIsRoutedRoundTheLegItWasOn) {
  Vector3 start = bases.base[0], goal = bases.base[1];
  std::vector<Vector3> first = From(start, goal);
  ASSERT_GE(first.size(), 3u);
  // Stuck before the first waypoint: another one to start from.
  routes.BlockAhead(w.Time());
  std::vector<Vector3> second = From(start, goal);
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second.front(), first.front());
  // Stuck between the first two: that leg is left out.
  std::vector<Vector3> again = From(first[0], goal);
  ASSERT_GE(again.size(), 2u);
  routes.Advance(first[0], 0.5f);
  ASSERT_TRUE(routes.HasWaypoint());
  Vector3 a = first[0], b = routes.Waypoint();
  routes.BlockAhead(w.Time());
  std::vector<Vector3> round = From(a, goal);
  for (size_t i = 1; i < round.size(); ++i)
    EXPECT_FALSE((round[i - 1] == a && round[i] == b) || (round[i - 1] == b && round[i] == a));
}

TEST_P(MapRoutes, ACarrierRoutesAwayFromTheEnemies) {
  Vector3 start = bases.base[1], goal = bases.base[0];
  std::vector<Vector3> plain = From(start, goal);
  ASSERT_GE(plain.size(), 3u);
  // Enemies halfway along the way it would take.
  Vector3 enemy = plain[plain.size() / 2];
  RouteBias bias;
  bias.enemies = {enemy, enemy + Vector3(2, 0, 0)};
  bias.enemyCost = 4;
  std::vector<Vector3> wary = From(start, goal, bias);
  ASSERT_FALSE(wary.empty());
  EXPECT_LT(Nearest(plain, enemy), 1.0f);
  EXPECT_GT(Nearest(wary, enemy), 15.0f) << "the carrier keeps its distance";
}

TEST_P(MapRoutes, ACarrierGoesRoundTheMiddleOfTheMap) {
  Vector3 start = bases.base[1], goal = bases.base[0];
  Vector3 middle = (start + goal) * 0.5f;
  std::vector<Vector3> plain = From(start, goal);
  RouteBias bias;
  bias.middle = middle;
  bias.middleRadius = 40;
  bias.middleCost = 6;
  std::vector<Vector3> round = From(start, goal, bias);
  ASSERT_GE(round.size(), 2u);
  EXPECT_GT(NearestLeg(round, middle), 40.0f) << "no leg of it passes through the middle";
  EXPECT_LT(NearestLeg(plain, middle), NearestLeg(round, middle) - 10) << "which the shortest way is nearer";
  EXPECT_LT(Vector3::Distance(Flat(round.back()), Flat(goal)), 20.0f) << "and it still ends at the base";
}

// An enemy standing at the far end of the way home sees down the streets the plain route takes: a carrier
// who weighs its sight takes waypoints it cannot see for more of the way.
TEST_P(MapRoutes, ACarrierKeepsOutOfTheEnemysSight) {
  Vector3 start = bases.base[1], goal = bases.base[0];
  std::vector<Vector3> plain = From(start, goal);
  ASSERT_GE(plain.size(), 3u);
  Vector3 enemy = plain[plain.size() / 3];
  auto seen = [&](const std::vector<Vector3>& route) {
    int n = 0;
    for (Vector3 q : route) {
      Vector3 eye = enemy + Vector3(0, 1.5f, 0), d = q + Vector3(0, 1.5f, 0) - eye;
      RaycastHit hit;
      if (d.Magnitude() < EXPOSED_RANGE && !Physics::Raycast(w, eye, d.Normalized(), d.Magnitude(), hit)) ++n;
    }
    return n;
  };
  RouteBias bias;
  bias.enemies = {enemy};
  bias.exposedCost = 4;
  std::vector<Vector3> hidden = From(start, goal, bias);
  ASSERT_FALSE(hidden.empty());
  EXPECT_LT(seen(hidden), seen(plain)) << "fewer waypoints in the enemy's sight";
  EXPECT_LT(Vector3::Distance(Flat(hidden.back()), Flat(goal)), 20.0f) << "and it still ends at the base";
}

// A carrier on a way round the enemy that looks again once the enemy has gone keeps its way instead of
// turning to the shortest; an enemy turning up on that way sends it round again.
TEST_P(MapRoutes, ACarrierLookingAgainKeepsItsWayUnlessAnotherIsMuchCheaper) {
  Vector3 start = bases.base[1], goal = bases.base[0];
  std::vector<Vector3> plain = From(start, goal);
  ASSERT_GE(plain.size(), 3u);
  RouteBias wary;
  wary.enemies = {plain[plain.size() / 2]};
  wary.enemyCost = 8;
  std::vector<Vector3> round = From(start, goal, wary);
  ASSERT_NE(round, plain);
  auto length = [&](const std::vector<Vector3>& r) {
    float d = Vector3::Distance(Flat(start), Flat(r.front())) + Vector3::Distance(Flat(r.back()), Flat(goal));
    for (size_t i = 1; i < r.size(); ++i) d += Vector3::Distance(r[i - 1], r[i]);
    return d;
  };
  float longer = length(round) / length(plain) - 1;
  RouteBias again;
  again.keepRoute = longer + 0.05f;
  ASSERT_TRUE(routes.RouteTo(w, *walker, goal, again));
  EXPECT_EQ(routes.Ahead(), round) << "kept: the shortest is not cheaper by more than it allows";
  again.keepRoute = longer - 0.05f;
  if (longer > 0.1f) {
    ASSERT_TRUE(routes.RouteTo(w, *walker, goal, again));
    EXPECT_EQ(routes.Ahead(), plain) << "the shortest, cheaper by more than it allows";
    From(start, goal, wary);
  }
  again.keepRoute = longer + 0.05f;
  again.enemies = {round[round.size() / 2]};
  again.enemyCost = 8;
  ASSERT_TRUE(routes.RouteTo(w, *walker, goal, again));
  EXPECT_NE(routes.Ahead(), round);
  EXPECT_GT(Nearest(routes.Ahead(), again.enemies[0]), 15.0f) << "round the enemy now on its way";
}

INSTANTIATE_TEST_SUITE_P(Maps, MapRoutes, ::testing::Values("SkiFi_City", "Moon"));

}  // namespace
