// bench_bots [BOTS] [PROPS] [VEHICLES]: BOTS headless bot clients (12 by default) in one room of the city map
// with PROPS props (100) and VEHICLES parked vehicles (5: cars, a helicopter, a plane) spawned by the master
// client, each client its own world and UDP connection to an embedded room
// server. Prints the CPU time of one client's frame (thread CPU clock around World::Frame, averaged over
// every client and frame of a run) for three runs and their median as "client frame cost: X ms".
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bots/bot_swarm.h"
#include "game/game_components.h"
#include "match/game_manager.h"
#include "platform/core/component_registry.h"
#include "platform/core/world.h"
#include "platform/net/server/embedded_server.h"
#include "platform/platform_components.h"
#include "vehicles/vehicle_seat.h"
#include "world/prop.h"

using namespace fray;

namespace {

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  int bots = argc > 1 ? std::atoi(argv[1]) : 12;
  int props = argc > 2 ? std::atoi(argv[2]) : 100;
  int vehicles = argc > 3 ? std::atoi(argv[3]) : 5;
  if (bots < 1 || props < 0 || vehicles < 0) {
    std::fprintf(stderr, "usage: bench_bots [BOTS >= 1] [PROPS >= 0] [VEHICLES >= 0]\n");
    return 2;
  }
  RegisterPlatformComponents();
  RegisterGameComponents();
  net::EmbeddedServer server;
  net::ServerSettings ss;
  ss.appIds = {"fraybox"};
  std::string error;
  if (!server.Start(0, ss, error)) {
    std::fprintf(stderr, "bench_bots: %s\n", error.c_str());
    return 1;
  }
  BotSwarmOptions o;
  o.count = bots;
  o.server.port = server.Port();
  o.room = "Bench";
  o.seed = 11;
  BotSwarm swarm(o);
  const float dt = 1.0f / 60;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!swarm.AllPlaying() && std::chrono::steady_clock::now() < deadline) {
    swarm.Frame(dt);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!swarm.AllPlaying()) {
    std::fprintf(stderr, "bench_bots: not every bot got a character within 60 s\n");
    return 1;
  }
  // The master client spawns the props, as the spawn menu has it do: plain props on a grid round the plaza.
  const char* kinds[] = {"Prop_Crate", "Prop_Ball", "Prop_Cone", "Prop_Wall"};
  for (int b = 0; b < swarm.Size(); ++b) {
    World& w = swarm.BotWorld(b);
    if (!w.System<net::NetworkClient>().IsMasterClient()) continue;
    World::Scope scope(w);
    GameManager* gm = w.GetInstance<GameManager>();
    for (int i = 0; gm && i < props; ++i) {
      Vector3 at(-18 + 4.0f * (i % 10), 1.5f, -18 + 4.0f * (i / 10 % 10));
      gm->SpawnObjectMaster(kinds[i % 4], at);
    }
    // Parked along the south ring street, where the bots' routes pass them.
    const char* rides[] = {"Car_Buggy", "Car_Truck", "Heli_Scout", "Plane_Glider", "Car_Buggy"};
    for (int i = 0; gm && i < vehicles; ++i)
      gm->SpawnObjectMaster(rides[i % 5], Vector3(-40 + 16.0f * i, 0.5f, -58.25f));
  }
  for (int i = 0; i < 180; ++i) swarm.Frame(dt);
  int seen = static_cast<int>(swarm.BotWorld(0).FindObjectsOfType<Prop>().size());
  int seenVehicles = static_cast<int>(swarm.BotWorld(0).FindObjectsOfType<VehicleSeat>().size());
  std::printf("bench_bots: %d bots in one room, %d props and %d vehicles seen by the first client\n", bots,
              seen, seenVehicles);

  std::vector<double> runs;
  for (int run = 0; run < 3; ++run) {
    double total = 0;
    int frames = 0;
    std::vector<double> costs;
    for (int f = 0; f < 600; ++f)
      for (int b = 0; b < swarm.Size(); ++b) {
        World& w = swarm.BotWorld(b);
        World::Scope scope(w);
        double t0 = ThreadCpuMs();
        w.Frame(dt);
        double c = ThreadCpuMs() - t0;
        costs.push_back(c);
        total += c;
        ++frames;
      }
    std::sort(costs.begin(), costs.end());
    double mean = total / frames;
    std::printf("run %d: %d client frames, mean %.3f ms, median %.3f ms, p95 %.3f ms\n", run + 1, frames,
                mean, costs[costs.size() / 2], costs[costs.size() * 95 / 100]);
    runs.push_back(mean);
  }
  std::sort(runs.begin(), runs.end());
  std::vector<BotStats> stats = swarm.Stats();
  int kills = 0, shots = 0;
  for (const BotStats& s : stats) {
    kills += s.kills;
    shots += s.shots;
  }
  std::printf("the bots fired %d shots and made %d kills meanwhile\n", shots, kills);
  std::printf("client frame cost: %.3f ms\n", runs[1]);
  swarm.Stop();
  server.Stop();
  return 0;
}
