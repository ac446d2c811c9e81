#include "app/bots_app.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "app/networking.h"
#include "bots/bot_swarm.h"
#include "platform/core/stop_signal.h"
#include "platform/core/world.h"
#include "platform/net/server/embedded_server.h"

namespace fray {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int RunBots(const LaunchOptions& o) {
  WorldSettings ws;
  ws.name = "bots";
  ws.logToStderr = true;
  World world(ws);
  World::Scope scope(world);
  std::string map = o.quickMatch.empty() ? "SkiFi_City" : o.quickMatch;
  if (!world.GetResources().Exists("scenes/" + map + ".json")) {
    std::fprintf(stderr, "fraybox: --quick-match: no map named \"%s\"\n", map.c_str());
    return 2;
  }
  net::ConnectionSettings settings = LoadConnectionSettings(world, o.server);
  net::EmbeddedServer hosted;
  if (o.server.empty() && (settings.host == "127.0.0.1" || settings.host == "localhost")) {
    net::ServerSettings ss;
    ss.appIds = {settings.appId};
    std::string taken;
    if (hosted.Start(settings.port, ss, taken))
      world.GetLog().Write("Hosting the room server on port " + std::to_string(hosted.Port()));
  }

  BotSwarmOptions bo;
  bo.count = o.bots;
  bo.server = settings;
  bo.room = o.room;
  bo.map = map;
  bo.gameMode = o.mode;
  std::random_device device;
  bo.seed = device();
  // Kills are credited by nickname, so bots of several processes in one room need names of their own.
  bo.namePrefix = "Bot" + std::to_string(100 + bo.seed % 900) + "-";
  bo.echoLog = true;
  world.GetLog().Write("Bots: " + std::to_string(o.bots) + " bots to " + settings.host + ":" +
                       std::to_string(settings.port) +
                       (o.room.empty() ? " on " + map : " in \"" + o.room + "\""));
  InstallStopSignals();

  BotSwarm swarm(bo);
  auto start = Clock::now();
  auto last = start;
  bool announced = false;
  while (!StopRequested()) {
    auto now = Clock::now();
    float dt = std::chrono::duration<float>(now - last).count();
    last = now;
    swarm.Frame(dt);
    if (!announced && swarm.AllPlaying()) {
      announced = true;
      world.GetLog().Write("Bots: all " + std::to_string(o.bots) + " are playing");
    }
    if (o.duration > 0 && now - start >= std::chrono::seconds(o.duration)) break;
    auto spent = Clock::now() - now;
    auto budget =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(BOT_FRAME_SECONDS));
    if (spent < budget) std::this_thread::sleep_for(budget - spent);
  }
  // Hands down; the last shots and score changes reach everyone before the figures are read.
  swarm.HandsDown();
  for (auto settle = Clock::now(); Clock::now() - settle < std::chrono::seconds(2);) {
    swarm.Frame(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::microseconds(16667));
  }
  bool agree = swarm.ScoreboardsAgree();
  std::vector<BotStats> stats = swarm.Stats();
  std::vector<std::string> missing = announced ? std::vector<std::string>{} : swarm.NotPlaying();
  std::optional<TeamScores> teams = swarm.Teams();
  swarm.Stop();
  int exitCode = 0;
  int kills = 0, deaths = 0;
  for (const BotStats& s : stats) {
    kills += s.kills;
    deaths += s.deaths;
  }
  std::printf("scoreboard: %d kills, %d deaths; %s\n", kills, deaths,
              agree ? "the same on every bot's client" : "the bots' clients disagree");
  if (!agree) exitCode = 1;
  for (const BotStats& s : stats)
    std::printf(
        "%s: %d kills, %d deaths (%d within %.0f s of spawning), %d shots, %d hits, %d pickups, %d errors, "
        "room \"%s\"%s\n",
        s.name.c_str(), s.kills, s.deaths, s.spawn_deaths, static_cast<double>(SPAWN_DEATH_SECONDS), s.shots,
        s.hits, s.pickups, s.errors, s.room.c_str(),
        teams ? (", " + s.team + ", " + std::to_string(s.captures) + " captures").c_str() : "");
  if (teams) std::printf("teams: Red %d, Blue %d over %d rounds\n", teams->red, teams->blue, teams->rounds);
  if (!o.report.empty()) {
    std::string error;
    if (!WriteBotReport(o.report, stats, teams, error)) {
      std::fprintf(stderr, "fraybox: %s\n", error.c_str());
      exitCode = 1;
    }
  }
  if (!announced) {
    std::fprintf(stderr, "fraybox: not every bot got into the match\n");
    for (const std::string& line : missing) {
      std::fprintf(stderr, "fraybox: %s\n", line.c_str());
      world.GetLog().Write("Bots: " + line);
    }
    exitCode = 1;
  }
  // The leave and disconnect messages go out before the hosted server stops.
  for (int i = 0; i < 10; ++i) {
    swarm.Frame(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  hosted.Stop();
  return exitCode;
}

}  // namespace fray
