// A copy that asks for a fraction of a view's records, through a real server that thins them: it still sees
// every change of the view within a bounded time, whether the view turns while it stands, starts moving or
// stops, and its records keep finding their bases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "harness/cluster.h"
#include "net_content.h"
#include "platform/core/entity.h"
#include "platform/net/network_view.h"

namespace fray::net {
namespace {

struct ThinnedRun {
  // Worst seconds from the owner's change to the copy showing it.
  double turn = 0, start = 0, stop = 0;
  int turns = 0, starts = 0, stops = 0;
  NetworkClient::StreamReceipts receipts;
};

// Client 1 owns a walker that stands, turns on the spot, stands, walks 0.6 s and stands again, in cycles
// that drift against the record numbering; client 2 asks for every `every`-th of its records over `link`,
// client 0 for all of them over a clean one.
ThinnedRun RunViewer(LinkConditions link, uint8_t every, uint64_t seed) {
  fray::test::ClusterOptions o;
  o.clients = 3;
  o.contentDir = test::NetContent();
  o.link = {.delay = 0.03};
  o.seed = seed;
  o.server.flushInterval = 0.02;  // as the real server sends
  o.server.streamFlushInterval = 0.05;
  fray::test::Cluster cluster(o);
  cluster.SetLink(2, link);
  for (int i = 0; i < 3; ++i) {
    World::Scope scope(cluster.Client(i));
    cluster.Client(i).LoadSceneNow("Lobby");
  }
  EXPECT_TRUE(cluster.StepUntil([&] { return cluster.Net(0).InLobby() && cluster.Net(2).InLobby(); }));
  {
    World::Scope scope(cluster.Client(0));
    cluster.Net(0).CreateRoom("r", {});
  }
  EXPECT_TRUE(cluster.StepUntil([&] { return cluster.Net(0).InRoom(); }));
  for (int i : {1, 2}) {
    World::Scope scope(cluster.Client(i));
    cluster.Net(i).JoinRoom("r");
  }
  EXPECT_TRUE(cluster.StepUntil([&] { return cluster.Net(1).InRoom() && cluster.Net(2).InRoom(); }));
  for (int i : {0, 2}) {
    uint8_t rate = i == 2 ? every : 1;
    cluster.Net(i).SetStreamInterest([rate](const NetworkView&) { return rate; });
  }
  Entity* walker = nullptr;
  {
    World::Scope scope(cluster.Client(1));
    walker = cluster.Net(1).Instantiate("Walker", {}, Quaternion::Identity());
  }
  EXPECT_NE(walker, nullptr);
  if (!walker) return {};
  const int viewId = walker->GetComponent<NetworkView>()->viewID;
  cluster.Step(1.0);

  // The owner's script: a cycle of 4.33 s (not a whole number of records, so the changes fall on every
  // position of the numbering). Turn at 1.5 s, walk from 3.0 s to 3.6 s at 3 m/s.
  const double CYCLE = 4.33, TURN = 1.5, WALK = 3.0, HALT = 3.6;
  double t0 = cluster.Now();
  float x = 0, yaw = 0;
  // Each change the owner makes, and when; cleared once the copy shows it.
  double turnAt = -1, startAt = -1, stopAt = -1;
  ThinnedRun run;
  auto late = [&](double& at, double& worst) {
    if (at >= 0) worst = std::max(worst, cluster.Now() - at);
    at = cluster.Now();
  };
  double last = 0;
  cluster.script = [&](int client, World&) {
    if (client != 1) return;
    double t = std::fmod(cluster.Now() - t0, CYCLE);
    if (t >= TURN && last < TURN) {
      yaw += 40;
      late(turnAt, run.turn);
    }
    if (t >= WALK && last < WALK) late(startAt, run.start);
    if (t >= HALT && last < HALT) late(stopAt, run.stop);
    if (t >= WALK && t < HALT) x += 3 * o.frame;
    last = t;
    walker->SetPosition(Vector3{x, 0, 0});
    walker->SetRotation(Quaternion::Euler(0, yaw, 0));
  };
  NetworkView* copyView = cluster.Net(2).FindView(viewId);
  EXPECT_NE(copyView, nullptr);
  if (!copyView) return {};
  Entity& copy = copyView->GetEntity();
  float startX = 0;
  for (int frame = 0; frame < static_cast<int>(6 * CYCLE / o.frame) + 1; ++frame) {
    cluster.Step(o.frame);
    double now = cluster.Now();
    if (turnAt >= 0 && Quaternion::Angle(copy.Rotation(), walker->Rotation()) < 1) {
      run.turn = std::max(run.turn, now - turnAt);
      ++run.turns;
      turnAt = -1;
    }
    if (startAt < 0) startX = x;
    if (startAt >= 0 && std::fabs(copy.Position().x - startX) > 0.01f) {
      run.start = std::max(run.start, now - startAt);
      ++run.starts;
      startAt = -1;
    }
    if (stopAt >= 0 && (copy.Position() - walker->Position()).Magnitude() < 0.01f) {
      run.stop = std::max(run.stop, now - stopAt);
      ++run.stops;
      stopAt = -1;
    }
  }
  // A change still waiting at the end counts from when it was made.
  if (turnAt >= 0) run.turn = std::max(run.turn, cluster.Now() - turnAt);
  if (startAt >= 0) run.start = std::max(run.start, cluster.Now() - startAt);
  if (stopAt >= 0) run.stop = std::max(run.stop, cluster.Now() - stopAt);
  run.receipts = cluster.Net(2).Receipts();
  return run;
}

TEST(StreamRates, AThinnedCopySeesAStillViewTurnStartAndStopInBoundedTime) {
  struct Case {
    const char* name;
    LinkConditions link;
    uint8_t every;
    double bound;  // seconds from the owner's change to the copy's
  };
  const Case cases[] = {
      {"every record", {.delay = 0.03}, 1, 0.4},
      {"every fourth", {.delay = 0.03}, 4, 0.6},
      {"every record, 20 % loss", {.delay = 0.03, .loss = 0.2}, 1, 1.0},
      {"every second, 20 % loss", {.delay = 0.03, .loss = 0.2}, 2, 1.0},
      {"every fourth, 20 % loss", {.delay = 0.03, .loss = 0.2}, 4, 1.0},
  };
  for (const Case& c : cases) {
    for (uint64_t seed : {1, 7, 13}) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      ThinnedRun r = RunViewer(c.link, c.every, seed);
      EXPECT_EQ(r.turns, 6);
      EXPECT_EQ(r.starts, 6);
      EXPECT_EQ(r.stops, 6);
      EXPECT_LE(r.turn, c.bound) << "a turn on the spot";
      EXPECT_LE(r.start, c.bound) << "a start";
      EXPECT_LE(r.stop, c.bound) << "a stop";
      // Deltas find bases the copy holds: without loss none waits, and full records come no more often than
      // the codec's refresh brings them (one at the start, one each REFRESH_INTERVAL records).
      const uint64_t refreshes = 1 + static_cast<uint64_t>(30 * 20 / StreamEncoder::REFRESH_INTERVAL);
      if (c.link.loss == 0) {
        EXPECT_EQ(r.receipts.waited, 0u);
        EXPECT_LE(r.receipts.full, refreshes) << r.receipts.decoded << " decoded";
      } else {
        EXPECT_LE(r.receipts.waited, r.receipts.decoded / 10);
        EXPECT_LE(r.receipts.full, r.receipts.decoded / 8) << r.receipts.decoded << " decoded";
      }
    }
  }
}


TEST(StreamRates, AThinnedCopyRunsSmoothlyAndAChangeOfRateNeitherJumpsNorStalls) {
  // The owner runs circles; the viewer asks for every record, then every fourth, then every record again.
  // Its copy waits for the longer gap between records (or it would run out of them and stall or guess),
  // and eases into each new delay, so it never jumps and never stops.
  fray::test::ClusterOptions o;
  o.clients = 2;
  o.contentDir = test::NetContent();
  o.link = {.delay = 0.03, .jitter = 0.01};
  o.server.flushInterval = 0.02;
  o.server.streamFlushInterval = 0.05;
  fray::test::Cluster cluster(o);
  for (int i = 0; i < 2; ++i) {
    World::Scope scope(cluster.Client(i));
    cluster.Client(i).LoadSceneNow("Lobby");
  }
  ASSERT_TRUE(cluster.StepUntil([&] { return cluster.Net(0).InLobby() && cluster.Net(1).InLobby(); }));
  {
    World::Scope scope(cluster.Client(0));
    cluster.Net(0).CreateRoom("r", {});
  }
  ASSERT_TRUE(cluster.StepUntil([&] { return cluster.Net(0).InRoom(); }));
  {
    World::Scope scope(cluster.Client(1));
    cluster.Net(1).JoinRoom("r");
  }
  ASSERT_TRUE(cluster.StepUntil([&] { return cluster.Net(1).InRoom(); }));
  uint8_t every = 1;
  cluster.Net(0).SetStreamInterest([&every](const NetworkView&) { return every; });
  Entity* runner = nullptr;
  {
    World::Scope scope(cluster.Client(1));
    runner = cluster.Net(1).Instantiate("Walker", {}, Quaternion::Identity());
  }
  ASSERT_NE(runner, nullptr);
  const int viewId = runner->GetComponent<NetworkView>()->viewID;
  const float radius = 5, speed = 4;
  cluster.script = [&](int client, World& w) {
    if (client != 1) return;
    float angle = w.Time() * speed / radius;
    runner->SetPosition(Vector3{radius * std::cos(angle), 0, radius * std::sin(angle)});
  };
  cluster.Step(1.0);
  NetworkView* copy = cluster.Net(0).FindView(viewId);
  ASSERT_NE(copy, nullptr);
  struct Phase {
    uint8_t every;
    double seconds;
  };
  for (Phase phase : {Phase{1, 2}, Phase{4, 3}, Phase{1, 3}}) {
    SCOPED_TRACE("every " + std::to_string(phase.every));
    every = phase.every;
    float worstOffPath = 0, longestStep = 0;
    int stalled = 0, frames = 0;
    Vector3 last = copy->GetEntity().Position();
    for (double t = 0; t < phase.seconds; t += o.frame) {
      cluster.Step(o.frame);
      Vector3 p = copy->GetEntity().Position();
      worstOffPath = std::max(worstOffPath, std::fabs(std::hypot(p.x, p.z) - radius));
      float step = (p - last).Magnitude();
      longestStep = std::max(longestStep, step);
      if (step < 0.5f * speed * o.frame) ++stalled;
      last = p;
      ++frames;
    }
    EXPECT_EQ(cluster.Net(0).StreamEvery(viewId), phase.every);
    EXPECT_LT(worstOffPath, 0.05f) << "metres off the circle";
    EXPECT_LT(longestStep, 1.5f * speed * o.frame) << "metres in one frame";
    EXPECT_EQ(stalled, 0) << "frames at under half speed, of " << frames;
  }
}

}  // namespace
}  // namespace fray::net
