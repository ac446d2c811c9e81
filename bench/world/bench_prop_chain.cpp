// A chain explosion of 20 gas tanks among 12 players in one room: the frame cost of the owner's client (the
// master client, which starts every fuse) and of another client (which runs each blast on its own copies),
// before the chain and over the 3 s it burns. Three runs; the figures are their medians.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frontend/quick_match.h"
#include "game/game_components.h"
#include "harness/cluster.h"
#include "match/game_manager.h"
#include "platform/core/component_registry.h"
#include "platform/physics/collider.h"
#include "platform/platform_components.h"
#include "world/prop.h"

using namespace fray;

namespace {

constexpr int PLAYERS = 12;
constexpr int PROPS = 20;

// Figures of one run, in milliseconds per frame. Index 0 is client 0, which owns the tanks, and
// index 1 is client 1.
struct Run {
  double quietMedian[2] = {};  // owner, other client
  double chainMax[2] = {};
  double chainMedian[2] = {};
  int blasts = 0;
};

// Sorts its own copy, so the caller's frames keep their order. An even count gives the upper of
// the two middle values: 1, 2, 3, 4 gives 3. An empty list gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

Run Once() {
  test::ClusterOptions o;
  o.clients = PLAYERS;
  o.contentDir = FRAY_CONTENT_DIR;
  test::Cluster cluster(o);
  for (int i = 0; i < PLAYERS; ++i) {
    cluster.Net(i).SetNickname("P" + std::to_string(i));
    World::Scope scope(cluster.Client(i));
    auto& q = cluster.Client(i).CreateEntity("QuickMatch").AddComponent<QuickMatch>();
    q.roomName = "Bench";
    q.create = i == 0;
    // The room has to exist before the other eleven ask for it by name, as they do not create one.
    if (i == 0) cluster.StepUntil([&] { return cluster.Net(0).InRoom(); });
  }
  // True once every client has its own player and also sees all twelve, so the later frames carry
  // the full load on each side.
  auto everyone = [&] {
    for (int i = 0; i < PLAYERS; ++i) {
      auto* gm = cluster.Client(i).GetInstance<GameManager>();
      if (!gm || !gm->player || cluster.Client(i).FindAllWithTag("Player").size() < PLAYERS) return false;
    }
    return true;
  };
  if (!cluster.StepUntil(everyone, 30)) {
    std::fprintf(stderr, "the room did not fill\n");
    std::exit(1);
  }
  // The tanks in a 4 x 5 block on the plaza street, the players in a ring around them within the blast.
  std::vector<int> views;
  {
    World::Scope scope(cluster.Client(0));
    for (int k = 0; k < PROPS; ++k) {
      // The block spans x -10 to -4 and z -24 to -19.5, so its middle is (-7, -21.75), the centre
      // of the ring below. Tank 7 stands at x = -7, z = -22.5.
      Vector3 at(-10 + 1.5f * static_cast<float>(k % 5), 0.8f, -24 + 1.5f * static_cast<float>(k / 5));
      Entity* e = cluster.Net(0).Instantiate("Prop_GasTank", at, Quaternion::Identity(), 0, {}, true);
      // Ids are kept instead of pointers because the tanks are expected to be gone when they are
      // counted.
      views.push_back(e->GetComponent<net::NetworkView>()->ViewId());
    }
  }
  for (int i = 0; i < PLAYERS; ++i) {
    World::Scope scope(cluster.Client(i));
    Entity* me = cluster.Client(i).GetInstance<GameManager>()->player.Get();
    // Players stand 30 degrees apart at radius 6: player 3 has a = 1.5708 and stands at about (-7,
    // -15.75). Each is moved on its own client, and the step after the loop gives the positions
    // time to spread.
    float a = 6.2832f * static_cast<float>(i) / PLAYERS;
    me->SetPosition({-7 + 6 * std::cos(a), 0.1f, -21.75f + 6 * std::sin(a)});
  }
  cluster.Step(2);

  std::vector<double> frame[2];
  std::chrono::steady_clock::time_point started[2];
  constexpr int WATCHED[2] = {0, 1};
  // One clock reading at client 1 both ends client 0's frame and starts client 1's. This relies on
  // the clients being stepped in ascending order, and on there being at least three of them, as
  // client 2 ends client 1's frame.
  cluster.script = [&](int client, World&) {
    auto now = std::chrono::steady_clock::now();
    for (int s = 0; s < 2; ++s) {
      if (client == WATCHED[s]) started[s] = now;
      // Client i's frame ends where the next client's begins.
      if (client == WATCHED[s] + 1)
        frame[s].push_back(std::chrono::duration<double, std::milli>(now - started[s]).count());
    }
  };
  cluster.Step(1);
  Run r;
  for (int s = 0; s < 2; ++s) {
    r.quietMedian[s] = Median(frame[s]);
    // Drops the quiet frames, so the chain's median and maximum cover only what follows the first
    // blast.
    frame[s].clear();
  }
  {
    World::Scope scope(cluster.Client(0));
    // The only damage given directly; the other tanks have to be set off by the chain.
    cluster.Net(0).FindView(views[0])->GetComponent<Prop>()->TakeDamageProp();
  }
  cluster.Step(3);
  for (int s = 0; s < 2; ++s) {
    r.chainMax[s] = *std::max_element(frame[s].begin(), frame[s].end());
    r.chainMedian[s] = Median(frame[s]);
  }
  // Adds 1 for each tank whose view client 0 can no longer find.
  for (int v : views) r.blasts += cluster.Net(0).FindView(v) == nullptr;
  // The script refers to frame and started, which are destroyed before the cluster because they
  // were declared after it.
  cluster.script = nullptr;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterPlatformComponents();
  RegisterGameComponents();
  // A count below 1 or an argument that is not a number, which atoi reads as 0, still gives one
  // run.
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<Run> all;
  for (int i = 0; i < runs; ++i) all.push_back(Once());
  // Takes one figure from every run and returns the median across runs. The printed worst frame is
  // therefore a median of worsts: 5, 9 and 6 ms give 6.
  auto med = [&](auto pick) {
    std::vector<double> v;
    for (const Run& r : all) v.push_back(pick(r));
    return Median(v);
  };
  std::printf(
      "chain explosion: %d gas tanks among %d players on SkiFi_City, frames of 0.02 s, median of %d runs\n",
      PROPS, PLAYERS, runs);
  const char* who[2] = {"owner (master client)", "other client"};
  for (int s = 0; s < 2; ++s)
    std::printf("%-22s quiet frame %.3f ms | chain: median %.3f ms, worst frame %.3f ms\n", who[s],
                med([s](const Run& r) { return r.quietMedian[s]; }),
                med([s](const Run& r) { return r.chainMedian[s]; }),
                med([s](const Run& r) { return r.chainMax[s]; }));
  std::printf("tanks gone after the chain: %.0f of %d\n", med([](const Run& r) { return double(r.blasts); }),
              PROPS);
  std::printf("chain explosion worst step: %.3f ms\n",
              std::max(med([](const Run& r) { return r.chainMax[0]; }),
                       med([](const Run& r) { return r.chainMax[1]; })));
  return 0;
}
