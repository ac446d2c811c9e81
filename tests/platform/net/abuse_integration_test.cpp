// Hostile peers against the real fraybox-server over UDP on loopback: what they try must not stall the
// server, exhaust its memory or lock other players out, and each refusal names the peer and the message.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server_process.h"
#include "test_client.h"

namespace fray::net::test {
namespace {

using Clock = std::chrono::steady_clock;

Hello Greeting(const std::string& nickname, const std::string& version = "1.0") {
  return Hello{PROTOCOL_VERSION, "fraybox", version, "eu", nickname};
}

std::vector<TestClient*> Raw(const std::vector<std::unique_ptr<TestClient>>& clients) {
  std::vector<TestClient*> out;
  for (auto& c : clients) out.push_back(c.get());
  return out;
}

// Polls until the condition holds, for up to `seconds`.
bool PollFor(const std::vector<TestClient*>& clients, double seconds, const std::function<bool()>& done) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    for (auto* c : clients) c->Poll(0);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Two members in room "r": a (the master client) and b.
struct Room {
  std::unique_ptr<TestClient> a, b;
  bool Enter(ServerProcess& server) {
    a = ConnectTo(server.port);
    b = ConnectTo(server.port);
    if (!PollUntil({a.get(), b.get()}, [&] { return a->connected && b->connected; })) return false;
    a->Send(Greeting("a"));
    b->Send(Greeting("b"));
    a->Send(CreateRoom{"r", 0, true, true, {}, {}, true});
    if (!PollUntil({a.get(), b.get()}, [&] { return a->Last<JoinedRoom>() && b->Last<Welcome>(); }))
      return false;
    b->Send(JoinRoom{"r"});
    return PollUntil({a.get(), b.get()}, [&] { return b->Last<JoinedRoom>() && a->Last<PlayerJoined>(); });
  }
};

TEST(ServerUnderAbuse, AnOversizedMessageIsRefusedBeforeItIsReassembled) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--port", "0"}));
  double before = server.MemoryMb("VmHWM:");
  // Four senders at once, each with one message of 4 MB that starts like a player property change.
  constexpr size_t BIG = 4u << 20;
  std::vector<uint8_t> big;
  Writer head;
  head.VarU(BIG);
  big = head.bytes;
  big.push_back(static_cast<uint8_t>(MessageType::SetPlayerProps));
  big.resize(BIG + head.bytes.size(), 0);
  std::vector<std::unique_ptr<TestClient>> senders;
  for (int i = 0; i < 4; ++i) senders.push_back(ConnectTo(server.port));
  ASSERT_TRUE(PollUntil(Raw(senders), [&] {
    for (auto& s : senders)
      if (!s->connected) return false;
    return true;
  }));
  for (size_t i = 0; i < senders.size(); ++i) {
    senders[i]->Send(Greeting("big" + std::to_string(i)));
    senders[i]->SendRaw(big);
  }
  ASSERT_TRUE(PollFor(Raw(senders), 10, [&] {
    for (auto& s : senders)
      if (!s->disconnected) return false;
    return true;
  }));
  for (auto& s : senders) {
    ASSERT_NE(s->Last<Refused>(), nullptr);
    EXPECT_EQ(s->Last<Refused>()->code, static_cast<uint8_t>(RefuseCode::TOO_LARGE));
  }
  double growth = server.MemoryMb("VmHWM:") - before;
  std::printf("server peak memory grew by %.1f MB for four 4 MB messages\n", growth);
  // Reassembling them would take at least the 16 MB they carry; half of that leaves room for what a
  // sanitized build's redzones and quarantine add (4.2 MB seen there) and still shows nothing was reassembled.
  EXPECT_LT(growth, 8.0);
  // The log is read on another thread: the refusals may reach the clients before their lines reach us.
  std::vector<std::string> refused;
  for (int i = 0; i < 400 && refused.size() < 4; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    refused = server.LinesWith("message SetPlayerProps: packet of " + std::to_string(big.size()) +
                               " bytes over the limit of 16384, refused before reassembly");
  }
  EXPECT_EQ(refused.size(), 4u) << testing::PrintToString(server.lines);
  // The server still serves.
  auto c = ConnectTo(server.port);
  ASSERT_TRUE(PollUntil({c.get()}, [&] { return c->connected; }));
  c->Send(Greeting("after"));
  EXPECT_TRUE(PollUntil({c.get()}, [&] { return c->Last<Welcome>() != nullptr; }));
}

TEST(ServerUnderAbuse, APeerOverItsByteBudgetIsDroppedUndecodedAndNamed) {
  ServerProcess server;
  // 2 KB a second: the first large table overdraws the budget, the next ones wait for it to be paid back.
  ASSERT_TRUE(server.Start({"--port", "0", "--max-bytes-per-second", "2048"}));
  Room room;
  ASSERT_TRUE(room.Enter(server));
  // b, not the master, sends sixty tables of 3,200 keys (16 KB each) at once.
  SetRoomProps bomb;
  for (int i = 0; i < 3200; ++i)
    bomb.props.emplace_back(std::string{static_cast<char>('A' + i / 64), static_cast<char>('A' + i % 64)},
                            Value(true));
  std::vector<uint8_t> packet;
  AppendToPacket(packet, bomb);
  ASSERT_LE(packet.size(), 16384u);
  for (int i = 0; i < 60; ++i) room.b->SendRaw(packet);
  ASSERT_TRUE(PollFor({room.a.get(), room.b.get()}, 10, [&] {
    return !server.LinesWith("message SetRoomProps: over 2048 bytes per second").empty();
  })) << testing::PrintToString(server.lines);
  std::string line = server.LinesWith("bytes per second")[0];
  EXPECT_NE(line.find("'b', actor 2 in 'r'"), std::string::npos) << line;
  // Only the first table or two were decoded (and refused: b is not the master); the peer stays, and the
  // room goes on.
  room.a->Send(Instantiate{"Box", {}, {}, 0, {}, {1001}, false});
  room.a->Send(Rpc{1001, "Ping", static_cast<uint8_t>(RpcTarget::OTHERS), {int32_t{7}}});
  ASSERT_TRUE(PollFor({room.a.get(), room.b.get()}, 10, [&] { return room.b->Last<RpcRelay>() != nullptr; }));
  EXPECT_FALSE(room.b->disconnected);
  size_t decoded = server.LinesWith("only the master client sets room properties").size();
  EXPECT_GE(decoded, 1u);
  EXPECT_LE(decoded, 2u);
}

TEST(ServerUnderAbuse, PropertiesStopAtTheirLimitsWithAReason) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--port", "0", "--max-property-keys", "100", "--max-property-bytes", "4000"}));
  Room room;
  ASSERT_TRUE(room.Enter(server));
  auto keys = [](const std::string& prefix, int n) {
    PropertyTable t;
    for (int i = 0; i < n; ++i) t.emplace_back(prefix + std::to_string(i), Value(int32_t{i}));
    return t;
  };
  struct Case {
    const char* what;
    PropertyTable changes;
    bool accepted;
  };
  const Case cases[] = {
      {"60 new keys", keys("k", 60), true},
      {"the same keys again", keys("k", 60), true},
      {"60 more new keys: 120 in all", keys("n", 60), false},
      {"40 more: exactly 100", keys("m", 40), true},
      {"one more key", keys("x", 1), false},
      {"a value of 3,500 bytes", {{"k0", Value(std::string(3500, 'v'))}}, false},
  };
  int32_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t refusedBefore = room.b->Count<PropsRefused>();
    size_t seenBefore = room.a->Count<PlayerPropsChanged>();
    room.b->Send(SetPlayerProps{c.changes});
    ++sent;
    ASSERT_TRUE(PollUntil({room.a.get(), room.b.get()}, [&] {
      return room.b->Count<PropsRefused>() > refusedBefore || room.a->Count<PlayerPropsChanged>() > seenBefore;
    }));
    EXPECT_EQ(room.a->Count<PlayerPropsChanged>() > seenBefore, c.accepted);
    if (!c.accepted) {
      const PropsRefused* r = room.b->Last<PropsRefused>();
      EXPECT_EQ(r->messageType, static_cast<uint8_t>(MessageType::SetPlayerProps));
      EXPECT_EQ(r->index, sent) << "names the change it refused";
      EXPECT_NE(r->reason.find("over the limit of 100 keys and 4000 bytes"), std::string::npos) << r->reason;
    }
  }
  // The master's room properties and a new room's are held to the same limits.
  room.a->Send(SetRoomProps{keys("r", 101)});
  ASSERT_TRUE(PollUntil({room.a.get()}, [&] { return room.a->Last<PropsRefused>() != nullptr; }));
  EXPECT_EQ(room.a->Last<PropsRefused>()->messageType, static_cast<uint8_t>(MessageType::SetRoomProps));
  EXPECT_EQ(room.a->Last<PropsRefused>()->index, 1);
  auto c = ConnectTo(server.port);
  ASSERT_TRUE(PollUntil({c.get()}, [&] { return c->connected; }));
  c->Send(Greeting("c"));
  c->Send(CreateRoom{"big", 0, true, true, keys("r", 101), {}, true});
  ASSERT_TRUE(PollUntil({c.get()}, [&] { return c->Last<RoomFailed>() != nullptr; }));
  EXPECT_EQ(c->Last<RoomFailed>()->code, static_cast<uint8_t>(RoomError::BAD_REQUEST));
  // A newcomer gets in and sees b's accepted keys: all 100 of them.
  c->Send(JoinRoom{"r"});
  ASSERT_TRUE(PollUntil({c.get()}, [&] { return c->Last<JoinedRoom>() != nullptr; }));
  for (const auto& p : c->Last<JoinedRoom>()->players) {
    if (p.nickname == "b") {
      EXPECT_EQ(p.props.size(), 100u);
    }
  }
  EXPECT_FALSE(server
                   .LinesWith("'b', actor 2 in 'r') message SetPlayerProps #3: the player's properties would "
                              "hold 120 keys")
                   .empty())
      << testing::PrintToString(server.lines);
}

TEST(ServerUnderAbuse, SilentConnectionsAreDroppedAndOneAddressCannotTakeEverySlot) {
  ServerProcess server;
  ASSERT_TRUE(server.Start(
      {"--port", "0", "--max-peers", "8", "--hello-timeout", "1", "--max-peers-per-address", "3"}));
  // Three silent connections from another loopback address, then a fourth over its limit.
  std::vector<std::unique_ptr<TestClient>> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(ConnectTo(server.port, "127.0.0.2"));
  ASSERT_TRUE(
      PollUntil(Raw(idle), [&] { return idle[0]->connected && idle[1]->connected && idle[2]->connected; }));
  auto connectedAt = Clock::now();
  auto fourth = ConnectTo(server.port, "127.0.0.2");
  ASSERT_TRUE(PollUntil({fourth.get()}, [&] { return fourth->disconnected; }));
  ASSERT_NE(fourth->Last<Refused>(), nullptr);
  EXPECT_EQ(fourth->Last<Refused>()->code, static_cast<uint8_t>(RefuseCode::TOO_MANY_FROM_ADDRESS));
  EXPECT_NE(fourth->Last<Refused>()->reason.find("3 connections from 127.0.0.2"), std::string::npos);
  // Loopback's own address is not capped: five players from it get in beside the silent three.
  std::vector<std::unique_ptr<TestClient>> players;
  for (int i = 0; i < 5; ++i) players.push_back(ConnectTo(server.port));
  ASSERT_TRUE(PollUntil(Raw(players), [&] {
    for (auto& p : players)
      if (!p->connected) return false;
    return true;
  }));
  for (size_t i = 0; i < players.size(); ++i) players[i]->Send(Greeting("p" + std::to_string(i)));
  // The silent ones go after the Hello time-out; the greeted ones stay.
  std::vector<TestClient*> all = Raw(idle);
  for (auto& p : players) all.push_back(p.get());
  ASSERT_TRUE(PollFor(
      all, 5, [&] { return idle[0]->disconnected && idle[1]->disconnected && idle[2]->disconnected; }));
  double held = std::chrono::duration<double>(Clock::now() - connectedAt).count();
  std::printf("silent connections were dropped after %.2f s\n", held);
  EXPECT_GT(held, 0.8);
  for (auto& i : idle) {
    ASSERT_NE(i->Last<Refused>(), nullptr);
    EXPECT_EQ(i->Last<Refused>()->code, static_cast<uint8_t>(RefuseCode::NOT_HELLO));
    EXPECT_EQ(i->Last<Refused>()->reason, "no Hello within 1 s");
  }
  for (auto& p : players) {
    EXPECT_FALSE(p->disconnected);
    EXPECT_NE(p->Last<Welcome>(), nullptr);
  }
  // Their slots are free again, for a player from that address too.
  auto later = ConnectTo(server.port, "127.0.0.2");
  ASSERT_TRUE(PollUntil({later.get()}, [&] { return later->connected; }));
  later->Send(Greeting("later"));
  EXPECT_TRUE(PollUntil({later.get()}, [&] { return later->Last<Welcome>() != nullptr; }));
}

TEST(ServerUnderAbuse, EmptyLobbiesCloseAndTheirNumberIsCapped) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--port", "0", "--max-lobbies", "4"}));
  auto stay = ConnectTo(server.port);
  ASSERT_TRUE(PollUntil({stay.get()}, [&] { return stay->connected; }));
  stay->Send(Greeting("stay", "1.0"));
  ASSERT_TRUE(PollUntil({stay.get()}, [&] { return stay->Last<Welcome>() != nullptr; }));
  // 300 greetings with a game version each, three at a time (the limit leaves room for three more
  // lobbies), each leaving after its welcome.
  int welcomed = 0;
  for (int batch = 0; batch < 100; ++batch) {
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(ConnectTo(server.port));
    // The first client is polled along, or the server would find it silent and let it go.
    auto polled = [&] {
      auto all = Raw(clients);
      all.push_back(stay.get());
      return all;
    };
    ASSERT_TRUE(PollUntil(polled(), [&] {
      for (auto& c : clients)
        if (!c->connected) return false;
      return true;
    }));
    for (size_t i = 0; i < clients.size(); ++i)
      clients[i]->Send(Greeting("v", "version " + std::to_string(batch * 3 + static_cast<int>(i))));
    ASSERT_TRUE(PollUntil(polled(), [&] {
      for (auto& c : clients)
        if (!c->Last<Welcome>()) return false;
      return true;
    }));
    welcomed += static_cast<int>(clients.size());
    for (auto& c : clients) c->Disconnect();
    ASSERT_TRUE(PollUntil(polled(), [&] {
      for (auto& c : clients)
        if (!c->disconnected) return false;
      return true;
    }));
  }
  EXPECT_EQ(welcomed, 300);
  // Every one of their lobbies closed again; only the first client's is left.
  auto deadline = Clock::now() + std::chrono::seconds(3);
  while (server.LinesWith("lobby closed").size() < 300 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto counts = server.LinesWith(" lobbies now");
  ASSERT_EQ(server.LinesWith("lobby closed").size(), 300u);
  EXPECT_NE(counts.back().find(": 1 lobbies now"), std::string::npos) << counts.back();
  // With three more versions there are four lobbies, the limit; a fifth version is refused, an existing
  // one is still welcome.
  std::vector<std::unique_ptr<TestClient>> held;
  for (const char* v : {"x", "y", "z", "w", "x"}) {
    held.push_back(ConnectTo(server.port));
    ASSERT_TRUE(PollUntil({held.back().get()}, [&] { return held.back()->connected; }));
    held.back()->Send(Greeting("h", v));
    ASSERT_TRUE(PollUntil({held.back().get()},
                          [&] { return held.back()->Last<Welcome>() || held.back()->Last<Refused>(); }));
  }
  for (int i : {0, 1, 2, 4}) EXPECT_NE(held[i]->Last<Welcome>(), nullptr) << i;
  ASSERT_NE(held[3]->Last<Refused>(), nullptr);
  EXPECT_EQ(held[3]->Last<Refused>()->code, static_cast<uint8_t>(RefuseCode::SERVER_FULL));
  EXPECT_NE(held[3]->Last<Refused>()->reason.find("4 lobbies"), std::string::npos)
      << held[3]->Last<Refused>()->reason;
}

}  // namespace
}  // namespace fray::net::test
