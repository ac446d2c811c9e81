// The room server's rules, driven through the in-process transport.
#include <cmath>

#include "server_fixture.h"

namespace fray::net::test {
namespace {

using ServerConnection = ServerTest;

// One row of the hello table. When `welcomed` is true, `code` is not compared, so the MALFORMED in
// the matching row is a filler; `logPart` is looked for in either case.
struct HelloCase {
  const char* name;
  uint16_t protocol;
  const char* app;
  bool welcomed;
  RefuseCode code;
  const char* logPart;
};

TEST_F(ServerConnection, HelloIsWelcomedOrRefusedWithAReason) {
  const HelloCase cases[] = {
      {"matching", PROTOCOL_VERSION, "fraybox", true, RefuseCode::MALFORMED, "hello peer"},
      {"old protocol", static_cast<uint16_t>(PROTOCOL_VERSION - 1), "fraybox", false,
       RefuseCode::PROTOCOL_VERSION, "protocol version"},
      {"other application", PROTOCOL_VERSION, "othergame", false, RefuseCode::UNKNOWN_APPLICATION,
       "application id 'othergame'"},
  };
  // The rows share one server, and each adds a further client to it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a log line left by an earlier row could satisfy the check at the end of this
    // one.
    logLines.clear();
    TestClient& client = Greet("p", "1.0", c.protocol, c.app);
    Run(0.05);
    EXPECT_EQ(client.Last<Welcome>() != nullptr, c.welcomed);
    // Being welcomed and being dropped exclude each other: a refused client must get its Refused
    // message and also lose the connection.
    EXPECT_EQ(client.disconnected, !c.welcomed);
    if (!c.welcomed) {
      ASSERT_NE(client.Last<Refused>(), nullptr);
      EXPECT_EQ(client.Last<Refused>()->code, static_cast<uint8_t>(c.code));
      EXPECT_FALSE(client.Last<Refused>()->reason.empty());
    }
    EXPECT_TRUE(LogHas(c.logPart));
  }
}

// JoinLobby is a message clients may send, so what is refused here is its place before the hello,
// not its form. NOT_HELLO tells this apart from a malformed packet.
TEST_F(ServerConnection, AnythingBeforeHelloDisconnects) {
  TestClient& c = Connect();
  c.Send(JoinLobby{});
  Run(0.05);
  EXPECT_TRUE(c.disconnected);
  ASSERT_NE(c.Last<Refused>(), nullptr);
  EXPECT_EQ(c.Last<Refused>()->code, static_cast<uint8_t>(RefuseCode::NOT_HELLO));
}

// a and b fill a cap of 2, and c is the third peer. c connects without sending a hello and is
// still told SERVER_FULL, so the cap applies at connection and does not wait for a greeting.
TEST_F(ServerConnection, PeersOverTheCapAreRefused) {
  settings.maxPeers = 2;
  TestClient& a = Greet("a");
  TestClient& b = Greet("b");
  TestClient& c = Connect();
  Run(0.05);
  EXPECT_FALSE(a.disconnected);
  EXPECT_FALSE(b.disconnected);
  EXPECT_TRUE(c.disconnected);
  ASSERT_NE(c.Last<Refused>(), nullptr);
  EXPECT_EQ(c.Last<Refused>()->code, static_cast<uint8_t>(RefuseCode::SERVER_FULL));
  EXPECT_TRUE(LogHas("server is full"));
}

TEST_F(ServerConnection, ATimedOutPeerLeavesItsRoom) {
  TestClient& a = InRoom("a");
  TestClient& b = InRoom("b");
  // b is the second peer to connect. It never sends LeaveRoom, so the PlayerLeft that a receives
  // must come from the server's own handling of the lost connection. The run of 1.0 s goes well
  // past the 0.5 given here.
  net.Sever(2, 0.5);
  Run(1.0);
  EXPECT_TRUE(b.disconnected);
  EXPECT_EQ(b.cause, DisconnectCause::TIMED_OUT);
  ASSERT_NE(a.Last<PlayerLeft>(), nullptr);
  EXPECT_EQ(a.Last<PlayerLeft>()->actor, 2);
  EXPECT_TRUE(LogHas("timed out"));
}

using Lobby = ServerTest;

// Three clients share the lobby name but not the version: the watcher and the host use the default
// one, the third uses 2.0. The room must show up for the watcher and stay unseen by the third.
TEST_F(Lobby, ListsRoomsWithLobbyListedPropertiesOnlyToTheSameGameVersion) {
  TestClient& watcher = InLobby("w");
  TestClient& otherVersion = InLobby("o", "2.0");
  TestClient& host = InLobby("h");
  CreateRoom room = Room("Moon room", 8);
  // Secret is set on the room but missing from lobbyKeys. The listed table is later compared as a
  // whole, so a leaked Secret would fail the test just as a missing Map would.
  room.props = {{"Map", std::string("Moon")}, {"GameMode", std::string("Normal")}, {"Secret", int32_t{7}}};
  room.lobbyKeys = {"Map", "GameMode"};
  host.Send(room);
  // Longer than the interval between list pushes, so a list held back by the throttle has gone out
  // before the checks.
  Run(0.5);
  ASSERT_NE(watcher.Last<RoomList>(), nullptr);
  ASSERT_EQ(watcher.Last<RoomList>()->rooms.size(), 1u);
  const RoomEntry& e = watcher.Last<RoomList>()->rooms[0];
  EXPECT_EQ(e.name, "Moon room");
  // Creating a room also puts its creator in it, hence one player without any JoinRoom.
  EXPECT_EQ(e.playerCount, 1);
  EXPECT_EQ(e.maxPlayers, 8);
  PropertyTable listed = {{"Map", std::string("Moon")}, {"GameMode", std::string("Normal")}};
  EXPECT_EQ(e.props, listed);
  ASSERT_NE(otherVersion.Last<RoomList>(), nullptr);
  EXPECT_TRUE(otherVersion.Last<RoomList>()->rooms.empty());
  // Looks through every list received, not just the newest, so a room shown for a moment and then
  // withdrawn would be caught too.
  for (const auto& list : otherVersion.All<RoomList>()) EXPECT_TRUE(list.rooms.empty());
  EXPECT_TRUE(LogHas("room created 'Moon room'"));
}

TEST_F(Lobby, PushesAreThrottled) {
  TestClient& watcher = InLobby("w");
  // Lists already received on entering the lobby are subtracted later, so that just the pushes
  // caused by the new rooms are counted.
  size_t before = watcher.Count<RoomList>();
  for (int i = 0; i < 20; ++i) {
    TestClient& host = InLobby("h" + std::to_string(i));
    host.Send(Room("room" + std::to_string(i)));
  }
  // 20 changes over about 1 s of simulated time; pushes at most every 0.25 s.
  Run(0.3);
  size_t pushes = watcher.Count<RoomList>() - before;
  EXPECT_GE(pushes, 1u);
  // One push at once plus one for each full interval. With `now` at 1.3 s and an interval of 0.25
  // s, 5.2 is cut to 5 and at most 6 pushes are allowed, far fewer than the 20 changes. The bound
  // uses the whole clock, so it is generous.
  EXPECT_LE(pushes, 1 + static_cast<size_t>(now / settings.roomListInterval));
  // The throttle may merge changes but must not lose the last of them: the final list holds all 20
  // rooms.
  EXPECT_EQ(watcher.Last<RoomList>()->rooms.size(), 20u);
}

TEST_F(Lobby, HiddenRoomsAreJoinableButNotListed) {
  TestClient& watcher = InLobby("w");
  TestClient& host = InLobby("h");
  CreateRoom hidden = Room("hidden");
  hidden.visible = false;
  host.Send(hidden);
  Run(0.5);
  EXPECT_TRUE(watcher.Last<RoomList>()->rooms.empty());
  // Joining by name succeeds although the list was empty, which shows that `visible` affects the
  // listing and not the right to enter.
  watcher.Send(JoinRoom{"hidden"});
  Run(0.05);
  EXPECT_NE(watcher.Last<JoinedRoom>(), nullptr);
}

using Rooms = ServerTest;

TEST_F(Rooms, CreateAndJoinErrorsCarryTheirCodes) {
  TestClient& host = InLobby("h");
  // The creator takes the single place, so this room is full from the start. It serves two rows
  // below: joining it gives FULL, creating it again gives NAME_TAKEN.
  host.Send(Room("full", 1));
  CreateRoom closed = Room("closed");
  closed.open = false;
  TestClient& host2 = InLobby("h2");
  host2.Send(closed);
  Run(0.05);
  struct Case {
    const char* name;
    bool create;
    const char* room;
    RoomError code;
  };
  const Case cases[] = {
      {"full", false, "full", RoomError::FULL},
      {"closed", false, "closed", RoomError::CLOSED},
      {"not found", false, "nowhere", RoomError::NOT_FOUND},
      {"name taken", true, "full", RoomError::NAME_TAKEN},
      {"no name", true, "", RoomError::BAD_REQUEST},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh client for each row, so its last RoomFailed cannot be left over from an earlier row,
    // and a missing JoinedRoom really means that this attempt put it in no room.
    TestClient& p = InLobby("p");
    if (c.create)
      p.Send(Room(c.room));
    else
      p.Send(JoinRoom{c.room});
    Run(0.05);
    ASSERT_NE(p.Last<RoomFailed>(), nullptr);
    // `operation` tells the client which of its requests failed: 0 for creating, 1 for joining.
    EXPECT_EQ(p.Last<RoomFailed>()->operation, c.create ? 0 : 1);
    EXPECT_EQ(p.Last<RoomFailed>()->code, static_cast<uint8_t>(c.code));
    EXPECT_FALSE(p.Last<RoomFailed>()->message.empty());
    EXPECT_EQ(p.Last<JoinedRoom>(), nullptr);
  }
}

// Actor numbers follow the order of joining, so the three calls below must stay in this order for
// the expected numbers to hold.
TEST_F(Rooms, ActorsCountFromOneAndTheLowestIsMaster) {
  TestClient& a = InRoom("a");
  TestClient& b = InRoom("b");
  TestClient& c = InRoom("c");
  EXPECT_EQ(a.actor, 1);
  EXPECT_EQ(b.actor, 2);
  EXPECT_EQ(c.actor, 3);
  EXPECT_EQ(c.Last<JoinedRoom>()->master, 1);
  // The joiner finds itself in the list it is given: a, b and c make three, in actor order, with b
  // at index 1.
  ASSERT_EQ(c.Last<JoinedRoom>()->players.size(), 3u);
  EXPECT_EQ(c.Last<JoinedRoom>()->players[1].nickname, "b");
  // a hears of b and c but not of its own arrival, so there are two messages, and index 1 is c
  // with actor 3.
  ASSERT_EQ(a.Count<PlayerJoined>(), 2u);
  EXPECT_EQ(a.All<PlayerJoined>()[1].player.actor, 3);

  // The master itself leaves. Actors 2 and 3 remain, so the role passes to 2, and both of them
  // must hear of the departure and of the new master.
  a.Send(LeaveRoom{});
  Run(0.05);
  EXPECT_NE(a.Last<LeftRoom>(), nullptr);
  for (TestClient* other : {&b, &c}) {
    ASSERT_NE(other->Last<PlayerLeft>(), nullptr);
    EXPECT_EQ(other->Last<PlayerLeft>()->actor, 1);
    ASSERT_NE(other->Last<MasterChanged>(), nullptr);
    EXPECT_EQ(other->Last<MasterChanged>()->master, 2);
  }
  EXPECT_TRUE(LogHas("master 'r1' is now actor 2"));
  // A newcomer gets the next number, never a reused one.
  TestClient& d = InRoom("d");
  EXPECT_EQ(d.actor, 4);
  // The newcomer does not disturb the role: 2 is still the lowest actor present.
  EXPECT_EQ(d.Last<JoinedRoom>()->master, 2);
}

TEST_F(Rooms, AnEmptyRoomCloses) {
  TestClient& a = InRoom("a");
  a.Send(LeaveRoom{});
  Run(0.05);
  EXPECT_EQ(Server().RoomCount(), 0u);
  EXPECT_TRUE(LogHas("room closed 'r1'"));
}

using Properties = ServerTest;

TEST_F(Properties, PartialUpdatesMergeAndLateJoinersSeeCurrentTables) {
  TestClient& a = InRoom("a");
  TestClient& b = InRoom("b");
  a.Send(SetPlayerProps{{{"Kills", int32_t{0}}, {"Deaths", int32_t{0}}}});
  // This update leaves Deaths out, which must keep its value. Kills goes from 0 to 3,
  // curVehicleViewId is added, and Deaths stays 0, giving the three entries expected below.
  a.Send(SetPlayerProps{{{"Kills", int32_t{3}}, {"curVehicleViewId", int32_t{-1}}}});
  a.Send(SetRoomProps{{{"Map", std::string("Moon")}}});
  Run(0.05);
  ASSERT_EQ(b.Count<PlayerPropsChanged>(), 2u);
  EXPECT_EQ(b.Last<PlayerPropsChanged>()->actor, 1);
  ASSERT_NE(b.Last<RoomPropsChanged>(), nullptr);

  // c joins after the changes and has seen none of the updates, so the tables in its JoinedRoom
  // must already be the merged ones.
  TestClient& c = InRoom("c");
  const JoinedRoom& j = *c.Last<JoinedRoom>();
  PropertyTable expected = {{"Kills", int32_t{3}}, {"Deaths", int32_t{0}}, {"curVehicleViewId", int32_t{-1}}};
  EXPECT_EQ(j.players[0].props, expected);
  EXPECT_EQ(j.props, (PropertyTable{{"Map", std::string("Moon")}}));
}

TEST_F(Properties, OnlyTheMasterSetsRoomProperties) {
  InRoom("a");
  TestClient& b = InRoom("b");
  b.Send(SetRoomProps{{{"Map", std::string("Moon")}}});
  Run(0.05);
  ASSERT_NE(b.Last<PropsRefused>(), nullptr);
  EXPECT_EQ(b.Last<PropsRefused>()->messageType, static_cast<uint8_t>(MessageType::SetRoomProps));
  TestClient& c = InRoom("c");
  EXPECT_TRUE(c.Last<JoinedRoom>()->props.empty());
  EXPECT_TRUE(LogHas("only the master client sets room properties"));
}

using Entities = ServerTest;

TEST_F(Entities, LateJoinersGetRecordsInOrderWithCurrentOwnersBeforeNewerMessages) {
  TestClient& a = InRoom("a");
  TestClient& b = InRoom("b");
  Instantiate player = Spawn("MyPlayerScavGirl", {1001});
  player.position = {1, 2, 3};
  player.data = {int32_t{4}, std::string("x")};
  a.Send(player);
  a.Send(Spawn("Car", {1002}, true, true));
  b.Send(Spawn("MyPlayerScavGirl", {2001, 2002}));
  Run(0.05);
  b.Send(RequestOwnership{1002});
  Run(0.05);
  ASSERT_NE(a.Last<OwnershipChanged>(), nullptr);
  EXPECT_EQ(a.Last<OwnershipChanged>()->owner, 2);

  TestClient& c = InLobby("c");
  c.Send(JoinRoom{"r1"});
  Run(0.001);  // the join and an RPC arrive together
  a.Send(Rpc{1001, "Hello", static_cast<uint8_t>(RpcTarget::OTHERS), {}});
  Run(0.05);
  std::vector<std::string> order;
  for (const auto& m : c.inbox) {
    if (std::holds_alternative<JoinedRoom>(m)) order.push_back("joined");
    if (auto* i = std::get_if<Instantiated>(&m)) order.push_back(std::to_string(i->record.viewIds[0]));
    if (std::holds_alternative<RpcRelay>(m)) order.push_back("rpc");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"joined", "1001", "1002", "2001", "rpc"}));
  auto records = c.All<Instantiated>();
  EXPECT_EQ(records[0].record.position, (Vec3{1, 2, 3}));
  EXPECT_EQ(records[0].record.data, player.data);
  EXPECT_EQ(records[0].record.owners, (std::vector<int32_t>{1}));
  EXPECT_EQ(records[1].record.owners, (std::vector<int32_t>{2}));
  EXPECT_TRUE(records[1].record.roomObject);
  EXPECT_EQ(records[2].record.owners, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(records[2].record.creator, 2);
}

TEST_F(Entities, ALeaversEntitiesGoWhileRoomObjectsStayWithTheRoom) {
  TestClient& a = InRoom("a");
  TestClient& b = InRoom("b");
  a.Send(Spawn("Car", {1001}, true, true));
  b.Send(Spawn("MyPlayer", {2001}));
  Run(0.05);
  b.Send(RequestOwnership{1001});
  Run(0.05);
  b.Send(LeaveRoom{});
  Run(0.05);
  ASSERT_NE(a.Last<Destroyed>(), nullptr);
  EXPECT_EQ(a.Last<Destroyed>()->viewId, 2001);
  ASSERT_NE(a.Last<OwnershipChanged>(), nullptr);
  EXPECT_EQ(a.Last<OwnershipChanged>()->viewId, 1001);
  EXPECT_EQ(a.Last<OwnershipChanged>()->owner, 0);
  TestClient& c = InRoom("c");
  auto records = c.All<Instantiated>();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].record.templateName, "Car");
  EXPECT_EQ(records[0].record.owners[0], 0);
}

TEST_F(Entities, WithoutCleanupALeaversEntitiesBecomeTheRooms) {
  TestClient& a = InLobby("a");
  CreateRoom keep = Room("keep");
  // With cleanup off, b's crate outlives b. It was spawned without the room object flag, yet the
  // record a later joiner gets has that flag set and owner 0.
  keep.cleanupOnLeave = false;
  a.Send(keep);
  Run(0.05);
  TestClient& b = InRoom("b", "keep");
  b.Send(Spawn("PickUpCrate", {2001}));
  Run(0.05);
  b.Send(LeaveRoom{});
  Run(0.05);
  EXPECT_EQ(a.Last<Destroyed>(), nullptr);
  TestClient& c = InRoom("c", "keep");
  ASSERT_EQ(c.Count<Instantiated>(), 1u);
  EXPECT_TRUE(c.Last<Instantiated>()->record.roomObject);
  EXPECT_EQ(c.Last<Instantiated>()->record.owners[0], 0);
}

TEST_F(Entities, InstantiationAndDestructionAreChecked) {
  TestClient& a = InRoom("a");
  TestClient& b = InRoom("b");
  a.Send(Spawn("MyPlayer", {1001}));
  a.Send(Spawn("Car", {1002}, true));
  Run(0.05);
  struct Case {
    const char* name;
    TestClient* sender;
    Message message;
    const char* reason;
  };
  const Case cases[] = {
      {"view of another actor", &b, Spawn("MyPlayer", {1005}), "outside actor 2's range"},
      {"scene view", &b, Spawn("MyPlayer", {5}), "outside actor 2's range"},
      {"view in use", &a, Spawn("MyPlayer", {1001}), "in use"},
      {"repeated view", &b, Spawn("MyPlayer", {2003, 2003}), "in use"},
      {"no views", &b, Spawn("MyPlayer", {}), "number of view IDs"},
      {"room object by a non-master", &b, Spawn("Car", {2004}, true), "only the master client"},
      {"another player's entity", &b, Destroy{1001}, "may not destroy"},
      {"a room object by a non-owner", &b, Destroy{1002}, "may not destroy"},
      {"an unknown view", &b, Destroy{1234}, "no entity"},
      {"ownership of a player's view", &b, RequestOwnership{1001}, "belongs to a player"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t refusedBefore = c.sender->Count<OperationRefused>() + c.sender->Count<OwnershipRefused>();
    size_t seenBefore = a.inbox.size() + b.inbox.size();
    std::visit(
        [&](const auto& m) {
          if constexpr (requires { m.TYPE; }) c.sender->Send(m);
        },
        c.message);
    Run(0.05);
    EXPECT_EQ(c.sender->Count<OperationRefused>() + c.sender->Count<OwnershipRefused>(), refusedBefore + 1);
    EXPECT_EQ(a.inbox.size() + b.inbox.size(), seenBefore + 1) << "only the refusal should arrive";
    EXPECT_TRUE(LogHas(c.reason));
  }
  // The master destroys a room object; the owner its own entity.
  a.Send(Destroy{1002});
  a.Send(Destroy{1001});
  Run(0.05);
  ASSERT_EQ(b.Count<Destroyed>(), 2u);
  EXPECT_EQ(b.All<Destroyed>()[0].viewId, 1002);
  EXPECT_TRUE(InRoom("c").All<Instantiated>().empty());
}

TEST_F(Entities, OwnershipTransfersReachEveryoneAndAbsentActorsMeanTheRoom) {
  TestClient& a = InRoom("a");
  TestClient& b = InRoom("b");
  TestClient& c = InRoom("c");
  a.Send(Spawn("Car", {1001}, true));
  Run(0.05);
  a.Send(TransferOwnership{1001, 2});  // the master hands the room's object on
  Run(0.05);
  for (TestClient* x : {&a, &b, &c}) {
    ASSERT_NE(x->Last<OwnershipChanged>(), nullptr);
    EXPECT_EQ(x->Last<OwnershipChanged>()->owner, 2);
    EXPECT_EQ(x->Last<OwnershipChanged>()->by, 1);
  }
  b.Send(TransferOwnership{1001, 5});  // its owner hands it to someone who is not there
  Run(0.05);
  EXPECT_EQ(a.Last<OwnershipChanged>()->owner, 0);
  EXPECT_TRUE(LogHas("absent actor 5 goes back to the room"));
  EXPECT_EQ(InRoom("d").Last<Instantiated>()->record.owners[0], 0);
}

// Only a view's controller hands it on; a room object the room holds goes to the master client, or, when
// it is claimable (a vehicle's seat), to the first member that asks. Everything else is refused to the
// asker alone, with the owner the server keeps.
TEST_F(Entities, OwnershipGoesOnlyWhereItsControllerOrTheFirstClaimSendsIt) {
  TestClient& a = InRoom("a");
  TestClient& b = InRoom("b");
  TestClient& c = InRoom("c");
  a.Send(Spawn("Car", {1001}, true, true));
  a.Send(Spawn("Prop", {1002}, true));
  a.Send(Spawn("Car", {1003}, true, true));
  Run(0.05);
  // Two members at one door in the same instant: the first request the server sees gets the seat.
  b.Send(RequestOwnership{1001});
  c.Send(TransferOwnership{1001, 3});
  Run(0.05);
  EXPECT_EQ(a.Last<OwnershipChanged>()->owner, 2);
  ASSERT_NE(c.Last<OwnershipRefused>(), nullptr);
  EXPECT_EQ(c.Last<OwnershipRefused>()->viewId, 1001);
  EXPECT_EQ(c.Last<OwnershipRefused>()->owner, 2);
  EXPECT_EQ(a.Count<OwnershipChanged>(), 1u) << "the loser's request changes nothing anyone sees";
  b.Send(TransferOwnership{1003, 2});  // the claim works either way
  Run(0.05);
  EXPECT_EQ(a.Last<OwnershipChanged>()->viewId, 1003);
  EXPECT_EQ(a.Last<OwnershipChanged>()->owner, 2);
  struct Case {
    const char* name;
    TestClient* sender;
    Message message;
    int32_t viewId, owner;
    const char* reason;
  };
  const Case cases[] = {
      {"a member takes a driven car", &c, RequestOwnership{1001}, 1001, 2, "actor 2 owns it"},
      {"the master takes a driven car", &a, RequestOwnership{1001}, 1001, 2, "actor 2 owns it"},
      {"a stranger hands a driven car back", &c, TransferOwnership{1001, 0}, 1001, 2, "actor 2 owns it"},
      {"a stranger hands a driven car on", &a, TransferOwnership{1001, 3}, 1001, 2, "actor 2 owns it"},
      {"a member takes a room prop", &b, RequestOwnership{1002}, 1002, 0, "only the master client takes it"},
      {"a member hands a room prop to itself", &c, TransferOwnership{1002, 3}, 1002, 0,
       "only the master client takes it"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    size_t before = a.Count<OwnershipChanged>() + b.Count<OwnershipChanged>() + c.Count<OwnershipChanged>();
    size_t refused = k.sender->Count<OwnershipRefused>();
    std::visit(
        [&](const auto& m) {
          if constexpr (requires { m.TYPE; }) k.sender->Send(m);
        },
        k.message);
    Run(0.05);
    EXPECT_EQ(a.Count<OwnershipChanged>() + b.Count<OwnershipChanged>() + c.Count<OwnershipChanged>(),
              before);
    ASSERT_EQ(k.sender->Count<OwnershipRefused>(), refused + 1);
    EXPECT_EQ(k.sender->Last<OwnershipRefused>()->viewId, k.viewId);
    EXPECT_EQ(k.sender->Last<OwnershipRefused>()->owner, k.owner);
    EXPECT_TRUE(LogHas(k.reason));
  }
  // The driver hands its car back; the master takes its own prop; a late joiner sees the result.
  b.Send(TransferOwnership{1001, 0});
  a.Send(RequestOwnership{1002});
  Run(0.05);
  auto records = InRoom("d").All<Instantiated>();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].record.owners[0], 0);
  EXPECT_TRUE(records[0].record.claimable);
  EXPECT_EQ(records[1].record.owners[0], 1);
  EXPECT_FALSE(records[1].record.claimable);
}

// A peer's texts reach the log quoted and escaped: a newline in a room name or nickname cannot start a
// line of its own, and a quote cannot end the quoted text early.
TEST_F(Lobby, PeerTextsInLogLinesAreQuotedWithControlCharactersEscaped) {
  TestClient& a = InLobby("Mallory\r\nstopped");
  a.Send(Room("Evil\n2026-12-31 03:00:00 stopped 'x' \\ \x01\x7f"));
  Run(0.05);
  ASSERT_NE(a.Last<JoinedRoom>(), nullptr);
  for (const auto& l : logLines) {
    EXPECT_EQ(l.find('\n'), std::string::npos) << l;
    EXPECT_EQ(l.find('\r'), std::string::npos) << l;
  }
  EXPECT_TRUE(LogHas("room created 'Evil\\n2026-12-31 03:00:00 stopped \\'x\\' \\\\ \\x01\\x7f'"));
  EXPECT_TRUE(LogHas("'Mallory\\r\\nstopped'"));
}

// A member's own live entities are capped; destroying one makes room, and the master's room objects count
// only against the room.
TEST_F(Entities, AMembersOwnLiveEntitiesAreCapped) {
  settings.maxObjectsPerMember = 3;
  TestClient& a = InRoom("a");
  TestClient& b = InRoom("b");
  for (int32_t v = 2001; v <= 2005; ++v) b.Send(Spawn("Car_Buggy", {v}));
  for (int32_t v = 1001; v <= 1005; ++v) a.Send(Spawn("Prop_Barrel", {v}, true));
  Run(0.05);
  EXPECT_EQ(b.Count<OperationRefused>(), 2u);
  EXPECT_EQ(a.Count<OperationRefused>(), 0u);
  EXPECT_TRUE(LogHas("actor 2 has 3 live entities, the most one member may have"));
  b.Send(Destroy{2001});
  b.Send(Spawn("MyPlayerScavGirl", {2006}));
  Run(0.05);
  EXPECT_EQ(b.Count<OperationRefused>(), 2u) << "a destroyed entity no longer counts";
  EXPECT_EQ(InRoom("c").Count<Instantiated>(), 8u);
}

using Rpcs = ServerTest;

TEST_F(Rpcs, TargetsReachTheRightClientsWithTheSenderStamped) {
  TestClient& a = InRoom("a");
  TestClient& b = InRoom("b");
  TestClient& c = InRoom("c");
  b.Send(Spawn("MyPlayer", {2001}));
  Run(0.05);
  struct Case {
    RpcTarget target;
    TestClient* sender;
    std::vector<TestClient*> reached;
  };
  const Case cases[] = {
      {RpcTarget::ALL, &c, {&a, &b}},  // the sender runs its own at once
      {RpcTarget::OTHERS, &c, {&a, &b}},
      {RpcTarget::MASTER, &c, {&a}},
      {RpcTarget::MASTER, &a, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.target));
    std::vector<size_t> before;
    for (TestClient* x : {&a, &b, &c}) before.push_back(x->Count<RpcRelay>());
    k.sender->Send(Rpc{2001, "TakeDamage", static_cast<uint8_t>(k.target), {12.5f, std::string("a")}});
    Run(0.05);
    int i = 0;
    for (TestClient* x : {&a, &b, &c}) {
      bool expected = std::find(k.reached.begin(), k.reached.end(), x) != k.reached.end();
      EXPECT_EQ(x->Count<RpcRelay>(), before[i++] + (expected ? 1 : 0));
      if (expected) {
        EXPECT_EQ(x->Last<RpcRelay>()->sender, k.sender->actor);
        EXPECT_EQ(x->Last<RpcRelay>()->method.name, "TakeDamage");
        EXPECT_EQ(x->Last<RpcRelay>()->args, (ValueList{12.5f, std::string("a")}));
      }
    }
  }
}

TEST_F(Rpcs, SceneViewsWorkInEveryRoomAndUnknownViewsAreRefused) {
  TestClient& a = InRoom("a");
  TestClient& b = InRoom("b");
  // No entity was spawned with view 7, yet the call passes as one on a scene view. View 1500 lies
  // among actor 1's ids, where an entity must exist, so that call is refused.
  a.Send(Rpc{7, "PostMassage", static_cast<uint8_t>(RpcTarget::OTHERS), {std::string("hi")}});
  a.Send(Rpc{1500, "PostMassage", static_cast<uint8_t>(RpcTarget::OTHERS), {}});
  Run(0.05);
  ASSERT_EQ(b.Count<RpcRelay>(), 1u);
  EXPECT_EQ(b.Last<RpcRelay>()->viewId, 7);
  EXPECT_NE(a.Last<OperationRefused>(), nullptr);
  EXPECT_TRUE(LogHas("unknown view 1500"));
}

using Streams = ServerTest;

TEST_F(Streams, OnlyTheRecordedOwnersRecordsAreForwardedInBatches) {
  settings.flushInterval = 0.05;
  TestClient& a = InRoom("a");
  TestClient& b = InRoom("b");
  TestClient& c = InRoom("c");
  a.Send(Spawn("MyPlayer", {1001}));
  a.Send(Spawn("Prop", {1002}, true));
  Run(0.1);
  auto record = [](int32_t view, uint8_t tag) { return StreamRecord{view, {tag, 1, 2}}; };
  a.Send(Stream{{record(1001, 1)}}, Channel::UNRELIABLE);
  a.Send(Stream{{record(1002, 2)}}, Channel::UNRELIABLE);  // the master controls room objects
  b.Send(Stream{{record(1001, 3), record(1002, 4)}}, Channel::UNRELIABLE);
  Run(0.1);
  std::vector<uint8_t> tags;
  for (const auto& s : c.All<StreamRelay>())
    for (const auto& r : s.records) tags.push_back(r.data[0]);
  EXPECT_EQ(tags, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(c.packetSizes.back(), 2u) << "both records should share one packet";
  EXPECT_TRUE(LogHas("2 state records for views it does not own, 0 for unknown views"));

  a.Send(TransferOwnership{1002, 2});
  Run(0.1);
  b.Send(Stream{{record(1002, 5)}}, Channel::UNRELIABLE);
  a.Send(Stream{{record(1002, 6)}}, Channel::UNRELIABLE);
  Run(0.1);
  EXPECT_EQ(c.Last<StreamRelay>()->records.size(), 1u);
  EXPECT_EQ(c.Last<StreamRelay>()->records[0].data[0], 5);
}

// A sender's record of a view with its sequence number, relayed to every other member; receivers acknowledge
// the relays they got (by number), and the sender hears what every one of them holds.
class StreamAcks : public Streams {
 protected:
  void SendRecord(TestClient& from, int32_t view, uint16_t seq) {
    from.Send(Stream{{{view, {0x80, static_cast<uint8_t>(seq), static_cast<uint8_t>(seq >> 8), 1}}}},
              Channel::UNRELIABLE);
    Run(0.06);
  }
  static uint8_t LastRelay(TestClient& t) { return t.Last<StreamRelay>()->packet; }
  void Ack(TestClient& from, uint8_t newest, uint8_t earlier = 0, std::vector<StreamAckMiss> misses = {}) {
    from.Send(StreamAck{newest, earlier, std::move(misses)}, Channel::UNRELIABLE);
    Run(0.06);
  }
  static StreamAckedEntry Told(TestClient& t) {
    const StreamAcked* m = t.Last<StreamAcked>();
    return m && !m->views.empty() ? m->views.back() : StreamAckedEntry{};
  }
};

TEST_F(StreamAcks, TheSenderLearnsWhatEveryReceiverHolds) {
  TestClient& a = InRoom("a");
  TestClient& b = InRoom("b");
  TestClient& c = InRoom("c");
  a.Send(Spawn("MyPlayer", {1001}));
  Run(0.05);
  for (uint16_t seq : {1, 2, 3}) SendRecord(a, 1001, seq);
  // b got the relays of 1, 2 and 3; c those of 1 and 3 (it lost 2's).
  uint8_t r3 = LastRelay(b);
  ASSERT_EQ(LastRelay(c), r3);
  Ack(b, r3, 0b11);
  Ack(c, r3, 0b10);
  ASSERT_NE(a.Last<StreamAcked>(), nullptr);
  EXPECT_EQ(Told(a).viewId, 1001);
  EXPECT_EQ(Told(a).newest, 3);
  EXPECT_EQ(Told(a).held, 0b101) << "3 and 1 are held by both, 2 is not";
  // Riding with the sender's own records: the acknowledgements of a Stream packet count too.
  SendRecord(a, 1001, 4);
  std::vector<uint8_t> packet;
  AppendToPacket(packet, Stream{{{2001, {9, 1, 2}}}});
  AppendToPacket(packet, StreamAck{LastRelay(c), 0, {}});
  c.SendRaw(packet, Channel::UNRELIABLE);
  Run(0.06);
  EXPECT_EQ(Told(a).newest, 3) << "b does not hold 4 yet";
  // An acknowledgement repeats the relays before it: b's telling again of 3's counts once.
  Ack(b, LastRelay(b), 0b1);
  EXPECT_EQ(Told(a).newest, 4);
  EXPECT_EQ(Told(a).held, 0b1011);
  // A relay whose record its receiver did not keep (no base for it) holds nothing for that view.
  SendRecord(a, 1001, 5);
  Ack(b, LastRelay(b), 0, {{0, 0}});
  Ack(c, LastRelay(c));
  EXPECT_EQ(Told(a).newest, 4) << "b did not keep 5";
  // Nobody else hears of it, and acknowledging relays one never got changes nothing.
  EXPECT_EQ(b.Count<StreamAcked>(), 0u);
  EXPECT_EQ(c.Count<StreamAcked>(), 0u);
  size_t told = a.Count<StreamAcked>();
  Ack(a, 9, 0xFF);
  EXPECT_EQ(a.Count<StreamAcked>(), told);
  EXPECT_FALSE(a.disconnected);
  // A newcomer holds nothing: the sender hears so, and sends it a full record.
  TestClient& d = InRoom("d");
  SendRecord(a, 1001, 6);
  Ack(b, LastRelay(b));
  EXPECT_EQ(Told(a).held, 0) << "d has acknowledged nothing";
  Ack(c, LastRelay(c));
  Ack(d, LastRelay(d));
  EXPECT_EQ(Told(a).newest, 6);
  EXPECT_EQ(Told(a).held, 1);
}

TEST_F(StreamAcks, ANewSenderStartsWithNothingAcknowledged) {
  TestClient& a = InRoom("a");
  TestClient& b = InRoom("b");
  TestClient& c = InRoom("c");
  a.Send(Spawn("Prop", {1002}, true));  // the master's
  Run(0.05);
  SendRecord(a, 1002, 7);
  Ack(b, LastRelay(b));
  Ack(c, LastRelay(c));
  ASSERT_NE(a.Last<StreamAcked>(), nullptr);
  EXPECT_EQ(Told(a).held, 1);
  // a sends 8, then hands the prop to b, which numbers afresh from 7. c tells of the relays of both at
  // once: what it holds of a's numbering must not count for b's.
  SendRecord(a, 1002, 8);
  a.Send(TransferOwnership{1002, 2});
  Run(0.05);
  SendRecord(b, 1002, 7);
  Ack(c, LastRelay(c), 0b1);
  ASSERT_NE(b.Last<StreamAcked>(), nullptr);
  EXPECT_EQ(Told(b).held, 0) << "a has acknowledged nothing of b's";
  Ack(a, LastRelay(a));
  EXPECT_EQ(Told(b).newest, 7);
  EXPECT_EQ(Told(b).held, 1) << "c's 8 was a's record, not b's";
}

TEST_F(Streams, RecordsBeyondOneDatagramLeaveInSeveralPacketsInOrderAndWhole) {
  // More records in one interval than one relay packet holds: each packet stays within the unreliable
  // limit, and every record arrives once, whole and in order.
  settings.flushInterval = 0.05;
  TestClient& a = InRoom("a");
  TestClient& b = InRoom("b");
  TestClient& c = InRoom("c");
  a.Send(Spawn("MyPlayer", {1001}));
  Run(0.1);
  const size_t before = c.streamPacketBytes.size();
  constexpr int RECORDS = 40;
  for (int i = 0; i < RECORDS; ++i) {
    // The first byte gives the record's index, and the length follows from it: record 14 is 91
    // bytes, each of value 14. A cut or mixed-up record therefore fails the comparison below.
    std::vector<uint8_t> data(90 + i % 13, static_cast<uint8_t>(i));
    // All are sent without a Run in between, so they pile up for the same flush.
    a.Send(Stream{{StreamRecord{1001, data}}}, Channel::UNRELIABLE);
  }
  Run(0.2);
  std::vector<int> seen;
  for (TestClient* receiver : {&b, &c}) {
    seen.clear();
    for (const auto& s : receiver->All<StreamRelay>())
      for (const auto& r : s.records) {
        ASSERT_EQ(r.viewId, 1001);
        ASSERT_FALSE(r.data.empty());
        int i = r.data[0];
        EXPECT_EQ(r.data, std::vector<uint8_t>(90 + i % 13, static_cast<uint8_t>(i))) << "record " << i;
        seen.push_back(i);
      }
    std::vector<int> all(RECORDS);
    for (int i = 0; i < RECORDS; ++i) all[i] = i;
    // Comparing with 0 to 39 in order catches a lost, a repeated and a misplaced record at once.
    EXPECT_EQ(seen, all);
  }
  // At least three new packets. The data alone comes to 3834 bytes: 40 times 90, plus 234 from the
  // varying lengths.
  ASSERT_GT(c.streamPacketBytes.size(), before + 2)
      << "forty records of about 100 bytes need several packets";
  for (size_t i = before; i < c.streamPacketBytes.size(); ++i)
    EXPECT_LE(c.streamPacketBytes[i], settings.maxUnreliableBytes) << "packet " << i;
}

TEST_F(Streams, ABurstOfRecordsLeavesSpreadOverTheIntervalAndNoneWaitsLonger) {
  // Every member's record is taken in by one server step, as a slow step would; the relayed packets must
  // still leave at the recipients' own slots, not all together one interval later.
  settings.flushInterval = 0.02;
  settings.streamFlushInterval = 0.05;
  const double interval = settings.streamFlushInterval;
  constexpr int MEMBERS = 10;
  std::vector<TestClient*> room;
  for (int i = 0; i < MEMBERS; ++i) room.push_back(&InRoom("p" + std::to_string(i)));
  for (TestClient* c : room) c->Send(Spawn("MyPlayer", {c->actor * VIEW_ID_RANGE + 1}));
  Run(0.2);
  for (int round = 0; round < 3; ++round) {
    std::vector<size_t> before;
    for (TestClient* c : room) before.push_back(c->Count<StreamRelay>());
    for (TestClient* c : room)
      c->Send(Stream{{StreamRecord{c->actor * VIEW_ID_RANGE + 1, {1, 2, 3}}}}, Channel::UNRELIABLE);
    const double sent = now;
    std::vector<double> arrived(MEMBERS, -1);
    for (double end = now + 0.08; now < end; now += 0.0005) {
      Server().Step(now);
      for (int i = 0; i < MEMBERS; ++i) {
        room[i]->Poll(now);
        if (arrived[i] < 0 && room[i]->Count<StreamRelay>() > before[i]) arrived[i] = now - sent;
      }
    }
    double first = 1, last = 0;
    for (int i = 0; i < MEMBERS; ++i) {
      ASSERT_GE(arrived[i], 0) << "member " << i << " got nothing in round " << round;
      EXPECT_LE(arrived[i], interval + 1e-9) << "member " << i << " waited past the interval";
      first = std::min(first, arrived[i]);
      last = std::max(last, arrived[i]);
    }
    EXPECT_GE(last - first, interval / 2) << "the sends bunched together in round " << round;
    now += 0.0137;  // the next burst at another point of the interval
    Run(0.0);
  }
}

TEST_F(Streams, RecordsWaitForTheirOwnGridUnlessAMessageGoesFirst) {
  // Records and stream acknowledgements go on a grid coarser than the messages', so a recipient gets one
  // datagram of records per send interval; a message flushed before that takes the waiting records along.
  settings.flushInterval = 0.02;
  settings.streamFlushInterval = 0.05;
  TestClient& a = InRoom("a");
  TestClient& b = InRoom("b");
  TestClient& c = InRoom("c");
  a.Send(Spawn("MyPlayer", {1001}));
  b.Send(Spawn("MyPlayer", {2001}));
  Run(0.2);
  auto step = [&](double seconds) {
    for (double end = now + seconds; now < end; now += 0.0005) {
      Server().Step(now);
      for (TestClient* t : {&a, &b, &c}) t->Poll(now);
    }
  };
  // Records alone: several senders' records in one packet, within the coarse interval.
  size_t before = c.Count<StreamRelay>();
  a.Send(Stream{{StreamRecord{1001, {1, 2}}}}, Channel::UNRELIABLE);
  step(0.01);
  b.Send(Stream{{StreamRecord{2001, {3, 4}}}}, Channel::UNRELIABLE);
  step(0.06);
  ASSERT_EQ(c.Count<StreamRelay>(), before + 1) << "both records should share one packet";
  EXPECT_EQ(c.Last<StreamRelay>()->records.size(), 2u);
  // A record followed by a message: both arrive within the message's interval.
  before = c.Count<StreamRelay>();
  size_t rpcs = c.Count<RpcRelay>();
  a.Send(Stream{{StreamRecord{1001, {5, 6}}}}, Channel::UNRELIABLE);
  a.Send(Rpc{1001, "Hello", static_cast<uint8_t>(RpcTarget::OTHERS), {}});
  double sent = now;
  double rpcAt = -1, recordAt = -1;
  for (double end = now + 0.06; now < end; now += 0.0005) {
    Server().Step(now);
    c.Poll(now);
    if (rpcAt < 0 && c.Count<RpcRelay>() > rpcs) rpcAt = now - sent;
    if (recordAt < 0 && c.Count<StreamRelay>() > before) recordAt = now - sent;
  }
  ASSERT_GE(rpcAt, 0);
  ASSERT_GE(recordAt, 0);
  EXPECT_LE(rpcAt, settings.flushInterval + 1e-9);
  EXPECT_LE(recordAt, rpcAt + 1e-9) << "the record should have left with the message";
}

TEST_F(Streams, AReceiverGetsTheRateItAskedForAndEveryFullRecord) {
  TestClient& a = InRoom("a");
  TestClient& b = InRoom("b");
  TestClient& c = InRoom("c");
  a.Send(Spawn("MyPlayer", {1001}));
  Run(0.1);
  // c needs every fourth record of a's player; a view of no room is ignored.
  c.Send(StreamRates{{{1001, 4}, {7777, 2}}});
  Run(0.1);
  auto seqsOf = [](TestClient& t, size_t from) {
    std::vector<int> seqs;
    auto relays = t.All<StreamRelay>();
    for (size_t i = from; i < relays.size(); ++i)
      for (const auto& r : relays[i].records) seqs.push_back(r.data[1]);
    return seqs;
  };
  auto send = [&](int from, int to) {
    for (int seq = from; seq <= to; ++seq) {
      // Deltas (reference byte 1) but for 7, a full record (reference byte 0, the whole number).
      std::vector<uint8_t> data =
          seq == 7 ? std::vector<uint8_t>{0x80, 7, 0} : std::vector<uint8_t>{0x01, uint8_t(seq)};
      a.Send(Stream{{StreamRecord{1001, data}}}, Channel::UNRELIABLE);
      Run(0.05);
    }
  };
  size_t fromB = b.Count<StreamRelay>(), fromC = c.Count<StreamRelay>();
  send(1, 12);
  EXPECT_EQ(seqsOf(b, fromB), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(seqsOf(c, fromC), (std::vector<int>{4, 7, 8, 12}));
  // Back to every record.
  c.Send(StreamRates{{{1001, 1}}});
  Run(0.1);
  fromC = c.Count<StreamRelay>();
  send(13, 15);
  EXPECT_EQ(seqsOf(c, fromC), (std::vector<int>{13, 14, 15}));
  EXPECT_FALSE(c.disconnected);
  // A rate the codec's numbering cannot line up is malformed.
  c.Send(StreamRates{{{1001, 3}}});
  Run(0.1);
  EXPECT_TRUE(c.disconnected);
  EXPECT_FALSE(a.disconnected);
}

using Protection = ServerTest;

TEST_F(Protection, AMalformedMessageDisconnectsOnlyItsSender) {
  struct Case {
    const char* name;
    std::vector<uint8_t> packet;
    Channel channel;
    const char* reason;
  };
  auto packetOf = [](const std::vector<uint8_t>& message) {
    std::vector<uint8_t> p;
    p.push_back(static_cast<uint8_t>(message.size()));
    for (uint8_t b : message) p.push_back(b);
    return p;
  };
  std::vector<uint8_t> nanFloat = {static_cast<uint8_t>(MessageType::SetPlayerProps),
                                   1,
                                   1,
                                   'k',
                                   static_cast<uint8_t>(ValueType::FLOAT),
                                   0,
                                   0,
                                   0xC0,
                                   0x7F};
  std::vector<uint8_t> oversized(settings.maxReliableBytes + 1, 0);
  std::vector<uint8_t> badTarget;
  AppendToPacket(badTarget, Rpc{1001, "X", 9, {}});
  std::vector<uint8_t> fromServer;
  AppendToPacket(fromServer, Welcome{PROTOCOL_VERSION});
  std::vector<uint8_t> goodThenBad;
  AppendToPacket(goodThenBad, SetPlayerProps{{{"Kills", int32_t{99}}}});
  for (uint8_t b : {2, 0xEE, 0}) goodThenBad.push_back(b);
  // An acknowledgement that reports a record of a relay it does not acknowledge, alone and riding with
  // records (the fast path).
  const uint8_t ack = static_cast<uint8_t>(MessageType::StreamAck);
  std::vector<uint8_t> badAck = {ack, 5, 0b1, 1, 3, 0};
  std::vector<uint8_t> recordsThenBadAck;
  AppendToPacket(recordsThenBadAck, Stream{{{2001, {9, 1, 2}}}});
  for (uint8_t b : packetOf(badAck)) recordsThenBadAck.push_back(b);
  const Case cases[] = {
      {"ack of a relay it leaves out", packetOf(badAck), Channel::UNRELIABLE,
       "stream acknowledgement of a record in a relay it does not acknowledge"},
      {"records then a bad ack", recordsThenBadAck, Channel::UNRELIABLE,
       "stream acknowledgement of a record in a relay it does not acknowledge"},
      {"unknown type", packetOf({0xEE}), Channel::RELIABLE, "unknown message type"},
      {"truncated field", packetOf({static_cast<uint8_t>(MessageType::JoinRoom), 5, 'a'}), Channel::RELIABLE,
       "truncated"},
      {"length past the end",
       {9, static_cast<uint8_t>(MessageType::JoinLobby)},
       Channel::RELIABLE,
       "truncated"},
      {"trailing bytes", packetOf({static_cast<uint8_t>(MessageType::LeaveRoom), 0}), Channel::RELIABLE,
       "trailing bytes"},
      {"not finite", packetOf(nanFloat), Channel::RELIABLE, "not finite"},
      {"bad bool", packetOf({static_cast<uint8_t>(MessageType::SetPlayerProps), 1, 1, 'k', 0, 7}),
       Channel::RELIABLE, "bad bool"},
      {"bad rpc target", badTarget, Channel::RELIABLE, "unknown RPC target"},
      {"server message", fromServer, Channel::RELIABLE, "not a message a client sends"},
      {"oversized", oversized, Channel::RELIABLE, "over the limit"},
      {"oversized unreliable", std::vector<uint8_t>(settings.maxUnreliableBytes + 1, 0), Channel::UNRELIABLE,
       "over the limit"},
      {"good then bad", goodThenBad, Channel::RELIABLE, "unknown message type"},
      {"cut stream record", packetOf({static_cast<uint8_t>(MessageType::Stream), 1, 0xD2, 0x0F, 9, 1}),
       Channel::UNRELIABLE, "Stream.records: truncated"},
  };
  int round = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::string room = "room" + std::to_string(round++);
    TestClient& a = InRoom("a", room);
    TestClient& bad = InRoom("bad", room);
    TestClient& c = InRoom("c", room);
    a.Send(Spawn("Car", {1001}, true));
    Run(0.05);
    size_t aBefore = a.inbox.size();
    bad.SendRaw(k.packet, k.channel);
    Run(0.05);
    EXPECT_TRUE(bad.disconnected);
    ASSERT_NE(bad.Last<Refused>(), nullptr);
    EXPECT_TRUE(LogHas(k.reason)) << logLines.back();
    // The others see the sender leave and nothing else.
    ASSERT_EQ(a.inbox.size(), aBefore + 1);
    ASSERT_NE(a.Last<PlayerLeft>(), nullptr);
    EXPECT_EQ(a.Last<PlayerLeft>()->actor, 2);
    EXPECT_EQ(c.Last<PlayerLeft>()->actor, 2);
    EXPECT_EQ(c.Last<PlayerPropsChanged>(), nullptr);
    TestClient& late = InRoom("late", room);
    EXPECT_EQ(late.Count<Instantiated>(), 1u);
    EXPECT_EQ(late.Last<JoinedRoom>()->players.size(), 3u);
  }
}

TEST_F(Protection, AFloodingPeerIsThrottledAndOthersKeepGoing) {
  settings.maxMessagesPerSecond = 50;
  TestClient& a = InRoom("a");
  TestClient& flood = InRoom("f");
  for (int i = 0; i < 500; ++i) flood.Send(Rpc{3, "Spam", static_cast<uint8_t>(RpcTarget::OTHERS), {}});
  Run(0.05);
  size_t got = a.Count<RpcRelay>();
  EXPECT_GT(got, 0u);
  EXPECT_LE(got, 2 * 50u + 5);
  EXPECT_TRUE(LogHas("over 50 messages per second"));
  TestClient& b = InRoom("b");
  b.Send(Rpc{3, "Fine", static_cast<uint8_t>(RpcTarget::OTHERS), {}});
  Run(0.05);
  EXPECT_EQ(a.Last<RpcRelay>()->method.name, "Fine");
}

// Property changes dropped over the rate are answered all the same, in their turn among the others, so the
// sender knows each of its changes that did not take; one packet mixes both kinds.
TEST_F(Protection, PropertyChangesOverTheRateAreRefusedInOrderByNumber) {
  settings.maxMessagesPerSecond = 10;  // a burst of 20
  settings.maxPropertyKeys = 1;
  TestClient& a = InRoom("a");
  TestClient& b = InRoom("b");
  Run(1);  // the joins' budget back
  std::vector<uint8_t> packet;
  for (int32_t i = 1; i <= 30; ++i)
    AppendToPacket(packet, SetPlayerProps{{{i == 5 ? "second key" : "n", Value(i)}}});
  b.SendRaw(packet);
  Run(0.05);
  std::vector<int32_t> refused;
  for (const auto& r : b.All<PropsRefused>()) refused.push_back(r.index);
  ASSERT_GE(refused.size(), 2u);
  EXPECT_EQ(refused[0], 5) << "over the key limit, answered before the later ones";
  int32_t over = refused[1];
  EXPECT_GT(over, 15) << "the burst lets the first ones through";
  std::vector<int32_t> expected{5};
  for (int32_t i = over; i <= 30; ++i) expected.push_back(i);
  EXPECT_EQ(refused, expected);
  EXPECT_EQ(b.All<PropsRefused>().back().reason, "over the message rate");
  EXPECT_EQ(a.Count<PlayerPropsChanged>(), static_cast<size_t>(over - 2));
  EXPECT_EQ(*FindProperty(a.Last<PlayerPropsChanged>()->props, "n"), Value(over - 1));
}

}  // namespace
}  // namespace fray::net::test
