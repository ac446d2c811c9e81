// The team modes' rules on plain values: team choice, friendly fire, flags, points, rounds, the state's text.
#include <gtest/gtest.h>

#include "match/capture_the_flag.h"
#include "match/mode_state.h"
#include "match/round_manager.h"
#include "match/teams.h"
#include "match/territory_control.h"

namespace fray {
namespace {

TEST(Teams, AJoinerGoesToTheSmallerTeamThenTheLowerScoreThenRed) {
  struct Case {
    int red, blue, redScore, blueScore;
    Team expected;
  };
  for (Case c : {Case{0, 0, 0, 0, Team::Red}, Case{1, 0, 0, 0, Team::Blue}, Case{1, 1, 0, 0, Team::Red},
                 Case{2, 3, 9, 0, Team::Red}, Case{4, 3, 0, 9, Team::Blue}, Case{2, 2, 3, 1, Team::Blue},
                 Case{2, 2, 1, 3, Team::Red}})
    EXPECT_EQ(ChooseTeam(c.red, c.blue, c.redScore, c.blueScore), c.expected)
        << c.red << " v " << c.blue << ", score " << c.redScore << ":" << c.blueScore;
}

TEST(Teams, FriendlyFireHurtsOnlyOutsideTeamModesOrAcrossTeamsOrOneself) {
  struct Case {
    GameModeKind mode;
    Team attacker, victim;
    bool self, hurts;
  };
  using G = GameModeKind;
  for (Case c : {
           Case{G::Normal, Team::Red, Team::Red, false, true},
           Case{G::Normal, Team::None, Team::None, false, true},
           Case{G::CaptureTheFlag, Team::Red, Team::Red, false, false},
           Case{G::CaptureTheFlag, Team::Blue, Team::Blue, false, false},
           Case{G::CaptureTheFlag, Team::Red, Team::Blue, false, true},
           Case{G::TerritoryControl, Team::Blue, Team::Blue, false, false},
           Case{G::TerritoryControl, Team::Blue, Team::Red, false, true},
           Case{G::CaptureTheFlag, Team::Red, Team::Red, true, true},    // one's own rocket
           Case{G::CaptureTheFlag, Team::None, Team::Red, false, true},  // a source nobody owns
       })
    EXPECT_EQ(DamageHurts(c.mode, c.attacker, c.victim, c.self), c.hurts)
        << static_cast<int>(c.mode) << " " << TeamName(c.attacker) << " on " << TeamName(c.victim) << " self "
        << c.self;
  EXPECT_EQ(ParseGameMode("Capture The Flag"), G::CaptureTheFlag);
  EXPECT_EQ(ParseGameMode("Territory Control"), G::TerritoryControl);
  EXPECT_EQ(ParseGameMode(""), G::Normal);
  EXPECT_EQ(ParseGameMode("capture the flag"), G::Normal) << "the room's value is matched exactly";
}

// Two bases 100 apart on z; Red's at -50.
struct Ctf : ::testing::Test {
  FlagBases bases{{Vector3(0, 0, -50), Vector3(0, 0, 50)}, 1.8f};
  ModeState s;
  ModePlayer red{1, Team::Red, {0, 0, 0}};
  ModePlayer blue{2, Team::Blue, {0, 0, 0}};
  ModePlayer red2{3, Team::Red, {0, 0, 0}};
  void Step(float dt = 0.02f) { CaptureTheFlagRules::Step(s, bases, {red, blue, red2}, dt); }
  const FlagState& RedFlag() const { return s.flags[0]; }
  const FlagState& BlueFlag() const { return s.flags[1]; }
};

TEST_F(Ctf, TakeCarryAndCaptureOnlyWhileTheOwnFlagIsHome) {
  red.position = {0.5f, 0, 49};  // at Blue's base
  Step();
  ASSERT_EQ(BlueFlag().status, FlagStatus::Carried);
  EXPECT_EQ(BlueFlag().carrier, 1);
  red.position = {3, 0, 10};
  Step();
  EXPECT_EQ(BlueFlag().position, red.position) << "the flag rides with its carrier";
  // Blue has taken Red's flag meanwhile: no capture at Red's base until it is back.
  blue.position = {0, 0, -50};
  Step();
  ASSERT_EQ(RedFlag().status, FlagStatus::Carried);
  red.position = {0, 0.5f, -50};
  blue.position = {0, 0, 20};
  Step();
  EXPECT_EQ(s.score[0], 0);
  EXPECT_EQ(BlueFlag().status, FlagStatus::Carried);
  // Blue's carrier falls; Red touches its dropped flag, which goes home, and the capture follows.
  blue.alive = false;
  Step();
  ASSERT_EQ(RedFlag().status, FlagStatus::Dropped);
  EXPECT_EQ(RedFlag().position, blue.position) << "dropped where the carrier was";
  red2.position = blue.position + Vector3(1, 0, 0);
  Step();
  EXPECT_EQ(RedFlag().status, FlagStatus::Home);
  Step();
  EXPECT_EQ(s.score[0], 1);
  EXPECT_EQ(s.captures[1], 1);
  EXPECT_EQ(BlueFlag().status, FlagStatus::Home);
  EXPECT_EQ(BlueFlag().position, bases.base[1]);
}

TEST_F(Ctf, ADroppedFlagGoesHomeAfterThirtySecondsAndAnEnemyTouchTakesItAgain) {
  red.position = {0, 0, 50};
  Step();
  red.inVehicle = true;  // getting into a car drops it at the seat
  red.position = {4, 1, 30};
  Step();
  ASSERT_EQ(BlueFlag().status, FlagStatus::Dropped);
  EXPECT_EQ(BlueFlag().position, Vector3(4, 1, 30));
  EXPECT_FLOAT_EQ(BlueFlag().returnIn, CaptureTheFlagRules::RETURN_SECONDS);
  red.inVehicle = false;
  red.position = {20, 0, 0};
  for (int i = 0; i < 1499; ++i) Step();
  EXPECT_EQ(BlueFlag().status, FlagStatus::Dropped) << "29.98 s";
  Step();
  Step();
  EXPECT_EQ(BlueFlag().status, FlagStatus::Home);
  // Picked up again off the ground by an enemy before the timer.
  red.position = {0, 0, 50};
  Step();
  red.alive = false;
  Step();
  red2.position = red.position;
  red.alive = true;
  red.position = {20, 0, 0};
  for (int i = 0; i < 100; ++i) Step();
  EXPECT_EQ(BlueFlag().status, FlagStatus::Carried);
  EXPECT_EQ(BlueFlag().carrier, 3);
}

TEST_F(Ctf, TwoTouchingInOneStepGiveOneCarrierTheNearerThenTheLowerActor) {
  red.position = {1.0f, 0, 50};
  red2.position = {0.5f, 0, 50};
  Step();
  EXPECT_EQ(BlueFlag().carrier, 3) << "the nearer one";
  s = {};
  red.position = {0.5f, 0, 50};
  red2.position = {-0.5f, 0, 50};
  Step();
  EXPECT_EQ(BlueFlag().carrier, 1) << "level: the lower actor";
  // The other toucher never takes it from a teammate, and a dead or seated player never takes one.
  for (int i = 0; i < 10; ++i) Step();
  EXPECT_EQ(BlueFlag().carrier, 1);
  s = {};
  red.alive = false;
  red2.inVehicle = true;
  Step();
  EXPECT_EQ(BlueFlag().status, FlagStatus::Home);
  // Too high above the base is not a touch.
  red.alive = true;
  red.position = {0, 3, 50};
  Step();
  EXPECT_EQ(BlueFlag().status, FlagStatus::Home);
}

TEST_F(Ctf, ACarrierWhoLeavesDropsTheFlagWhereHeWasLastSeen) {
  red.position = {0, 0, 50};
  Step();
  red.position = {7, 0, 12};
  Step();
  CaptureTheFlagRules::Step(s, bases, {blue, red2}, 0.02f);
  EXPECT_EQ(BlueFlag().status, FlagStatus::Dropped);
  EXPECT_EQ(BlueFlag().position, Vector3(7, 0, 12));
}

// A carrier thrown over the edge of the map falls out of the world: the flag goes home at once, since nobody
// could ever touch it down there; anywhere above the floor it lies where the carrier fell.
TEST_F(Ctf, AFlagDroppedOutOfTheWorldGoesHomeAtOnce) {
  bases.floor = -30;
  struct Case {
    float y;
    FlagStatus status;
  } cases[] = {{0, FlagStatus::Dropped},
               {-29.9f, FlagStatus::Dropped},
               {-30.1f, FlagStatus::Home},
               {-5000, FlagStatus::Home}};
  for (const Case& c : cases) {
    s = ModeState{};
    red.position = {0, 0, 50};
    Step();
    ASSERT_EQ(BlueFlag().status, FlagStatus::Carried);
    red.position = {7, c.y, 12};
    Step();
    red.alive = false;
    Step();
    EXPECT_EQ(BlueFlag().status, c.status) << "dead at height " << c.y;
    EXPECT_EQ(BlueFlag().position, c.status == FlagStatus::Home ? bases.base[1] : red.position) << c.y;
    red.alive = true;
    // The carrier's own client reports the death with where it fell: the same rule.
    s = ModeState{};
    red.position = {0, 0, 50};
    Step();
    CaptureTheFlagRules::Drop(s, 1, {7, c.y, 12}, bases);
    EXPECT_EQ(BlueFlag().status, c.status) << "reported at height " << c.y;
    EXPECT_EQ(BlueFlag().carrier, 0);
  }
}

struct Tc : ::testing::Test {
  std::array<ControlZone, CONTROL_POINTS> zones{{{{-20, 0, 0}, 6, 4}, {{0, 0, 0}, 6, 4}, {{20, 0, 0}, 6, 4}}};
  ModeState s;
  std::vector<ModePlayer> players;
  void Run(float seconds) {
    for (int i = 0, n = static_cast<int>(seconds * 50 + 0.5f); i < n; ++i)
      TerritoryControlRules::Step(s, zones, players, 0.02f);
  }
  void At(int actor, Team team, Vector3 p) { players.push_back({actor, team, p}); }
};

TEST_F(Tc, FiveSecondsAloneTakeAPointAndEachExtraPlayerSpeedsItUpToThreeTimes) {
  struct Case {
    int players;
    float seconds;
  };
  for (Case c : {Case{1, 5}, Case{2, 2.5f}, Case{3, 5.0f / 3}, Case{5, 5.0f / 3}}) {
    SCOPED_TRACE(c.players);
    s = {};
    players.clear();
    for (int i = 0; i < c.players; ++i) At(i + 1, Team::Blue, {0.5f * i, 0, 1});
    Run(c.seconds - 0.06f);
    EXPECT_EQ(s.points[1].owner, Team::None);
    EXPECT_EQ(s.points[1].capturing, Team::Blue);
    Run(0.08f);
    EXPECT_EQ(s.points[1].owner, Team::Blue);
    EXPECT_EQ(s.points[0].owner, Team::None);
  }
}

TEST_F(Tc, EnemiesFreezeTheCaptureAndTheDeadDoNotCount) {
  At(1, Team::Red, {-20, 0, 2});
  Run(2);
  float progress = s.points[0].progress;
  EXPECT_NEAR(progress, 0.4f, 1e-3f);
  At(2, Team::Blue, {-22, 0, 0});
  Run(3);
  EXPECT_FLOAT_EQ(s.points[0].progress, progress) << "contested: frozen";
  EXPECT_EQ(s.points[0].owner, Team::None);
  players[1].alive = false;
  Run(3);
  EXPECT_EQ(s.points[0].owner, Team::Red) << "a dead enemy does not hold the zone";
  // Blue alone now undoes nothing of Red's held point until it starts its own capture from zero.
  players[0].position = {50, 0, 0};
  players[1].alive = true;
  Run(2.5f);
  EXPECT_EQ(s.points[0].owner, Team::Red);
  EXPECT_EQ(s.points[0].capturing, Team::Blue);
  // Red comes back: Blue's partial capture runs back first.
  players[0].position = {-20, 0, 0};
  players[1].position = {60, 0, 0};
  Run(2.5f);
  EXPECT_EQ(s.points[0].capturing, Team::None);
  EXPECT_EQ(s.points[0].progress, 0);
}

TEST_F(Tc, EachHeldPointPaysOneEveryTwoSeconds) {
  s.points[0].owner = Team::Red;
  s.points[2].owner = Team::Red;
  s.points[1].owner = Team::Blue;
  Run(1.98f);
  EXPECT_EQ(s.score[0], 0);
  Run(0.02f);
  EXPECT_EQ(s.score[0], 2);
  EXPECT_EQ(s.score[1], 1);
  Run(10);
  EXPECT_EQ(s.score[0], 12);
  EXPECT_EQ(s.score[1], 6);
}

TEST(Rounds, ScoreLimitOrTimeEndsTheRoundAndTheEndScreenLeadsToAFreshOne) {
  RoundLimits limits;
  struct Case {
    GameModeKind mode;
    std::array<int, 2> score;
    float time;
    bool ends;
    Team winner;
  };
  using G = GameModeKind;
  for (Case c : {Case{G::CaptureTheFlag, {2, 1}, 0, false, Team::None},
                 Case{G::CaptureTheFlag, {3, 1}, 0, true, Team::Red},
                 Case{G::CaptureTheFlag, {0, 3}, 0, true, Team::Blue},
                 Case{G::TerritoryControl, {199, 150}, 0, false, Team::None},
                 Case{G::TerritoryControl, {150, 200}, 0, true, Team::Blue},
                 Case{G::TerritoryControl, {0, 0}, 599.9f, false, Team::None},
                 Case{G::TerritoryControl, {10, 10}, 600, true, Team::None},
                 Case{G::CaptureTheFlag, {1, 0}, 600, true, Team::Red}}) {
    ModeState s;
    s.score = c.score;
    s.roundTime = c.time;
    RoundManager::Step(s, c.mode, limits, 0);
    EXPECT_EQ(s.phase == RoundPhase::Ended, c.ends) << c.score[0] << ":" << c.score[1] << " at " << c.time;
    EXPECT_EQ(s.winner, c.winner);
  }
  ModeState s;
  s.score = {3, 1};
  s.teams = {{1, Team::Red}, {2, Team::Blue}};
  s.captures = {{1, 3}};
  s.flags[1].status = FlagStatus::Carried;
  s.points[0].owner = Team::Blue;
  s.eventSerial = 7;
  RoundManager::Step(s, G::CaptureTheFlag, limits, 0.02f);
  ASSERT_EQ(s.phase, RoundPhase::Ended);
  EXPECT_FLOAT_EQ(s.endTime, 10);
  float clock = s.roundTime;
  for (int i = 0; i < 499; ++i) EXPECT_FALSE(RoundManager::Step(s, G::CaptureTheFlag, limits, 0.02f));
  EXPECT_EQ(s.roundTime, clock) << "the clock stands on the end screen";
  EXPECT_TRUE(RoundManager::Step(s, G::CaptureTheFlag, limits, 0.02f));
  EXPECT_EQ(s.round, 2);
  EXPECT_EQ(s.phase, RoundPhase::Playing);
  EXPECT_EQ(s.score, (std::array<int, 2>{0, 0}));
  EXPECT_TRUE(s.captures.empty());
  EXPECT_EQ(s.flags[1].status, FlagStatus::Home);
  EXPECT_EQ(s.points[0].owner, Team::None);
  EXPECT_EQ(s.teams.size(), 2u) << "places in the teams stay";
  EXPECT_EQ(s.eventSerial, 7) << "event numbers go on, so no client shows an old one again";
}

TEST(ModeStateText, RoundTripsAndRefusesWhatItDidNotWrite) {
  ModeState s;
  s.round = 4;
  s.phase = RoundPhase::Ended;
  s.roundTime = 123.456f;
  s.endTime = 7.5f;
  s.winner = Team::Blue;
  s.score = {2, 3};
  s.flags[0] = {FlagStatus::Dropped, 0, {1.5f, -2.25f, 30}, 12.5f};
  s.flags[1] = {FlagStatus::Carried, 5, {0, 0, 0}, 0};
  s.points[2] = {Team::Red, Team::Blue, 0.625f};
  s.teams = {{1, Team::Red}, {5, Team::Blue}};
  s.captures = {{5, 2}};
  s.dead = {{1, 1001}};
  s.eventSerial = 9;
  s.recent = {{ModeEvent::Kind::FlagCaptured, Team::Red, 5, -1, 8},
              {ModeEvent::Kind::PointTaken, Team::Red, 0, 2, 9}};
  std::string text = EncodeModeState(s);
  ModeState back;
  std::string error;
  ASSERT_TRUE(DecodeModeState(text, back, error)) << error << " in " << text;
  EXPECT_EQ(back, s) << text;
  EXPECT_LT(text.size(), 200u);
  ModeState untouched = back;
  for (std::string bad :
       {std::string(""), std::string("x"), text + ",1", text.substr(0, text.size() / 2),
        std::string("1,0,0,0,7,0,0,0;0,0,0,0,0,0,0,0,0,0,0,0;0,0,0,0,0,0,0,0,0;;;;0"),
        std::string("1,0,nan,0,0,0,0,0;0,0,0,0,0,0,0,0,0,0,0,0;0,0,0,0,0,0,0,0,0;;;;0"),
        std::string("1,0,0,0,0,0,0,0;0,0,0,0,0,0,0,0,0,0,0,0;0,0,0,0,0,0,0,0,0;1,1,1,2;;;0")}) {
    EXPECT_FALSE(DecodeModeState(bad, back, error)) << bad;
    EXPECT_EQ(back, untouched) << "a refused text changes nothing";
  }
  EXPECT_TRUE(DecodeModeState(EncodeModeState(ModeState{}), back, error)) << error;
}

TEST(ModeEvents, WhatAPlayerIsToldFollowsTheFlagsAndPoints) {
  using K = ModeEvent::Kind;
  ModeState a, b;
  b.flags[1] = {FlagStatus::Carried, 3, {}, 0};
  auto e = DiffModeStates(a, b);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].kind, K::FlagTaken);
  EXPECT_EQ(e[0].team, Team::Blue);
  EXPECT_EQ(e[0].actor, 3);
  ModeState c = b;
  c.flags[1] = {};
  c.score[0] = 1;
  e = DiffModeStates(b, c);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].kind, K::FlagCaptured);
  ModeState d = b;
  d.flags[1] = {FlagStatus::Dropped, 0, {}, 30};
  EXPECT_EQ(DiffModeStates(b, d)[0].kind, K::FlagDropped);
  EXPECT_EQ(DiffModeStates(d, a)[0].kind, K::FlagReturned);
  ModeState p;
  p.points[1].owner = Team::Red;
  e = DiffModeStates(a, p);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].kind, K::PointTaken);
  EXPECT_EQ(e[0].point, 1);
  EXPECT_TRUE(DiffModeStates(a, a).empty());
}

}  // namespace
}  // namespace fray
