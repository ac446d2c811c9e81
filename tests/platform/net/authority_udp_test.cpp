// The server's own rules of who may change what, against the real fraybox-server over UDP on loopback: a
// table of attacks by one member of a room, each refused with a reason while the others see nothing of it;
// then the way back in of a player whose old connection the server still holds.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server_process.h"
#include "test_client.h"

namespace fray::net::test {
namespace {

Hello Greeting(const std::string& nickname) {
  return Hello{PROTOCOL_VERSION, "fraybox", "1.0", "eu", nickname};
}

Instantiate Spawn(const std::string& templateName, std::vector<int32_t> viewIds, bool roomObject = false,
                  bool claimable = false) {
  return Instantiate{templateName, {}, {0, 0, 0, 1}, 0, {}, std::move(viewIds), roomObject, claimable};
}

std::vector<TestClient*> Raw(const std::vector<std::unique_ptr<TestClient>>& clients) {
  std::vector<TestClient*> out;
  for (auto& c : clients) out.push_back(c.get());
  return out;
}

// A room "r" of the real server: a (the master client), b and c.
struct UdpRoom {
  ServerProcess server;
  std::vector<std::unique_ptr<TestClient>> members;
  TestClient& A() { return *members[0]; }
  TestClient& B() { return *members[1]; }
  TestClient& C() { return *members[2]; }

  bool Enter(std::vector<std::string> args, std::vector<std::string> nicknames = {"a", "b", "c"}) {
    if (!server.Start(std::move(args))) return false;
    for (size_t i = 0; i < nicknames.size(); ++i) members.push_back(ConnectTo(server.port));
    if (!Until([&] {
          for (auto& m : members)
            if (!m->connected) return false;
          return true;
        }))
      return false;
    for (size_t i = 0; i < nicknames.size(); ++i) members[i]->Send(Greeting(nicknames[i]));
    A().Send(CreateRoom{"r", 0, true, true, {}, {}, true});
    if (!Until([&] { return A().Last<JoinedRoom>() != nullptr; })) return false;
    for (size_t i = 1; i < members.size(); ++i) members[i]->Send(JoinRoom{"r"});
    return Until([&] {
      for (auto& m : members)
        if (!m->Last<JoinedRoom>()) return false;
      return A().Count<PlayerJoined>() == members.size() - 1;
    });
  }
  bool Until(const std::function<bool()>& done) { return PollUntil(Raw(members), done); }

  // Whatever the server relays because of what `from` sent before this has reached every member once the
  // barrier has: the relay to each member keeps its order.
  bool Barrier(TestClient& from) {
    static int32_t serial = 0;
    int32_t n = ++serial;
    from.Send(Rpc{5, "Barrier", static_cast<uint8_t>(RpcTarget::OTHERS), {n}});
    return Until([&] {
      for (auto& m : members) {
        if (m.get() == &from) continue;
        const RpcRelay* r = m->Last<RpcRelay>();
        if (!r || r->method.name != "Barrier" || r->args[0] != Value(n)) return false;
      }
      return true;
    });
  }
};

size_t Answers(const TestClient& c) {
  return c.Count<OperationRefused>() + c.Count<OwnershipRefused>() + c.Count<PropsRefused>();
}

// The reason of the newest refusal `c` holds, of any kind.
std::string LastReason(const TestClient& c) {
  for (auto it = c.inbox.rbegin(); it != c.inbox.rend(); ++it) {
    if (auto* o = std::get_if<OperationRefused>(&*it)) return o->reason;
    if (auto* o = std::get_if<OwnershipRefused>(&*it)) return o->reason;
    if (auto* o = std::get_if<PropsRefused>(&*it)) return o->reason;
  }
  return {};
}

TEST(AuthorityOverUdp, EveryAttackOfAMemberIsRefusedWithItsReasonAndTheOthersSeeNothing) {
  UdpRoom room;
  ASSERT_TRUE(room.Enter({"--port", "0", "--flush-ms", "5", "--max-objects-per-member", "3"}));
  TestClient &a = room.A(), &b = room.B(), &c = room.C();
  // The room's objects: a car with a seat (claimable), a second car for the race, and a prop; b's body.
  a.Send(Spawn("Car_Buggy", {1001}, true, true));
  a.Send(Spawn("Car_Buggy", {1002}, true, true));
  a.Send(Spawn("Prop_Barrel", {1003}, true));
  b.Send(Spawn("MyPlayerScavGirl", {2001}));
  ASSERT_TRUE(room.Until([&] { return c.Count<Instantiated>() == 4; }));
  // b drives the first car: the room held it, so its seat goes to the first that asks.
  b.Send(RequestOwnership{1001});
  ASSERT_TRUE(room.Until(
      [&] { return a.Last<OwnershipChanged>() && b.Last<OwnershipChanged>() && c.Last<OwnershipChanged>(); }));
  ASSERT_EQ(c.Last<OwnershipChanged>()->owner, 2);

  struct Attack {
    const char* name;
    std::vector<Message> messages;  // from c, actor 3
    const char* reason;             // in c's refusal and in the server's log
  };
  std::vector<Message> stuffing;  // three entities are c's allowance; the fourth is one too many
  for (int32_t k = 0; k < 4; ++k) stuffing.push_back(Spawn("MyPlayerScavGirl", {3001 + k}));
  const Attack attacks[] = {
      {"the driven car", {RequestOwnership{1001}}, "actor 2 owns it"},
      {"the driven car handed to itself", {TransferOwnership{1001, 3}}, "actor 2 owns it"},
      {"the room's prop", {RequestOwnership{1003}}, "the room holds it and only the master client takes it"},
      {"a player's body", {RequestOwnership{2001}}, "it belongs to a player"},
      {"destroying a player's body", {Destroy{2001}}, "actor 3 may not destroy view 2001"},
      {"destroying the room's car", {Destroy{1002}}, "actor 3 may not destroy view 1002"},
      {"a room object of its own", {Spawn("Car_Buggy", {3010}, true)}, "only the master client"},
      {"another actor's view IDs", {Spawn("MyPlayerScavGirl", {1010})}, "outside actor 3's range"},
      {"a flood of entities", stuffing, "has 3 live entities, the most one member may have"},
      {"the room's properties", {SetRoomProps{{{"Map", std::string("Moon")}}}},
       "only the master client sets room properties"},
  };
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.name);
    size_t answers = Answers(c);
    size_t seenByA = a.inbox.size(), seenByB = b.inbox.size();
    size_t instantiated = a.Count<Instantiated>();
    for (const Message& m : attack.messages)
      std::visit(
          [&](const auto& x) {
            if constexpr (requires { x.TYPE; }) c.Send(x);
          },
          m);
    ASSERT_TRUE(room.Until([&] { return Answers(c) > answers; }));
    EXPECT_NE(LastReason(c).find(attack.reason), std::string::npos) << LastReason(c);
    ASSERT_TRUE(room.Barrier(c));
    // What the others got: the barrier, and the entities within c's allowance.
    size_t allowed = a.Count<Instantiated>() - instantiated;
    EXPECT_EQ(a.inbox.size(), seenByA + allowed + 1) << "a saw something of it";
    EXPECT_EQ(b.inbox.size(), seenByB + allowed + 1) << "b saw something of it";
    // The log is read on another thread: its line may come after the refusal.
    EXPECT_TRUE(room.server.WaitForLine(attack.reason)) << testing::PrintToString(room.server.lines);
  }
  EXPECT_EQ(a.Count<Instantiated>(), 1u + 3u) << "b's body and c's three allowed entities";
  // The owner hands on, and then cannot give back what is no longer its own.
  b.Send(TransferOwnership{1001, 3});
  ASSERT_TRUE(room.Until([&] { return a.Last<OwnershipChanged>()->owner == 3; }));
  size_t answers = Answers(b);
  b.Send(TransferOwnership{1001, 0});
  ASSERT_TRUE(room.Until([&] { return Answers(b) > answers; }));
  EXPECT_EQ(LastReason(b), "actor 3 owns it");
  EXPECT_EQ(b.Last<OwnershipRefused>()->owner, 3);
}

TEST(AuthorityOverUdp, ASeatGoesToTheFirstRequestAndTheOtherIsTold) {
  UdpRoom room;
  ASSERT_TRUE(room.Enter({"--port", "0", "--flush-ms", "5"}));
  TestClient &a = room.A(), &b = room.B(), &c = room.C();
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int32_t car = 1001 + round;
    a.Send(Spawn("Car_Buggy", {car}, true, true));
    ASSERT_TRUE(room.Until([&] {
      return b.Last<Instantiated>() && b.Last<Instantiated>()->record.viewIds[0] == car &&
             c.Last<Instantiated>() && c.Last<Instantiated>()->record.viewIds[0] == car;
    }));
    // Both claim the seat in the same instant; which datagram the server reads first is the race.
    size_t refusedB = b.Count<OwnershipRefused>(), refusedC = c.Count<OwnershipRefused>();
    b.Send(RequestOwnership{car});
    c.Send(RequestOwnership{car});
    ASSERT_TRUE(room.Until([&] {
      return b.Count<OwnershipRefused>() + c.Count<OwnershipRefused>() > refusedB + refusedC;
    }));
    ASSERT_TRUE(room.Barrier(b) && room.Barrier(c));
    std::vector<int32_t> owners;
    for (const auto& o : a.All<OwnershipChanged>())
      if (o.viewId == car) owners.push_back(o.owner);
    ASSERT_EQ(owners.size(), 1u) << "one grant, never a second that takes the seat away";
    TestClient& loser = owners[0] == 2 ? c : b;
    EXPECT_EQ(loser.Last<OwnershipRefused>()->viewId, car);
    EXPECT_EQ(loser.Last<OwnershipRefused>()->owner, owners[0]) << "the loser is told who sits there";
  }
}

TEST(AuthorityOverUdp, RelaysCarryTheRealSenderAndStreamsOnlyTheController) {
  UdpRoom room;
  ASSERT_TRUE(room.Enter({"--port", "0", "--flush-ms", "5"}));
  TestClient &a = room.A(), &b = room.B(), &c = room.C();
  b.Send(Spawn("MyPlayerScavGirl", {2001}));
  ASSERT_TRUE(room.Until([&] { return c.Count<Instantiated>() == 1; }));
  // c calls on b's body as though b had: the relay names c all the same.
  c.Send(Rpc{2001, "TakeDamage", static_cast<uint8_t>(RpcTarget::ALL), {100000.0f, std::string("b")}});
  ASSERT_TRUE(room.Until([&] { return a.Last<RpcRelay>() && b.Last<RpcRelay>(); }));
  EXPECT_EQ(a.Last<RpcRelay>()->sender, c.actor);
  EXPECT_EQ(b.Last<RpcRelay>()->sender, c.actor);
  // c's state records for b's body go nowhere; b's own do.
  for (int k = 0; k < 20; ++k) {
    c.Send(Stream{{{2001, {static_cast<uint8_t>(k), 0, 1}}}}, Channel::UNRELIABLE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(room.Until([&] {
    b.Send(Stream{{{2001, {9, 9, 9}}}}, Channel::UNRELIABLE);
    return a.Last<StreamRelay>() != nullptr;
  }));
  for (const auto& relay : a.All<StreamRelay>())
    for (const auto& r : relay.records) EXPECT_EQ(r.data, (Bytes{9, 9, 9})) << "a record of c's got through";
  ASSERT_TRUE(room.server.WaitForLine("for views it does not own"));
  EXPECT_FALSE(room.server.LinesWith("'c', actor 3 in 'r') message Stream: ").empty());
}

TEST(AuthorityOverUdp, TextOfPlayersIsQuotedInTheLogAndForgesNoLine) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--port", "0"}));
  auto c = ConnectTo(server.port);
  ASSERT_TRUE(PollUntil({c.get()}, [&] { return c->connected; }));
  const std::string forged = "2026-12-31 03:00:00 stopped";
  struct Text {
    std::string typed;
    const char* logged;
  };
  const Text texts[] = {
      {"Evil\n" + forged, "'Evil\\n2026-12-31 03:00:00 stopped'"},
      {"tab\tand\rreturn", "'tab\\tand\\rreturn'"},
      {"quote' and \\", "'quote\\' and \\\\'"},
      {std::string("bell\x07" "del\x7f", 9), "'bell\\x07del\\x7f'"},
  };
  c->Send(Greeting("nick\n" + forged));
  for (const Text& t : texts) c->Send(CreateRoom{t.typed, 0, true, true, {}, {}, true});
  // Each create after the first is refused (already in a room) and names the room it asked for.
  ASSERT_TRUE(PollUntil({c.get()}, [&] { return c->Count<RoomFailed>() == std::size(texts) - 1; }));
  for (const Text& t : texts) EXPECT_TRUE(server.WaitForLine(t.logged)) << t.logged;
  EXPECT_FALSE(server.LinesWith("'nick\\n2026-12-31 03:00:00 stopped'").empty());
  for (const auto& line : server.lines) {
    EXPECT_NE(line.rfind(forged, 0), 0u) << "a forged line: " << line;
    EXPECT_EQ(line.find_first_of(std::string("\r\t\x07\x7f", 4)), std::string::npos) << line;
  }
}

// A phone that switched networks: its old connection is dead, but the server has not noticed yet. The
// player comes back on a new connection with the token of its stay and gets its place and counts; the old
// connection goes at once. The token, not the nickname, is what names the player.
TEST(AuthorityOverUdp, APlayerBackBeforeItsOldConnectionTimesOutGetsItsCountsAndTheOldOneGoes) {
  UdpRoom room;
  ASSERT_TRUE(room.Enter({"--port", "0", "--flush-ms", "5"}, {"a", "b"}));
  TestClient &a = room.A(), &b = room.B();
  ASSERT_NE(b.Last<RejoinToken>(), nullptr);
  std::string token = b.Last<RejoinToken>()->token;
  EXPECT_EQ(token.size(), 32u);
  EXPECT_NE(a.Last<RejoinToken>()->token, token);
  b.Send(SetPlayerProps{{{"Kills", int32_t{3}}, {"Deaths", int32_t{1}}}});
  ASSERT_TRUE(room.Until([&] { return a.Last<PlayerPropsChanged>() != nullptr; }));

  struct Comer {
    const char* what;
    std::string nickname;
    std::function<Message()> join;
    bool getsCounts;
  };
  const Comer comers[] = {
      {"the same nickname without the token", "b", [] { return Message{JoinRoom{"r"}}; }, false},
      {"a guessed token", "b", [] { return Message{RejoinRoom{"r", std::string(32, '0')}}; }, false},
      {"the token of b's stay", "b", [&] { return Message{RejoinRoom{"r", token}}; }, true},
  };
  std::vector<std::unique_ptr<TestClient>> newcomers;
  for (const Comer& comer : comers) {
    SCOPED_TRACE(comer.what);
    auto fresh = ConnectTo(room.server.port);
    TestClient& n = *fresh;
    newcomers.push_back(std::move(fresh));
    auto all = Raw(room.members);
    for (auto& x : newcomers) all.push_back(x.get());
    ASSERT_TRUE(PollUntil(all, [&] { return n.connected; }));
    n.Send(Greeting(comer.nickname));
    std::visit(
        [&](const auto& x) {
          if constexpr (requires { x.TYPE; }) n.Send(x);
        },
        comer.join());
    ASSERT_TRUE(PollUntil(all, [&] { return n.Last<JoinedRoom>() != nullptr; }));
    PropertyTable mine;
    for (const auto& p : n.Last<JoinedRoom>()->players)
      if (p.actor == n.actor) mine = p.props;
    if (!comer.getsCounts) {
      EXPECT_TRUE(mine.empty()) << "someone else's counts";
      EXPECT_FALSE(b.disconnected);
      continue;
    }
    EXPECT_EQ(mine, (PropertyTable{{"Kills", int32_t{3}}, {"Deaths", int32_t{1}}}));
    // The old connection is told and dropped at once, well inside the transport's time-out; everyone sees
    // its player leave, and the new token differs from the used one.
    ASSERT_TRUE(PollUntil(all, [&] { return b.disconnected; }));
    ASSERT_NE(b.Last<Refused>(), nullptr);
    EXPECT_EQ(b.Last<Refused>()->code, static_cast<uint8_t>(RefuseCode::REPLACED));
    ASSERT_TRUE(PollUntil(all, [&] {
      for (const auto& left : a.All<PlayerLeft>())
        if (left.actor == 2) return true;
      return false;
    }));
    EXPECT_NE(n.Last<RejoinToken>()->token, token);
    EXPECT_TRUE(room.server.WaitForLine("takes back the properties of 'b'"));
    EXPECT_TRUE(room.server.WaitForLine("dropping the old connection"));
  }
  EXPECT_EQ(room.server.LinesWith("takes back the properties").size(), 1u) << "only the token brings counts";
}

}  // namespace
}  // namespace fray::net::test
