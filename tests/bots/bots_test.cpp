#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "bots/bot_aim.h"
#include "bots/bot_brain.h"
#include "bots/bot_navigation.h"
#include "bots/bot_swarm.h"
#include "frontend/quick_match.h"
#include "hud/gui_manager.h"
#include "hud/score_manager.h"
#include "match/player_properties.h"
#include "platform/core/application.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/net/server/embedded_server.h"
#include "platform/ui/ui.h"

using namespace fray;
using namespace fray::bots;
namespace fs = std::filesystem;

TEST(BotAim, LookAnglesPointTheCameraAtTheTarget) {
  struct Case {
    Vector3 from, to;
    // Degrees. Yaw is measured from +z and grows towards +x; pitch is positive downwards, so from
    // {0,2,0} to {0,0,2} the drop of 2 over a distance of 2 gives 45.
    float yaw, pitch;
  };
  Case cases[] = {
      {{0, 0, 0}, {0, 0, 10}, 0, 0},     // straight ahead
      {{0, 0, 0}, {10, 0, 0}, 90, 0},    // to the right
      {{0, 0, 0}, {-10, 0, 0}, -90, 0},  // to the left
      {{0, 0, 0}, {0, 0, -10}, 180, 0},  // behind
      {{0, 2, 0}, {0, 0, 2}, 0, 45},     // down is positive pitch
      {{1, 0, 1}, {1, 10, 11}, 0, -45},  // up is negative
      {{0, 0, 0}, {10, 0, 10}, 45, 0},
  };
  for (const Case& c : cases) {
    LookAngles a = LookAnglesTo(c.from, c.to);
    // Yaw is compared as an angle and not as a number, because straight behind may come out as 180
    // or as -180 and both are right.
    EXPECT_NEAR(std::abs(AngleDelta(a.yaw, c.yaw)), 0, 1e-3) << c.to.x << "," << c.to.z;
    EXPECT_NEAR(a.pitch, c.pitch, 1e-3);
  }
  // Straight up there is no horizontal direction to take a yaw from; the result only has to be
  // finite, since a NaN would spread into the view angles.
  LookAngles above = LookAnglesTo({0, 0, 0}, {0, 5, 0});
  EXPECT_TRUE(std::isfinite(above.yaw) && std::isfinite(above.pitch));
}

// The result is signed and stays within half a turn: 350 to 10 is +20 across the zero, not -340.
// Inputs may lie outside one turn, so 720 to 0 is no turn at all.
TEST(BotAim, AngleDeltaTakesTheShortWayRound) {
  struct Case {
    float from, to, delta;
  };
  Case cases[] = {{0, 10, 10}, {10, 0, -10}, {350, 10, 20}, {10, 350, -20}, {-170, 170, -20}, {720, 0, 0}};
  for (const Case& c : cases) EXPECT_NEAR(AngleDelta(c.from, c.to), c.delta, 1e-3) << c.from << "->" << c.to;
}

// The delay runs linearly from reactionMin to reactionMax with a draw of 0 to 1. The error scale
// falls in a straight line from 1 to errorFloor over settleTime, which is why half the time gives
// the mean of the two, and then stays at the floor.
TEST(BotAim, ReactionAndErrorAreHumanAndSettle) {
  AimSkill skill;
  EXPECT_FLOAT_EQ(ReactionDelay(skill, 0), skill.reactionMin);
  EXPECT_FLOAT_EQ(ReactionDelay(skill, 1), skill.reactionMax);
  EXPECT_FLOAT_EQ(ReactionDelay(skill, 7), skill.reactionMax) << "out-of-range draws are clamped";
  EXPECT_GE(skill.reactionMin, 0.15f) << "no bot reacts faster than a person";
  EXPECT_FLOAT_EQ(AimErrorScale(skill, 0), 1);
  EXPECT_FLOAT_EQ(AimErrorScale(skill, skill.settleTime / 2), (1 + skill.errorFloor) / 2);
  EXPECT_FLOAT_EQ(AimErrorScale(skill, skill.settleTime * 5), skill.errorFloor);
  EXPECT_GT(skill.errorFloor, 0) << "some error is always left";
}

// The step is error * responsiveness * dt, capped by maxTurnRate * dt and by the error itself. An
// error of 6 gives 6 * 10 / 60 = 1; 170 would give 28.3 and is cut to 300 / 60 = 5.
TEST(BotAim, TurnStepTakesAShareOfTheErrorUpToTheTurnRate) {
  AimSkill skill;
  skill.responsiveness = 10;
  skill.maxTurnRate = 300;
  float dt = 1.0f / 60;
  EXPECT_NEAR(TurnStep(skill, 6, dt), 1.0f, 1e-4) << "a sixth of the error at 60 frames a second";
  EXPECT_NEAR(TurnStep(skill, -6, dt), -1.0f, 1e-4);
  EXPECT_NEAR(TurnStep(skill, 170, dt), 5.0f, 1e-4) << "no faster than 300 degrees per second";
  EXPECT_NEAR(TurnStep(skill, -170, dt), -5.0f, 1e-4);
  // Here 0.5 * 10 * 1 would be 5 degrees, ten times the error, so the limit is the error itself.
  EXPECT_NEAR(TurnStep(skill, 0.5f, 1.0f), 0.5f, 1e-4) << "a long frame never overshoots";
  // Following the steps closes a 90 degree error within a second, without passing the target.
  float angle = 0;
  // The rate cap holds for the first 12 frames, 5 degrees each, until 30 degrees are left. From
  // there every frame removes a sixth of the rest, which leaves far less than a degree after the
  // other 48.
  for (int i = 0; i < 60; ++i) {
    angle += TurnStep(skill, 90 - angle, dt);
    ASSERT_LE(angle, 90.0f);
  }
  EXPECT_NEAR(angle, 90, 1.0);
}

// The arguments are the yaw error and pitch error in degrees, the distance and the target's radius
// in metres. The same angle counts for less up close: 3 degrees pass at 5 m, while half a degree
// fails at 50 m.
TEST(BotAim, OnTargetWithinTheTargetsWidth) {
  EXPECT_TRUE(OnTarget(0, 0, 50, 0.35f));
  EXPECT_TRUE(OnTarget(0.3f, 0.1f, 50, 0.35f));  // 0.28 m off at 50 m
  EXPECT_FALSE(OnTarget(0.5f, 0, 50, 0.35f));    // 0.44 m off
  EXPECT_TRUE(OnTarget(3, 0, 5, 0.35f));         // 0.26 m off at 5 m
  EXPECT_FALSE(OnTarget(0, 5, 5, 0.35f));
  // At 0.2 m the shooter is already inside the 0.35 m radius, so the angle no longer matters.
  EXPECT_TRUE(OnTarget(170, 0, 0.2f, 0.35f)) << "touching it";
}

TEST(BotAim, NearestVisibleIgnoresWhatTheCameraCannotSee) {
  std::vector<Seen> seen = {
      {1, {0, 0, 5}, false}, {2, {0, 0, 20}, true}, {3, {0, 0, 12}, true}, {4, {0, 0, 200}, true}};
  // Point 1 is nearest but hidden and 4 lies beyond the range of 90, so 3 at 12 m wins over 2 at
  // 20 m.
  EXPECT_EQ(NearestVisible({0, 0, 0}, seen, 90), 3);
  EXPECT_EQ(NearestVisible({0, 0, 0}, {{1, {0, 0, 5}, false}}, 90), std::nullopt);
  EXPECT_EQ(NearestVisible({0, 0, 0}, {{4, {0, 0, 200}, true}}, 90), std::nullopt) << "out of range";
}

TEST(BotNavigation, RoutesGoRoundWhatBlocksTheWay) {
  // A square of four points with a wall between 0 and 2 on the diagonal; 3 is too far from everything.
  std::vector<Vector3> points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}, {100, 0, 100}};
  WaypointGraph g;
  // Two points are linked if they are at most 15 apart and the callback sees a clear line. The
  // diagonals measure 14.1, so only the callback keeps 0 and 2 apart, and it tests both orders
  // because either end may be passed first. The point at {100,0,100}, index 4, gets no link.
  g.Build(points, 15, [](Vector3 a, Vector3 b) {
    bool diagonal02 = (a == Vector3(0, 0, 0) && b == Vector3(10, 0, 10)) ||
                      (b == Vector3(0, 0, 0) && a == Vector3(10, 0, 10));
    return !diagonal02;
  });
  EXPECT_EQ(g.Links(0).size(), 2u);
  EXPECT_EQ(g.Links(1).size(), 3u) << "1 sees 0, 2 and 3";
  std::vector<int> route = g.Route(0, 2);
  ASSERT_EQ(route.size(), 3u);
  EXPECT_EQ(route.front(), 0);
  EXPECT_EQ(route.back(), 2);
  // Both ways round are equally long, so the test must not depend on which one the search finds
  // first.
  EXPECT_TRUE(route[1] == 1 || route[1] == 3);
  EXPECT_EQ(g.Route(1, 3), (std::vector<int>{1, 3}));
  EXPECT_EQ(g.Route(2, 2), (std::vector<int>{2}));
  EXPECT_TRUE(g.Route(0, 4).empty()) << "an island is not reachable";
  // Index 9 does not exist; the answer is an empty route, the same as for an unreachable point.
  EXPECT_TRUE(g.Route(0, 9).empty());
  EXPECT_EQ(g.Nearest({9, 0, 1}), 1);
  // The filter leaves only the points at x = 0. Of these, 0 is about 9.1 away and 3 about 12.7, so
  // the closer point 1 gives way to 0.
  EXPECT_EQ(g.Nearest({9, 0, 1}, [](Vector3, Vector3 w) { return w.x == 0; }), 0);
}

TEST(BotReport, ListsEveryBotWithItsFigures) {
  std::vector<BotStats> stats(2);
  stats[0] = {"Bot1", 3, 1, 40, 12, 2, 0, "Quick SkiFi_City", 1, "", 0};
  stats[1] = {"Bot \"2\"", 0, 4, 7, 0, 0, 1, "", 0, "", 0};
  auto j = nlohmann::json::parse(BotReportJson(stats));
  ASSERT_TRUE(j["bots"].is_array());
  ASSERT_EQ(j["bots"].size(), 2u);
  const auto& a = j["bots"][0];
  EXPECT_EQ(a["name"], "Bot1");
  EXPECT_EQ(a["kills"], 3);
  EXPECT_EQ(a["deaths"], 1);
  EXPECT_EQ(a["shots"], 40);
  EXPECT_EQ(a["hits"], 12);
  EXPECT_EQ(a["pickups"], 2);
  EXPECT_EQ(a["errors"], 0);
  EXPECT_EQ(a["room"], "Quick SkiFi_City");
  EXPECT_EQ(a["spawn_deaths"], 1);
  EXPECT_EQ(j["bots"][1]["name"], "Bot \"2\"") << "names are escaped";
  EXPECT_EQ(a.size(), 9u) << "exactly the nine fields";
  EXPECT_EQ(nlohmann::json::parse(BotReportJson({}))["bots"].size(), 0u);

  fs::path file = fs::temp_directory_path() / ("fraybox_bot_report_" + std::to_string(getpid()) + ".json");
  std::string error;
  ASSERT_TRUE(WriteBotReport(file.string(), stats, std::nullopt, error)) << error;
  std::ifstream in(file);
  EXPECT_EQ(nlohmann::json::parse(in), j);
  fs::remove(file);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  EXPECT_FALSE(WriteBotReport("/nonexistent-dir/r.json", stats, std::nullopt, error));
  EXPECT_NE(error.find("/nonexistent-dir/r.json"), std::string::npos) << error;

  // A team match adds each bot's team and captures and the two team scores.
  stats[0].team = "Red";
  stats[0].captures = 2;
  stats[1].team = "Blue";
  auto t = nlohmann::json::parse(BotReportJson(stats, TeamScores{2, 1, 3}));
  EXPECT_EQ(t["bots"][0]["team"], "Red");
  EXPECT_EQ(t["bots"][0]["captures"], 2);
  EXPECT_EQ(t["bots"][1]["team"], "Blue");
  EXPECT_EQ(t["bots"][1]["captures"], 0);
  EXPECT_EQ(t["teams"], nlohmann::json({{"Red", 2}, {"Blue", 1}}));
  EXPECT_EQ(t["rounds"], 3);
  EXPECT_FALSE(j.contains("teams"));
  EXPECT_FALSE(j.contains("rounds"));
}

// A Territory Control run of 240 s went past a round won at 200, and reported only the fresh round's 0 to 0:
// the report adds every round's scores as they stood when it ended.
TEST(BotReport, TeamScoresAddUpOverTheRoundsPlayed) {
  RoundTally tally;
  struct Step {
    int round, red, blue;
  } steps[] = {{1, 0, 0}, {1, 50, 40}, {1, 200, 170}, {1, 200, 170}, {2, 0, 0}, {2, 10, 3}};
  for (const Step& s : steps) tally.See(s.round, s.red, s.blue);
  TeamScores t = tally.Total();
  EXPECT_EQ(t.red, 210);
  EXPECT_EQ(t.blue, 173);
  EXPECT_EQ(t.rounds, 2);
  RoundTally one;
  one.See(4, 2, 1);
  EXPECT_EQ(one.Total().red, 2) << "a run that joins in round 4 counts from there";
  EXPECT_EQ(one.Total().rounds, 1);
}

// A bot's errors are the failures its world reports where they happen, not lines that happen to say
// "error": rewording a log line leaves the report alone, and the figures are final once the bot leaves.
TEST(BotReport, ErrorsAreTheFailuresTheBotsWorldReports) {
  net::EmbeddedServer server;
  net::ServerSettings ss;
  ss.appIds = {"fraybox"};
  std::string error;
  ASSERT_TRUE(server.Start(0, ss, error)) << error;
  BotSwarmOptions o;
  o.count = 1;
  o.server.port = server.Port();
  o.room = "ErrorCount";
  BotSwarm swarm(o);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!swarm.AllPlaying() && std::chrono::steady_clock::now() < deadline) {
    swarm.Frame(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ASSERT_TRUE(swarm.AllPlaying());
  World& w = swarm.BotWorld(0);
  ASSERT_EQ(swarm.Stats()[0].errors, 0) << (swarm.ErrorLines(0).empty() ? "" : swarm.ErrorLines(0)[0]);
  {
    World::Scope scope(w);
    LogLine("Quick match: cannot join \"X\": an error, it failed, it was refused");
    EXPECT_EQ(swarm.Stats()[0].errors, 0) << "the wording of a line does not make it a failure";
    EXPECT_EQ(w.System<net::NetworkClient>().Instantiate("NoSuchTemplate", Vector3(), Quaternion(), 0),
              nullptr);
  }
  EXPECT_EQ(swarm.Stats()[0].errors, 1) << "a template the content lacks";
  ASSERT_EQ(swarm.ErrorLines(0).size(), 1u);
  EXPECT_NE(swarm.ErrorLines(0)[0].find("NoSuchTemplate"), std::string::npos) << swarm.ErrorLines(0)[0];
  swarm.Stop();
  {
    World::Scope scope(w);
    LogError("after leaving");
  }
  EXPECT_EQ(swarm.Stats()[0].errors, 1) << "the figures of a bot that left are final";
  EXPECT_EQ(w.GetLog().Errors(), 2) << "the log still counts";
  server.Stop();
}

// Four bots against the room server over UDP play a short match in one room; afterwards every client's
// scoreboard holds the same kills and deaths, and those are the bots' own report figures.
TEST(BotMatch, AShortMatchEndsWithOneScoreboardOnEveryClientAndInTheReports) {
  net::EmbeddedServer server;
  net::ServerSettings ss;
  ss.appIds = {"fraybox"};
  std::string error;
  ASSERT_TRUE(server.Start(0, ss, error)) << error;
  BotSwarmOptions o;
  o.count = 4;
  o.server.port = server.Port();
  o.room = "BotTest";
  o.seed = 5;
  BotSwarm swarm(o);
  const float dt = 1.0f / 60;
  // Frames are stepped faster than real time; the server's thread and the sockets get a moment each frame.
  auto frame = [&] {
    swarm.Frame(dt);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!swarm.AllPlaying() && std::chrono::steady_clock::now() < deadline) frame();
  ASSERT_TRUE(swarm.AllPlaying()) << "every bot has a character";
  // They play until someone is killed (a death by one's own grenade is no kill), at most a minute: the
  // figures to compare need a kill, not a set length of play.
  auto killed = [&] {
    for (const BotStats& st : swarm.Stats())
      if (st.kills > 0) return true;
    return false;
  };
  for (int i = 0; i < 60 * 60 && !killed(); ++i) frame();

  // The bots put their hands down; what is in flight lands, the properties settle.
  swarm.HandsDown();
  for (int i = 0; i < 60 * 5 && (i < 60 * 2 || !swarm.ScoreboardsAgree()); ++i) frame();
  ASSERT_TRUE(swarm.ScoreboardsAgree()) << "every client shows the same kills and deaths";

  auto board = swarm.Scoreboard(0);
  ASSERT_EQ(board.size(), 4u);
  int kills = 0, deaths = 0, shots = 0;
  for (const BotStats& s : swarm.Stats()) {
    ASSERT_TRUE(board.count(s.name)) << s.name;
    EXPECT_EQ(board[s.name].first, s.kills) << s.name;
    EXPECT_EQ(board[s.name].second, s.deaths) << s.name;
    std::string problems;
    for (int b = 0; b < swarm.Size(); ++b)
      if (swarm.BotWorld(b).Name() == s.name)
        for (const std::string& line : swarm.ErrorLines(b)) problems += line + "\n";
    EXPECT_EQ(s.errors, 0) << s.name << ":\n" << problems;
    EXPECT_LE(s.hits, 3 * s.shots) << s.name << ": at most three pellets a shot";
    kills += s.kills;
    deaths += s.deaths;
    shots += s.shots;
  }
  std::printf("four bots: %d kills, %d deaths, %d shots\n", kills, deaths, shots);
  EXPECT_GT(shots, 0) << "the bots fired";
  EXPECT_GT(kills, 0) << "someone was killed";
  EXPECT_GE(deaths, kills) << "every kill is someone's death";

  // The scoreboard panel a player opens with Tab lists the same figures.
  World& w = swarm.BotWorld(2);
  {
    World::Scope scope(w);
    ScoreManager* score = w.GetInstance<ScoreManager>();
    ASSERT_NE(score, nullptr);
    score->GetScorePlayers();
    std::map<std::string, std::pair<int, int>> shown;
    for (auto& row : score->players_button_list) {
      auto texts = row->GetComponentsInChildren<Text>(true);
      ASSERT_GE(texts.size(), 3u);
      shown[texts[0]->text] = {std::stoi(texts[1]->text), std::stoi(texts[2]->text)};
    }
    EXPECT_EQ(shown, board);
  }
  swarm.Stop();
  for (int i = 0; i < 5; ++i) frame();
  server.Stop();
}

// A player's client that asked for bots runs them beside itself: they join its room and play, and they go
// when the player leaves.
TEST(BotHost, BotsJoinThePlayersRoomAndLeaveWithThePlayer) {
  net::EmbeddedServer server;
  net::ServerSettings ss;
  ss.appIds = {"fraybox"};
  std::string error;
  ASSERT_TRUE(server.Start(0, ss, error)) << error;
  net::ConnectionSettings settings;
  settings.port = server.Port();
  WorldSettings ws;
  ws.name = "player";
  World player(ws);
  BotHost host;
  const float dt = 1.0f / 60;
  auto frame = [&] {
    {
      // The scope ends before the host runs, because the host steps the bots' worlds, which are
      // separate from the player's.
      World::Scope scope(player);
      player.Frame(dt);
    }
    host.AfterFrame(player, settings, dt);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  };
  auto until = [&](const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) frame();
    // The condition is asked once more, so that a wait which succeeds in its last frame is not
    // reported as a timeout.
    return done();
  };
  auto& client = player.System<net::NetworkClient>();
  {
    World::Scope scope(player);
    client.SetNickname("Host");
    ASSERT_TRUE(client.Connect(settings, Application::Version()));
    player.CreateEntity("QuickMatch").AddComponent<QuickMatch>().roomName = "Hosted";
  }
  ASSERT_TRUE(until([&] { return client.InRoom(); }));
  // The request is left in the player's world; the host picks it up after a frame and sets its
  // count back to 0, so that it is not served twice.
  player.State<BotFillRequest>() = {"Hosted", 2};
  ASSERT_TRUE(until([&] { return host.Swarm() && host.Swarm()->AllPlaying(); }));
  EXPECT_EQ(player.State<BotFillRequest>().count, 0) << "the request was taken";
  // The player and two bots, as the player's own client counts them.
  ASSERT_TRUE(until([&] { return client.Players().size() == 3; }));
  for (int b = 0; b < 2; ++b)
    EXPECT_EQ(host.Swarm()->BotWorld(b).System<net::NetworkClient>().RoomName(), "Hosted");
  {
    World::Scope scope(player);
    client.LeaveRoom();
  }
  // Nobody tells the host to stop: it notices that the player has left the room and drops the
  // swarm by itself.
  ASSERT_TRUE(until([&] { return host.Swarm() == nullptr; }));
  EXPECT_TRUE(player.GetLog().Contains("Bots: leaving \"Hosted\""));
  server.Stop();
}
