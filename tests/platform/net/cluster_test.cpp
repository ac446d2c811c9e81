// Several fraybox-server processes behind one lobby on Redis: the cluster's room list, names claimed across
// servers, joins sent on to the room's server, servers dying and Redis going away and coming back.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <httplib.h>

#include "cluster_process.h"
#include "net_content.h"
#include "platform/core/world.h"
#include "platform/net/enet_transport.h"
#include "platform/net/network_client.h"
#include "test_client.h"

namespace fray::net::test {
namespace {

using Clock = std::chrono::steady_clock;

bool UnderCi() {
  const char* ci = std::getenv("CI");
  if (!ci) return false;
  std::string v = ci;
  return !(v.empty() || v == "0" || v == "false" || v == "False" || v == "FALSE");
}

// Under CI a missing redis-server fails: scripts/deps installs it.
#define REQUIRE_REDIS()                                                              \
  do {                                                                               \
    if (!HaveRedis()) {                                                              \
      if (UnderCi()) FAIL() << "redis-server is missing (scripts/deps installs it)"; \
      GTEST_SKIP() << "redis-server is not installed";                               \
    }                                                                                \
  } while (0)

// Every test its own lobby, so tests sharing the script's Redis never see each other's rooms.
std::string UniqueVersion() {
  // The process id keeps two runs of the same test apart when they share one Redis.
  return std::string("cluster-") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
         std::to_string(getpid());
}

// Starts real server processes and connects bare protocol clients to them. Servers and clients run
// in real time, so tests wait with PollUntil, which also empties the servers' output pipes. The
// servers are killed when the fixture is destroyed.
class ClusterTest : public ::testing::Test {
 protected:
  void StartServers(int n, const std::string& redis, std::vector<std::string> extra = {}) {
    for (int i = 0; i < n; ++i) {
      auto s = std::make_unique<ServerProc>();
      std::vector<std::string> args{"--redis", redis, "--redis-ttl", "2", "--flush-ms", "5"};
      args.insert(args.end(), extra.begin(), extra.end());
      ASSERT_TRUE(s->Start(args)) << s->Output();
      // Start has already read up to the listening line; this waits for the later one, so every
      // server has reached Redis before a test uses it.
      ASSERT_TRUE(s->WaitForLine("connected as server")) << s->Output();
      servers.push_back(std::move(s));
    }
  }

  void DrainServers() {
    for (auto& s : servers)
      if (s->Running()) s->Drain();
  }

  // Gives back a client that is already in the lobby of this test's version, on the server of that
  // index. A timeout of 0 leaves the transport's own setting alone.
  std::unique_ptr<TestClient> Protocol(int server, double timeout = 0) {
    std::string error;
    auto t = EnetTransport::Connect("127.0.0.1", servers[server]->port, error);
    EXPECT_NE(t, nullptr) << error;
    if (timeout > 0) t->SetTimeout(timeout);
    auto c = std::make_unique<TestClient>(std::move(t));
    EXPECT_TRUE(PollUntil({c.get()}, [&] { return c->connected; }));
    c->Send(Hello{PROTOCOL_VERSION, "fraybox", version, "eu", "p" + std::to_string(server)});
    c->Send(JoinLobby{});
    EXPECT_TRUE(PollUntil({c.get()}, [&] { return c->Last<JoinedLobby>() != nullptr; }));
    return c;
  }

  // Polls protocol clients in real time until done; false after `seconds`.
  bool PollUntil(const std::vector<TestClient*>& clients, const std::function<bool()>& done,
                 double seconds = 5) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
      // Each client is polled without waiting, so one quiet connection doesn't delay the others. A
      // client left out of the list is not serviced during the wait.
      for (auto* c : clients) c->Poll(0);
      DrainServers();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Looks at the newest list only, so a room that has gone is no longer found; false as well
  // before the first list arrives.
  static bool Lists(const TestClient& c, const std::string& room) {
    const RoomList* list = c.Last<RoomList>();
    if (!list) return false;
    for (const auto& r : list->rooms)
      if (r.name == room) return true;
    return false;
  }

  std::string version = UniqueVersion();
  std::vector<std::unique_ptr<ServerProc>> servers;
};

// Frames client worlds in real time until done; false after `seconds`.
bool FramesUntil(const std::vector<std::unique_ptr<World>>& worlds, const std::function<void()>& drain,
                 const std::function<bool()>& done, double seconds = 10) {
  // The limit is in real seconds, while each round steps the worlds by a fixed 0.01 however long
  // the round took.
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    for (auto& w : worlds) {
      World::Scope scope(*w);
      w->Frame(0.01f);
    }
    drain();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Runs whole client worlds rather than bare protocol clients, to show that being sent to another
// server stays hidden from the game: one connect, one join and no disconnect in each log.
TEST_F(ClusterTest, ThirtyClientsOnThreeServersSeeEveryRoomAndJoinAcrossServersAsOneJoin) {
  REQUIRE_REDIS();
  std::string redis = SharedRedis();
  ASSERT_FALSE(redis.empty());
  StartServers(3, redis);
  WorldSettings settings;
  settings.contentDir = NetContent();
  constexpr int N = 30;
  std::vector<std::unique_ptr<World>> worlds;
  auto net = [&](int i) -> NetworkClient& { return worlds[i]->System<NetworkClient>(); };
  for (int i = 0; i < N; ++i) {
    worlds.push_back(std::make_unique<World>(settings));
    World::Scope scope(*worlds.back());
    worlds.back()->LoadSceneNow("Lobby");
    net(i).SetNickname("player" + std::to_string(i));
    ConnectionSettings where;
    where.port = servers[i % 3]->port;
    ASSERT_TRUE(net(i).Connect(where, version));
  }
  auto drain = [&] { DrainServers(); };
  ASSERT_TRUE(FramesUntil(worlds, drain, [&] {
    for (int i = 0; i < N; ++i)
      if (!net(i).InLobby()) return false;
    return true;
  }));
  // One room on each server, created by that server's first client.
  for (int k = 0; k < 3; ++k) {
    RoomOptions o;
    o.maxPlayers = 12;
    o.props = {{"Map", std::string("map" + std::to_string(k))}};
    // Only properties named here are expected in the lobby's entry; the list check below looks for
    // Map in each room.
    o.lobbyKeys = {"Map"};
    World::Scope scope(*worlds[k]);
    net(k).CreateRoom("room" + std::to_string(k), o);
  }
  // Every client's list is the cluster's: the three rooms with their lobby properties, whichever server.
  ASSERT_TRUE(FramesUntil(worlds, drain, [&] {
    // Starts at 3 because clients 0 to 2 are creating the rooms and are leaving the lobby.
    for (int i = 3; i < N; ++i) {
      const auto& list = net(i).RoomList();
      if (list.size() != 3) return false;
      // Room k is expected at index k, which also checks that the merged list is in name order
      // whichever server holds the room.
      for (int k = 0; k < 3; ++k) {
        const Value* map = FindProperty(list[k].props, "Map");
        if (list[k].name != "room" + std::to_string(k) || !map ||
            *map != Value(std::string("map" + std::to_string(k))))
          return false;
      }
    }
    return true;
  }));
  // Ten players a room; about half join the room on their own server, the others one on another server.
  auto target = [](int i) { return (i / 3) % 2 ? (i + 1) % 3 : i % 3; };
  // Client 4 is on server 1 and 4 / 3 is odd, so it goes to room (4 + 1) % 3 = 2, on another
  // server. Client 7 is also on server 1, but 7 / 3 = 2 is even, so it stays with room 1. Each
  // group of three clients puts one in every room: nine groups and the creator make ten.
  for (int i = 3; i < N; ++i) {
    World::Scope scope(*worlds[i]);
    net(i).JoinRoom("room" + std::to_string(target(i)));
  }
  ASSERT_TRUE(FramesUntil(worlds, drain,
                          [&] {
                            for (int i = 0; i < N; ++i)
                              if (!net(i).InRoom()) return false;
                            // The creators' player lists are awaited too, since a joiner can be in
                            // its room before the creator has heard of it.
                            for (int k = 0; k < 3; ++k)
                              if (net(k).Players().size() != 10) return false;
                            return true;
                          }))
      << [&] {
           // Built only when the assertion fails, as the streamed message is not evaluated
           // otherwise. It shows the log of each client that is still outside a room.
           std::string why;
           for (int i = 0; i < N; ++i)
             if (!net(i).InRoom()) {
               why += "client " + std::to_string(i) + " not in a room:\n";
               for (const auto& l : worlds[i]->GetLog().Lines()) why += "  " + l + "\n";
             }
           return why;
         }();
  for (int k = 0; k < 3; ++k) {
    std::set<std::string> nicknames;
    for (const NetworkPlayer* p : net(k).Players()) nicknames.insert(p->nickname);
    std::set<std::string> expected{"player" + std::to_string(k)};
    for (int i = 3; i < N; ++i)
      if (target(i) == k) expected.insert("player" + std::to_string(i));
    // Comparing whole sets catches a player who landed in the wrong room, which the count of ten
    // alone would miss.
    EXPECT_EQ(nicknames, expected) << "room" << k;
  }
  for (int i = 0; i < N; ++i) {
    const Log& log = worlds[i]->GetLog();
    EXPECT_EQ(net(i).RoomName(), "room" + std::to_string(i < 3 ? i : target(i))) << i;
    EXPECT_EQ(log.Count("cb connected"), 1) << i;
    EXPECT_EQ(log.Count("cb joined room"), 1) << i;
    EXPECT_FALSE(log.Contains("cb disconnected")) << i;
    EXPECT_FALSE(log.Contains("failed")) << i;
  }
  // Those were sent on by their own server to the room's, at the address it published.
  EXPECT_NE(servers[0]->Output().find("join 'room1' sent to 127.0.0.1:" + std::to_string(servers[1]->port)),
            std::string::npos);
}

// Races two servers for the same name twenty times. Which one wins is left open; the test asks
// only that each round has one winner and one ordinary refusal.
TEST_F(ClusterTest, TwoServersCreatingOneNameAtOnceGiveItToExactlyOne) {
  REQUIRE_REDIS();
  std::string redis = SharedRedis();
  ASSERT_FALSE(redis.empty());
  StartServers(2, redis);
  auto a = Protocol(0), b = Protocol(1);
  int winsA = 0, winsB = 0;
  for (int round = 0; round < 20; ++round) {
    std::string name = "contested " + std::to_string(round);
    // The clients keep every message received, so a round is judged by how far the counts rise
    // above these, not by whether a message exists.
    size_t joinedA = a->Count<JoinedRoom>(), joinedB = b->Count<JoinedRoom>();
    size_t failedA = a->Count<RoomFailed>(), failedB = b->Count<RoomFailed>();
    CreateRoom create{name, 4, true, true, {}, {}, true};
    a->Send(create);
    b->Send(create);
    // Both requests are flushed before either client is polled, so the two claims are out at
    // nearly the same time.
    a->transport->Flush();
    b->transport->Flush();
    // Waits until both clients have an answer of either kind. Stopping at the first would leave
    // the other's answer to be counted in the next round.
    ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] {
      return a->Count<JoinedRoom>() + a->Count<RoomFailed>() > joinedA + failedA &&
             b->Count<JoinedRoom>() + b->Count<RoomFailed>() > joinedB + failedB;
    }));
    bool aWon = a->Count<JoinedRoom>() > joinedA, bWon = b->Count<JoinedRoom>() > joinedB;
    // Fails both when the two servers create the room and when neither does.
    ASSERT_NE(aWon, bWon) << name;
    TestClient& loser = aWon ? *b : *a;
    EXPECT_EQ(loser.Last<RoomFailed>()->code, static_cast<uint8_t>(RoomError::NAME_TAKEN));
    EXPECT_EQ(loser.Last<RoomFailed>()->message, "a room of that name exists");
    (aWon ? winsA : winsB)++;
    // The room closes with its only player, and its name is free again for the next round.
    TestClient& winner = aWon ? *a : *b;
    winner.Send(LeaveRoom{});
    // A winner leaves once for each win, and the win was counted just above: after a's third win
    // this waits for its third LeftRoom. Going on earlier could have the next creation sent from
    // inside a room.
    ASSERT_TRUE(PollUntil({a.get(), b.get()},
                          [&] { return winner.Count<LeftRoom>() == size_t(aWon ? winsA : winsB); }));
  }
  EXPECT_EQ(winsA + winsB, 20);
  // A name given back can be taken from the other server.
  a->Send(CreateRoom{"contested 0", 4, true, true, {}, {}, true});
  // Client a has joined once for each round it won, so one more join is the new room, even if b's
  // server held this name in the first round.
  ASSERT_TRUE(PollUntil({a.get()}, [&] { return a->Count<JoinedRoom>() == size_t(winsA + 1); }));
}

TEST_F(ClusterTest, AKilledServersRoomsLeaveTheLobbyWithinTheirTimeToLive) {
  REQUIRE_REDIS();
  std::string redis = SharedRedis();
  ASSERT_FALSE(redis.empty());
  StartServers(3, redis);
  // The watcher and the two rooms are on three different servers, so whatever it sees of them has
  // come through Redis.
  auto watcher = Protocol(0);
  // A short transport timeout lets this client notice its dead server soon, within the wait
  // further down.
  auto host = Protocol(2, 1.0);
  auto survivor = Protocol(1);
  host->Send(CreateRoom{"doomed", 4, true, true, {}, {}, true});
  survivor->Send(CreateRoom{"lasting", 4, true, true, {}, {}, true});
  ASSERT_TRUE(PollUntil({watcher.get(), host.get(), survivor.get()},
                        [&] { return Lists(*watcher, "doomed") && Lists(*watcher, "lasting"); }));
  // SIGKILL gives the server no chance to withdraw its rooms or tell its players, so only expiry
  // can clear them.
  servers[2]->Stop(SIGKILL);
  auto killed = Clock::now();
  // Waits up to 8 s, well past the limit checked next, so a slow expiry is reported as a measured
  // time and not just as a failed wait.
  ASSERT_TRUE(PollUntil(
      {watcher.get(), host.get(), survivor.get()}, [&] { return !Lists(*watcher, "doomed"); }, 8));
  // The periods add up to 2 + 0.5 + 0.25 = 2.75 s, which leaves 0.75 s of slack under the limit.
  double took = std::chrono::duration<double>(Clock::now() - killed).count();
  // Time to live 2 s, read every 0.5 s, a room list push at most every 0.25 s.
  EXPECT_LE(took, 3.5);
  // The surviving server's room was published at about the same time and has outlived the same
  // time to live, so it is being renewed.
  EXPECT_TRUE(Lists(*watcher, "lasting"));
  // The dead server's player sees the ordinary disconnect.
  ASSERT_TRUE(PollUntil({host.get()}, [&] { return host->disconnected; }));
  EXPECT_EQ(host->cause, DisconnectCause::TIMED_OUT);
  // Its name is free again once it expired.
  watcher->Send(CreateRoom{"doomed", 4, true, true, {}, {}, true});
  ASSERT_TRUE(PollUntil({watcher.get()}, [&] { return watcher->Last<JoinedRoom>() != nullptr; }));
}

TEST_F(ClusterTest, WithoutRedisRoomsRelayAndNewOnesAreRefusedUntilItIsBackAndEverythingIsRepublished) {
  REQUIRE_REDIS();
  // Uses its own Redis, because stopping the shared one would disturb other tests.
  RedisProc redis;
  ASSERT_TRUE(redis.Start()) << redis.Output();
  StartServers(2, redis.Address());
  auto master = Protocol(0), guest = Protocol(0), other = Protocol(1);
  std::vector<TestClient*> all{master.get(), guest.get(), other.get()};
  master->Send(CreateRoom{"kept", 4, true, true, {}, {}, true});
  ASSERT_TRUE(PollUntil(all, [&] { return master->Last<JoinedRoom>() && Lists(*other, "kept"); }));
  guest->Send(JoinRoom{"kept"});
  ASSERT_TRUE(PollUntil(all, [&] { return guest->Last<JoinedRoom>() != nullptr; }));

  // The servers were given this address when they started, so Redis has to come back on the same
  // port for them to find it.
  uint16_t port = redis.port;
  redis.Stop(SIGTERM);
  // Both servers must have noticed the loss before the checks that follow. PollUntil drains their
  // output, which is what lets Output show the new lines.
  ASSERT_TRUE(PollUntil(all, [&] {
    return servers[0]->Output().find("unreachable") != std::string::npos &&
           servers[1]->Output().find("unreachable") != std::string::npos;
  }));
  // The room on the first server keeps relaying.
  master->Send(Rpc{5, "Ping", static_cast<uint8_t>(RpcTarget::OTHERS), {int32_t{1}}});
  ASSERT_TRUE(PollUntil(all, [&] { return guest->Last<RpcRelay>() != nullptr; }));
  // New rooms are refused, saying why.
  other->Send(CreateRoom{"fresh", 4, true, true, {}, {}, true});
  ASSERT_TRUE(PollUntil(all, [&] { return other->Last<RoomFailed>() != nullptr; }));
  EXPECT_EQ(other->Last<RoomFailed>()->code, static_cast<uint8_t>(RoomError::UNAVAILABLE));
  EXPECT_NE(other->Last<RoomFailed>()->message.find("unreachable"), std::string::npos);

  // Back, empty: the first server publishes its room again, and rooms can be made.
  ASSERT_TRUE(redis.Start(port)) << redis.Output();
  // The new Redis holds nothing, so the room can only be listed here if its own server published
  // it again.
  ASSERT_TRUE(PollUntil(
      all, [&] { return Lists(*other, "kept"); }, 8));
  const RoomList* list = other->Last<RoomList>();
  ASSERT_NE(list, nullptr);
  for (const auto& r : list->rooms)
    if (r.name == "kept") {
      // The master and the guest: the entry published again carries the present player count, not
      // the one from creation.
      EXPECT_EQ(r.playerCount, 2);
    }
  other->Send(CreateRoom{"fresh", 4, true, true, {}, {}, true});
  ASSERT_TRUE(PollUntil(
      all, [&] { return other->Last<JoinedRoom>() != nullptr; }, 5));
  // And the name "kept" is still the first server's.
  auto late = Protocol(1);
  // Uses a new client because the other one is now in a room and still holds a RoomFailed from the
  // outage, which would end the wait at once.
  late->Send(CreateRoom{"kept", 4, true, true, {}, {}, true});
  ASSERT_TRUE(PollUntil({late.get()}, [&] { return late->Last<RoomFailed>() != nullptr; }));
  EXPECT_EQ(late->Last<RoomFailed>()->code, static_cast<uint8_t>(RoomError::NAME_TAKEN));
}

TEST_F(ClusterTest, TheMetricsPageIsServedOnLocalhostWithTheRedisState) {
  REQUIRE_REDIS();
  std::string redis = SharedRedis();
  ASSERT_FALSE(redis.empty());
  StartServers(1, redis, {"--metrics-port", "0"});
  // Its own line: nothing orders it against "connected as server".
  std::string line;
  const std::string lead = "metrics on http://127.0.0.1:";
  ASSERT_TRUE(servers[0]->WaitForAnyLine(lead, &line)) << servers[0]->Output();
  int port = std::stoi(line.substr(line.find(lead) + lead.size()));
  auto a = Protocol(0), b = Protocol(0);
  a->Send(CreateRoom{"counted", 4, true, true, {}, {}, true});
  b->Send(LeaveRoom{});  // refused: not in a room
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return a->Last<JoinedRoom>() != nullptr; }));
  httplib::Client http("127.0.0.1", port);
  std::string page;
  // The page is rebuilt once a second.
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] {
    auto res = http.Get("/metrics");
    if (!res || res->status != 200) return false;
    page = res->body;
    return page.find("\nfraybox_rooms 1\n") != std::string::npos;
  }));
  for (const char* part :
       {"\nfraybox_peers 2\n", "\nfraybox_redis_up 1\n", "\nfraybox_redis_configured 1\n",
        "\nfraybox_cluster_rooms_published 1\n", "fraybox_refused_total{reason=\"operation\"} 1\n",
        "fraybox_flush_latency_seconds_count ", "\nfraybox_bytes_in_total "})
    EXPECT_NE(page.find(part), std::string::npos) << part << " missing from\n" << page;
  // The room's claim and the directory's reads were exchanges with Redis, each one timed.
  size_t trips = page.find("\nfraybox_redis_roundtrip_seconds_count ");
  ASSERT_NE(trips, std::string::npos) << page;
  EXPECT_GT(std::stod(page.substr(trips + std::string("\nfraybox_redis_roundtrip_seconds_count ").size())),
            0);
  // Every metric is the server's own.
  for (size_t nl = 0; (nl = page.find('\n', nl)) != std::string::npos && nl + 1 < page.size(); ++nl) {
    if (page[nl + 1] != '#') {
      EXPECT_EQ(page.compare(nl + 1, 8, "fraybox_"), 0) << page.substr(nl + 1, 40);
    }
  }
}

// Stops the Redis process without closing its connections, which is harder to notice than a
// refused connection, and times messages through a room meanwhile.
TEST_F(ClusterTest, ARedisThatHangsNeverHoldsTheRelay) {
  REQUIRE_REDIS();
  RedisProc redis;
  ASSERT_TRUE(redis.Start()) << redis.Output();
  StartServers(1, redis.Address());
  auto master = Protocol(0), guest = Protocol(0), creator = Protocol(0);
  std::vector<TestClient*> all{master.get(), guest.get(), creator.get()};
  master->Send(CreateRoom{"busy", 4, true, true, {}, {}, true});
  ASSERT_TRUE(PollUntil(all, [&] { return master->Last<JoinedRoom>() != nullptr; }));
  guest->Send(JoinRoom{"busy"});
  ASSERT_TRUE(PollUntil(all, [&] { return guest->Last<JoinedRoom>() != nullptr; }));
  // A stopped Redis still accepts connections and takes commands, and answers none: each waits its time-out.
  kill(redis.pid, SIGSTOP);
  // Sent after the stop, so this claim is still waiting on Redis while the messages below are
  // timed.
  creator->Send(CreateRoom{"waiting", 4, true, true, {}, {}, true});
  double longest = 0;
  for (int i = 0; i < 20; ++i) {
    size_t before = guest->Count<RpcRelay>();
    auto sent = Clock::now();
    master->Send(Rpc{5, "Ping", static_cast<uint8_t>(RpcTarget::OTHERS), {int32_t{i}}});
    ASSERT_TRUE(PollUntil(all, [&] { return guest->Count<RpcRelay>() > before; }));
    // Keeps the worst trip and not the average, because a single stall of the relay is what the
    // test looks for.
    longest = std::max(longest, std::chrono::duration<double>(Clock::now() - sent).count());
    // Twenty pauses of 50 ms spread the trips over at least a second, longer than one half-second
    // command time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Redis waits up to half a second a command on its own thread; the room never did.
  EXPECT_LT(longest, 0.2);
  // The creation got its answer all the same: refused for now, saying why.
  ASSERT_TRUE(PollUntil(all, [&] { return creator->Last<RoomFailed>() || creator->Last<JoinedRoom>(); }));
  ASSERT_NE(creator->Last<RoomFailed>(), nullptr);
  EXPECT_EQ(creator->Last<RoomFailed>()->code, static_cast<uint8_t>(RoomError::UNAVAILABLE));
  kill(redis.pid, SIGCONT);
}

// Needs no running Redis, since the server is expected to exit while reading its arguments. Port 0
// is refused in a Redis address, though it is accepted for the server's own ports, where it means
// any free one.
TEST(ClusterArguments, BadClusterAndMetricsArgumentsAreRefusedWithUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"--redis", "no-port"},
      {"--redis", ":6379"},
      {"--redis", "127.0.0.1:0"},
      {"--public-address", "127.0.0.1:29801"},  // without --redis
      {"--redis", "127.0.0.1:6379", "--public-address", "nowhere"},
      {"--redis", "127.0.0.1:6379", "--redis-ttl", "0"},
      {"--metrics-port", "http"},
      {"--metrics-port", "70000"},
      {"--metrics-address"},
  };
  for (const auto& args : cases) {
    ServerProc server;
    // The output ends without a listening line, so Start returns false as soon as the process
    // exits and doesn't wait the full five seconds.
    EXPECT_FALSE(server.Start(args));
    // Signal 0 delivers nothing; Stop then only waits for the process and returns the exit status
    // it chose itself. A server killed by a signal would give -1.
    EXPECT_EQ(server.Stop(0), 2) << testing::PrintToString(args);
  }
}

}  // namespace
}  // namespace fray::net::test
