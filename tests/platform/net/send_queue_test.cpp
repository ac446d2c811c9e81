// A member that stops reading, against a room server over real ENet on loopback: what waits for it stays
// bounded, it is cut off with a line that names it, and the room goes on as if it had left.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "fake_cluster.h"
#include "platform/net/enet_transport.h"
#include "platform/net/server/metrics.h"
#include "platform/net/server/room_server.h"
#include "server_process.h"

namespace fray::net::test {
namespace {

using Clock = std::chrono::steady_clock;

struct LiveServer {
  std::unique_ptr<EnetTransport> transport;
  std::unique_ptr<RoomServer> server;
  std::vector<std::string> log;
  Clock::time_point start = Clock::now();

  double Now() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

  // Steps the server and polls `reading` until done() holds, calling each() every pass; false after limit s.
  bool RunUntil(const std::vector<TestClient*>& reading, double limit, const std::function<bool()>& done,
                const std::function<void()>& each = {}) {
    double end = Now() + limit;
    while (Now() < end) {
      if (each) each();
      server->Step(Now(), 0.001);
      for (TestClient* c : reading) c->Poll(0);
      if (done()) return true;
    }
    return false;
  }

  bool LogHas(const std::string& part) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
  }
};

size_t RpcsFrom(const TestClient& c, int32_t sender) {
  size_t n = 0;
  for (const auto& m : c.inbox)
    if (auto* r = std::get_if<RpcRelay>(&m); r && r->sender == sender) ++n;
  return n;
}

TEST(SendQueueLimit, AMemberThatStopsReadingIsCutOffAndTheOthersSeeItLeave) {
  constexpr size_t LIMIT = 256 * 1024;
  LiveServer live;
  std::string error;
  live.transport = EnetTransport::Listen(0, 16, error);
  ASSERT_NE(live.transport, nullptr) << error;
  ServerSettings settings;
  settings.appIds = {"fraybox"};
  settings.maxSendQueueBytes = LIMIT;
  live.server = std::make_unique<RoomServer>(*live.transport, settings,
                                             [&](const std::string& l) { live.log.push_back(l); });
  // Connected one after the other, so the server numbers them 1, 2, 3.
  std::vector<std::unique_ptr<TestClient>> clients;
  std::vector<TestClient*> all;
  const char* names[] = {"a", "b", "c"};
  for (const char* name : names) {
    clients.push_back(ConnectTo(live.transport->Port()));
    TestClient* c = clients.back().get();
    all.push_back(c);
    ASSERT_TRUE(
        live.RunUntil(all, 5, [&] { return c->connected && live.server->PeerCount() == all.size(); }));
    c->Send(Hello{PROTOCOL_VERSION, "fraybox", "1.0", "eu", name});
    if (c == all[0])
      c->Send(CreateRoom{"r", 0, true, true, {}, {}, true});
    else
      c->Send(JoinRoom{"r"});
    ASSERT_TRUE(live.RunUntil(all, 5, [&] { return c->Last<JoinedRoom>() != nullptr; })) << name;
  }
  TestClient &a = *all[0], &b = *all[1], &c = *all[2];
  ASSERT_EQ(c.actor, 3);
  // A peer that stops reading altogether: a client of ours would have its keeper read for it a while.
  dynamic_cast<EnetTransport&>(*c.transport).SetStallCover(0);
  std::vector<TestClient*> reading{&a, &b};

  // a and b call each other (and c) 150 times a second with a kilobyte each; c stops servicing its host.
  Rpc call{1, "Chat", static_cast<uint8_t>(RpcTarget::OTHERS), {Value(std::string(1000, 'x'))}};
  double nextCall = live.Now();
  auto load = [&] {
    for (; nextCall < live.Now(); nextCall += 1.0 / 150) {
      a.Send(call);
      b.Send(call);
    }
  };
  size_t worst = 0;
  auto watch = [&] {
    load();
    for (PeerId id = 1; id <= 3; ++id) worst = std::max(worst, live.transport->Backlog(id));
  };
  auto cut = [&] { return a.Last<PlayerLeft>() && b.Last<PlayerLeft>(); };
  // Long before ENet's own time-out (10 s) would end it.
  ASSERT_TRUE(live.RunUntil(reading, 6, cut, watch)) << "worst backlog " << worst;
  EXPECT_EQ(a.Last<PlayerLeft>()->actor, 3);
  EXPECT_EQ(b.Last<PlayerLeft>()->actor, 3);
  // Checked after every reliable send: at most a step's sends over the limit.
  EXPECT_GT(worst, LIMIT / 2);
  EXPECT_LE(worst, LIMIT + 64 * 1024);
  EXPECT_TRUE(live.LogHas("cut off peer 3 (127.0.0.1:"));
  EXPECT_TRUE(live.LogHas(", 'c', actor 3 in 'r'): send queue over 262144 bytes"));
  EXPECT_TRUE(live.LogHas("leave 'r' actor 3 "));
  EXPECT_EQ(live.server->Counters().refused[static_cast<size_t>(RefusedReason::SEND_QUEUE)], 1u);

  // What waited for c is gone, and a and b keep hearing each other.
  size_t fromB = RpcsFrom(a, 2), fromA = RpcsFrom(b, 1);
  ASSERT_TRUE(live.RunUntil(
      reading, 2, [&] { return RpcsFrom(a, 2) > fromB + 50 && RpcsFrom(b, 1) > fromA + 50; }, load));
  EXPECT_LT(live.transport->Backlog(3), 4096u);
  EXPECT_EQ(live.server->RoomCount(), 1u);
}

// A lobby of the whole cluster sends long lists often; one that waits for a slow reader is held back until
// what it has waiting drains, so the reader is not cut off and gets the newest list once it reads again.
TEST(SendQueueLimit, RoomListsWaitForALobbyMemberThatStopsReadingInsteadOfCuttingItOff) {
  constexpr size_t LIMIT = 1 << 20;
  LiveServer live;
  std::string error;
  live.transport = EnetTransport::Listen(0, 16, error);
  ASSERT_NE(live.transport, nullptr) << error;
  auto directory = std::make_shared<FakeCluster>();
  auto remote = [&](uint16_t players) {
    std::vector<ClusterRoom> rooms;
    for (int i = 0; i < 10000; ++i) {
      ClusterRoom r;
      r.lobby = "fraybox\n1.0";
      r.entry = RoomEntry{"room " + std::to_string(i), players, 12, true, {{"Map", std::string("Moon")}}};
      r.address = "10.1.2.3:29801";
      rooms.push_back(std::move(r));
    }
    directory->SetRemote({{"fraybox\n1.0", std::move(rooms)}});
  };
  remote(1);
  ServerSettings settings;
  settings.appIds = {"fraybox"};
  settings.maxSendQueueBytes = LIMIT;
  settings.cluster = directory;
  live.server = std::make_unique<RoomServer>(*live.transport, settings,
                                             [&](const std::string& l) { live.log.push_back(l); });
  auto reader = ConnectTo(live.transport->Port());
  std::vector<TestClient*> polled{reader.get()};
  ASSERT_TRUE(live.RunUntil(polled, 5, [&] { return reader->connected; }));
  reader->Send(Hello{PROTOCOL_VERSION, "fraybox", "1.0", "eu", "reader"});
  reader->Send(JoinLobby{});
  auto whole = [&] { return reader->Last<RoomList>() && !reader->Last<RoomList>()->more; };
  ASSERT_TRUE(live.RunUntil(polled, 5, whole));
  // The reader stops while the lobby changes every 0.3 s, each change a list of a few hundred kilobytes.
  size_t worst = 0;
  uint16_t players = 1;
  double nextChange = live.Now();
  auto change = [&] {
    worst = std::max(worst, live.transport->Backlog(1));
    if (live.Now() < nextChange) return;
    nextChange += 0.3;
    remote(++players);
  };
  live.RunUntil(
      {}, 3, [] { return false; }, change);
  EXPECT_FALSE(live.LogHas("cut off")) << "worst backlog " << worst;
  EXPECT_LE(worst, LIMIT / 4 + 512 * 1024);
  EXPECT_EQ(live.server->Counters().refused[static_cast<size_t>(RefusedReason::SEND_QUEUE)], 0u);
  // Reading again, it gets the lobby as it is now.
  ASSERT_TRUE(live.RunUntil(
      polled, 5, [&] { return whole() && reader->Last<RoomList>()->rooms.back().playerCount == players; }))
      << "players " << players;
  EXPECT_FALSE(reader->disconnected);
}

}  // namespace
}  // namespace fray::net::test
