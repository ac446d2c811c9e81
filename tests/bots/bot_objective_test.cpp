// Where a bot goes in a team match, on values.
#include <gtest/gtest.h>

#include <tuple>

#include "bots/bot_objective.h"

namespace fray::bots {
namespace {

struct Objectives : ::testing::Test {
  ModeState s;
  ObjectiveView v;
  void SetUp() override {
    v.mode = GameModeKind::CaptureTheFlag;
    v.team = Team::Red;
    v.actor = 1;  // an attacker: one actor in four guards
    v.state = &s;
    v.bases.base = {Vector3(0, 0, -50), Vector3(0, 0, 50)};
    v.zones = {ControlZone{{-20, 0, 0}, 6, 4}, ControlZone{{0, 0, 0}, 6, 4}, ControlZone{{20, 0, 0}, 6, 4}};
    v.players = {{1, {0, 0, 0}}, {2, {5, 0, 30}}, {3, {-7, 0, -10}}};
    for (int actor = 1; actor <= 8; ++actor) v.teams[actor] = actor % 2 ? Team::Red : Team::Blue;
  }
  Vector3 Goal() {
    auto g = ChooseObjective(v);
    EXPECT_TRUE(g.has_value());
    return g.value_or(Vector3(1e9f, 0, 0));
  }
};

TEST_F(Objectives, CaptureTheFlagAttackCarryChaseReturnAndGuard) {
  EXPECT_EQ(Goal(), v.bases.base[1]) << "the enemy flag at its base";
  s.flags[1] = {FlagStatus::Dropped, 0, {3, 0, 20}, 12};
  EXPECT_EQ(Goal(), Vector3(3, 0, 20)) << "the enemy flag on the ground";
  s.flags[1] = {FlagStatus::Carried, 1, {0, 0, 0}, 0};
  EXPECT_EQ(Goal(), v.bases.base[0]) << "the carrier goes home";
  s.flags[0] = {FlagStatus::Carried, 2, {5, 0, 30}, 0};
  EXPECT_EQ(Goal(), v.bases.base[0]) << "still home: a carrier scores once its own flag is back";
  v.actor = 3;
  v.position = {4, 0, 20};
  EXPECT_EQ(Goal(), Vector3(5, 0, 30)) << "a teammate chases the carrier of its own flag";
  EXPECT_FALSE(Escorts(v));
  v.position = {-7, 0, -10};
  EXPECT_LT(Vector3::Distance(Goal(), v.players[1]), 4) << "unless nearer its own carrier, which it escorts";
  EXPECT_TRUE(Escorts(v));
  v.players[1] = {2, 0, -40};
  EXPECT_EQ(Goal(), Vector3(5, 0, 30)) << "not once that carrier is home";
  v.players[1] = {0, 0, 0};
  v.actor = 7;
  EXPECT_EQ(Goal(), Vector3(5, 0, 30)) << "the guard chases";
  v.actor = 3;
  s.flags[0] = {FlagStatus::Dropped, 0, {-4, 0, -30}, 20};
  EXPECT_EQ(Goal(), Vector3(-4, 0, -30)) << "and returns it once dropped";
  s.flags[0] = {};
  v.players[1] = {-6, 0, 12};
  Vector3 escort = Goal();
  EXPECT_LT(Vector3::Distance(escort, v.players[1]), 4) << "a teammate has the enemy flag: escort it";
  EXPECT_TRUE(Escorts(v));
  s.flags[1] = {};
  // Red is 1, 3, 5, 7 and Blue 2, 4, 6, 8: the fourth of each team guards, so both teams have one.
  for (auto [actor, team, guards] : {std::tuple{7, Team::Red, true}, {5, Team::Red, false}, {8, Team::Blue, true},
                                     {4, Team::Blue, false}}) {
    v.actor = actor;
    v.team = team;
    Vector3 home = v.bases.base[TeamIndex(team)];
    EXPECT_EQ(Vector3::Distance(Goal(), home) < 5, guards) << "actor " << actor;
  }
  v.teams.erase(7);
  v.actor = 5;
  v.team = Team::Red;
  EXPECT_GT(Vector3::Distance(Goal(), v.bases.base[0]), 5) << "three on a team: all of them attack";
  v.actor = 1;
  v.mode = GameModeKind::Normal;
  EXPECT_FALSE(ChooseObjective(v).has_value());
  v.mode = GameModeKind::CaptureTheFlag;
  s.phase = RoundPhase::Ended;
  EXPECT_FALSE(ChooseObjective(v).has_value()) << "nothing to do on the end screen";
}

// Blue has Red's flag and Blue's own is home: the guard and the two Reds nearest the carrier chase it, the
// fourth goes on for Blue's flag, so Red still threatens a capture of its own.
TEST_F(Objectives, TwoNearestAndTheGuardChaseACarrierTheRestAttack) {
  s.flags[0] = {FlagStatus::Carried, 2, {0, 0, 20}, 0};
  v.players = {{1, {0, 0, 10}}, {3, {0, 0, -30}}, {5, {2, 0, 18}}, {7, {0, 0, -45}}, {2, {0, 0, 20}}};
  struct Case {
    int actor;
    bool chases;
  } cases[] = {{1, true}, {5, true}, {3, false}, {7, true}};
  for (const Case& c : cases) {
    v.actor = c.actor;
    v.position = v.players[c.actor];
    EXPECT_EQ(Goal(), c.chases ? Vector3(0, 0, 20) : v.bases.base[1]) << "actor " << c.actor;
  }
  v.players.erase(5);  // dead: the next nearest takes its place
  v.actor = 3;
  v.position = v.players[3];
  EXPECT_EQ(Goal(), Vector3(0, 0, 20));
  s.flags[1] = {FlagStatus::Dropped, 0, {9, 0, 30}, 10};
  v.players[5] = {2, 0, 18};
  EXPECT_EQ(Goal(), Vector3(9, 0, 30)) << "the one who attacks goes for a dropped enemy flag where it lies";
}

TEST(CarrierFights, OnlyAnEnemyAheadOnItsWayHome) {
  Vector3 self{0, 0, 0}, way{0, 0, -10};
  struct Case {
    Vector3 enemy;
    bool fights;
  } cases[] = {{{0, 0, -30}, true},  {{10, 0, -10}, true},  {{20, 0, -5}, false},
               {{30, 0, 0}, false},  {{0, 0, 40}, false},   {{-5, 3, 30}, false}};
  for (const Case& c : cases)
    EXPECT_EQ(CarrierFights(self, way, c.enemy), c.fights) << c.enemy.x << ", " << c.enemy.z;
}

TEST_F(Objectives, TerritoryControlTakesTheNearestPointNotHeldThenDefends) {
  v.mode = GameModeKind::TerritoryControl;
  v.position = {15, 0, 0};
  auto near = [&](int point) {
    return Vector3::Distance(Goal(), v.zones[point].center) < v.zones[point].radius;
  };
  EXPECT_TRUE(near(2));
  s.points[2].owner = Team::Red;
  EXPECT_TRUE(near(1)) << "the held one is left for the next";
  s.points[1].owner = Team::Red;
  s.points[0].owner = Team::Blue;
  EXPECT_TRUE(near(0)) << "the enemy's point, however far";
  s.points[0].owner = Team::Red;
  s.points[1].capturing = Team::Blue;
  s.points[1].progress = 0.3f;
  EXPECT_TRUE(near(1)) << "all held: defend the one being taken";
  s.points[1] = {Team::Red, Team::None, 0};
  v.actor = 5;
  EXPECT_TRUE(near(5 % CONTROL_POINTS)) << "all held and quiet: guard one, spread by actor";
}

}  // namespace
}  // namespace fray::bots
