// The client library in client worlds, with the in-process harness: one server, several worlds.
#include <gtest/gtest.h>

#include "harness/cluster.h"
#include "net_content.h"
#include "platform/anim/animator.h"
#include "platform/core/component_registry.h"
#include "platform/core/entity.h"
#include "platform/input/input.h"
#include "platform/net/network_animator.h"
#include "platform/net/network_transform.h"
#include "platform/net/network_view.h"
#include "platform/physics/rigidbody.h"
#include "test_client.h"

namespace fray::net {
namespace {

// Answers RPCs, streams a counter and keeps what it saw.
class NetProbe : public Component, public RpcReceiver, public StreamObserver {
 public:
  // Raised by the owner in the streaming test and carried to the other copies by OnSerializeView.
  int counter = 0;
  // Taken in Awake, so a test can tell that the instantiation data is already in place when Awake
  // runs.
  ValueList dataAtAwake;
  std::vector<std::string> calls;

  void Awake() override {
    if (auto* v = GetComponent<NetworkView>()) dataAtAwake = v->InstantiationData();
  }
  void Rpcs(RpcRegistry& rpc) override {
    // The handler's signature decides which arguments are accepted. TakeDamage wants a float and
    // then a string, and a call with other types or another count never reaches it.
    rpc("TakeDamage", &NetProbe::TakeDamage);
    rpc("Ping", &NetProbe::Ping);
  }
  void TakeDamage(float damage, std::string from) {
    // The sender is read while the handler runs, since CurrentRpc describes the call being
    // handled. The cast drops the fraction, so 10.0f is written as 10.
    calls.push_back("TakeDamage " + std::to_string(static_cast<int>(damage)) + " " + from + " sender " +
                    std::to_string(GetWorld().System<NetworkClient>().CurrentRpc().sender));
  }
  void Ping(int n) {
    calls.push_back("Ping " + std::to_string(n));
    // Also goes to the world's log, where tests can count runs or compare whole sessions without
    // finding the probe.
    GetWorld().GetLog().Write("probe Ping " + std::to_string(n));
  }
  // One method serves both directions: the owner's counter is written to the stream and a remote
  // copy's counter is set from it.
  void OnSerializeView(StateStream& stream) override { stream.Serialize(counter); }
};

// Writes each network callback to its world's log.
class NetWatcher : public Component, public NetworkListener {
 public:
  void Say(const std::string& s) { GetWorld().GetLog().Write("cb " + s); }
  void OnConnectedToService() override { Say("connected"); }
  void OnJoinedLobby() override { Say("lobby"); }
  void OnRoomListChanged(const std::vector<RoomEntry>& rooms) override {
    Say("rooms " + std::to_string(rooms.size()));
  }
  void OnJoinedRoom() override { Say("joined " + GetWorld().System<NetworkClient>().RoomName()); }
  void OnJoinRoomFailed(RoomError code, const std::string&) override {
    Say("join failed " + std::to_string(static_cast<int>(code)));
  }
  void OnCreateRoomFailed(RoomError code, const std::string&) override {
    Say("create failed " + std::to_string(static_cast<int>(code)));
  }
  void OnPlayerEntered(const NetworkPlayer& p) override { Say("entered " + std::to_string(p.actor)); }
  void OnPlayerLeft(const NetworkPlayer& p) override { Say("left " + std::to_string(p.actor)); }
  void OnMasterSwitched(const NetworkPlayer& p) override { Say("master " + std::to_string(p.actor)); }
  void OnPlayerPropertiesChanged(const NetworkPlayer& p, const std::vector<std::string>& keys) override {
    Say("props " + std::to_string(p.actor) + Keys(keys));
  }
  void OnRoomPropertiesChanged(const std::vector<std::string>& keys) override {
    Say("room props" + Keys(keys));
  }
  static std::string Keys(const std::vector<std::string>& keys) {
    std::string out;
    for (const auto& k : keys) out += " " + k;
    return out;
  }
  void OnDisconnectedFromService(DisconnectCause c, const std::string& why) override {
    Say(std::string("disconnected ") + CauseName(c) + " " + why);
  }
};

// Walks its entity along x by the "Horizontal" axis on the client that owns it.
class NetWalker : public Component {
 public:
  void Update() override {
    auto* view = GetComponent<NetworkView>();
    // A remote copy must not act on local input: its position comes from the owner's records, and
    // both would fight over it.
    if (!view || !view->IsMine()) return;
    float axis = GetWorld().System<Input>().GetAxisRaw("Horizontal");
    // Three units per second at full axis, so one second of held input moves the entity by about 3
    // units.
    GetEntity().SetPosition(GetEntity().Position() + Vector3{axis * 3 * GetWorld().DeltaTime(), 0, 0});
    // True only in the frame of the press, so one tap makes one call.
    if (GetWorld().System<Input>().GetButtonDown("Fire")) view->Rpc("Ping", RpcTarget::ALL, 99);
  }
};

}  // namespace

std::string test::NetContent() {
  ComponentRegistry::Add<NetProbe>("NetProbe");
  ComponentRegistry::Add<NetWatcher>("NetWatcher");
  ComponentRegistry::Add<NetWalker>("NetWalker");
  return std::string(FRAY_TESTS_DIR "/platform/net/content");
}

namespace {

class NetClients : public ::testing::Test {
 protected:
  void Make(int n, LinkConditions link = {}, size_t maxPropertyKeys = 512) {
    fray::test::ClusterOptions o;
    o.clients = n;
    o.contentDir = test::NetContent();
    o.link = link;
    o.server.maxPropertyKeys = maxPropertyKeys;
    cluster = std::make_unique<fray::test::Cluster>(o);
    for (int i = 0; i < n; ++i) {
      World::Scope scope(W(i));
      W(i).LoadSceneNow("Lobby");
      Net(i).SetNickname("player" + std::to_string(i));
    }
    ASSERT_TRUE(cluster->StepUntil([&] {
      for (int i = 0; i < n; ++i)
        if (!Net(i).InLobby()) return false;
      return true;
    }));
  }

  World& W(int i) { return cluster->Client(i); }
  NetworkClient& Net(int i) { return cluster->Net(i); }
  bool LogHas(int i, const std::string& part) { return W(i).GetLog().Contains(part); }

  /// Runs f in client i's world, as game code would.
  template <class F>
  auto In(int i, F f) {
    World::Scope scope(W(i));
    return f(Net(i));
  }

  // Joins the room if another client is already in it, otherwise creates it. The first caller
  // therefore becomes actor 1 and the master, and later callers get the next numbers: Join(0) then
  // Join(1) makes client 1 actor 2.
  void Join(int i, const std::string& room = "r1") {
    bool exists = false;
    for (int k = 0; k < cluster->Size(); ++k)
      if (k != i && Net(k).InRoom() && Net(k).RoomName() == room) exists = true;
    In(i, [&](NetworkClient& n) {
      if (exists)
        n.JoinRoom(room);
      else
        n.CreateRoom(room, {});
    });
    ASSERT_TRUE(cluster->StepUntil([&] { return Net(i).InRoom(); })) << "client " << i;
  }

  // Gives null if the client has no such view or the view has no probe. IDs tell who created the
  // entity: the first view of actor 1 is 1001 and that of actor 2 is 2001, while views placed in a
  // scene have low numbers such as 1.
  NetProbe* ProbeOf(int client, int viewId) {
    NetworkView* v = Net(client).FindView(viewId);
    return v ? v->GetComponent<NetProbe>() : nullptr;
  }

  std::unique_ptr<fray::test::Cluster> cluster;
};

TEST_F(NetClients, TheLobbyListsRoomsAndJoinsFailWithTheirCodes) {
  Make(3);
  RoomOptions options;
  // With one seat the creator fills the room, which sets up the FULL case below.
  options.maxPlayers = 1;
  options.props = {{"Map", std::string("Moon")}, {"GameMode", std::string("Normal")}, {"Hidden", int32_t{1}}};
  // Only the keys named here reach the lobby. "Hidden" is left out to show that the other
  // properties are held back from the list.
  options.lobbyKeys = {"Map", "GameMode"};
  In(0, [&](NetworkClient& n) { n.CreateRoom("solo", options); });
  ASSERT_TRUE(cluster->StepUntil([&] { return Net(1).RoomList().size() == 1; }));
  const RoomEntry& e = Net(1).RoomList()[0];
  EXPECT_EQ(e.name, "solo");
  EXPECT_EQ(e.maxPlayers, 1);
  EXPECT_EQ(e.props, (PropertyTable{{"Map", std::string("Moon")}, {"GameMode", std::string("Normal")}}));
  EXPECT_TRUE(LogHas(1, "cb rooms 1"));
  EXPECT_TRUE(LogHas(0, "cb joined solo"));

  struct Case {
    bool create;
    const char* room;
    RoomError code;
  };
  // A refused request leaves client 1 in the lobby, so the cases can follow one another without a
  // reset.
  for (const Case& c : {Case{false, "solo", RoomError::FULL}, Case{false, "nowhere", RoomError::NOT_FOUND},
                        Case{true, "solo", RoomError::NAME_TAKEN}}) {
    In(1, [&](NetworkClient& n) { c.create ? n.CreateRoom(c.room, {}) : n.JoinRoom(c.room); });
    cluster->Step(0.1);
    std::string line = std::string(c.create ? "cb create failed " : "cb join failed ") +
                       std::to_string(static_cast<int>(c.code));
    EXPECT_TRUE(LogHas(1, line)) << line;
    EXPECT_FALSE(Net(1).InRoom());
  }
}

TEST_F(NetClients, PlayersAreInActorOrderAndTheMasterHandsOver) {
  Make(3);
  for (int i = 0; i < 3; ++i) Join(i);
  cluster->Step(0.1);
  auto players = Net(2).Players();
  ASSERT_EQ(players.size(), 3u);
  EXPECT_EQ(players[0]->actor, 1);
  EXPECT_EQ(players[1]->nickname, "player1");
  EXPECT_TRUE(players[2]->isLocal);
  EXPECT_TRUE(Net(0).IsMasterClient());
  EXPECT_FALSE(Net(1).IsMasterClient());
  EXPECT_TRUE(LogHas(0, "cb entered 3"));

  // Actors 2 and 3 remain, and both must agree that actor 2 is now the master.
  In(0, [](NetworkClient& n) { n.LeaveRoom(); });
  cluster->Step(0.1);
  EXPECT_TRUE(Net(1).IsMasterClient());
  for (int i : {1, 2}) {
    EXPECT_TRUE(LogHas(i, "cb left 1"));
    EXPECT_TRUE(LogHas(i, "cb master 2"));
    EXPECT_EQ(Net(i).Players().size(), 2u);
  }
  EXPECT_TRUE(Net(0).InLobby());
}

TEST_F(NetClients, TheLogLevelSelectsWhatTheClientWrites) {
  Make(2);
  In(0, [](NetworkClient& n) { n.SetLogLevel(NetLogLevel::INFORMATIONAL); });
  In(1, [](NetworkClient& n) { n.SetLogLevel(NetLogLevel::ERRORS); });
  Join(0);
  Join(1);
  cluster->Step(0.1);
  EXPECT_TRUE(LogHas(0, "net: joined room r1 as actor 1"));
  EXPECT_TRUE(LogHas(0, "net: actor 2 entered"));
  EXPECT_FALSE(LogHas(0, "net: received"));
  EXPECT_FALSE(LogHas(1, "net: joined room"));
  In(1, [](NetworkClient& n) {
    n.SetLogLevel(NetLogLevel::FULL);
    n.SetRoomProperties({{"Map", std::string("x")}});
  });
  cluster->Step(0.1);
  EXPECT_TRUE(LogHas(1, "net: room properties are set by the master client only"))
      << "problems show at every level";
  In(0, [](NetworkClient& n) { n.SetLocalPlayerProperties({{"Kills", int32_t{1}}}); });
  cluster->Step(0.1);
  EXPECT_FALSE(LogHas(1, "net: received PlayerPropsChanged"))
      << "full logs each message only while message logging is on";
  In(1, [](NetworkClient& n) { n.SetMessageLogging(true); });
  In(0, [](NetworkClient& n) { n.SetLocalPlayerProperties({{"Kills", int32_t{2}}}); });
  cluster->Step(0.1);
  EXPECT_TRUE(LogHas(1, "net: received PlayerPropsChanged"));
}

TEST_F(NetClients, ALateJoinerSeesCurrentProperties) {
  Make(2);
  Join(0);
  In(0, [](NetworkClient& n) {
    n.SetLocalPlayerProperties({{"Kills", int32_t{0}}, {"Deaths", int32_t{2}}});
    // Properties merge by key: this replaces Kills and leaves Deaths alone, so the late joiner
    // must see 3 and 2.
    n.SetLocalPlayerProperties({{"Kills", int32_t{3}}});
    n.SetRoomProperties({{"Map", std::string("Arena")}});
  });
  cluster->Step(0.1);
  // Joins after all the changes, so it can know them only from the state handed over on joining.
  Join(1);
  const NetworkPlayer* first = Net(1).Player(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->props, (PropertyTable{{"Kills", int32_t{3}}, {"Deaths", int32_t{2}}}));
  EXPECT_EQ(Net(1).RoomProperties(), (PropertyTable{{"Map", std::string("Arena")}}));
  In(1, [](NetworkClient& n) { n.SetLocalPlayerProperties({{"Kills", int32_t{1}}}); });
  cluster->Step(0.1);
  EXPECT_EQ(*FindProperty(Net(0).Player(2)->props, "Kills"), Value(int32_t{1}));
}

// The server holds a table to 4 keys here: a change that would go over it is refused, and its sender takes
// it back, to what the server holds under its own later changes, so both clients agree again.
TEST_F(NetClients, APropertyChangeTheServerRefusesIsTakenBackOnItsSender) {
  Make(2, {.delay = 0.02}, 4);
  Join(0);
  Join(1);
  auto keys = [](const std::string& prefix, int n) {
    PropertyTable t;
    for (int i = 0; i < n; ++i) t.emplace_back(prefix + std::to_string(i), Value(int32_t{i}));
    return t;
  };
  struct Case {
    const char* what;
    bool room;
    std::vector<PropertyTable> changes;  // sent in one frame
    PropertyTable expected;              // the sender's table after the answers, the other's too
    const char* refusal;                 // in the sender's log, or null
    const char* callback;                // the sender's listener, or null
  };
  const Case cases[] = {
      {"accepted", false, {{{"Kills", int32_t{2}}}}, {{"Kills", int32_t{2}}}, nullptr, nullptr},
      {"five new keys, over the limit",
       false,
       {keys("x", 5)},
       {{"Kills", int32_t{2}}},
       "server refused player properties change #2 of 'x0', 'x1', 'x2', 'x3', 'x4': the player's properties "
       "would hold 6 keys",
       "cb props 1 x0 x1 x2 x3 x4"},
      {"a refused change, then one the server takes, of the same key",
       false,
       {{{"Kills", int32_t{5}},
         {"y0", int32_t{0}},
         {"y1", int32_t{0}},
         {"y2", int32_t{0}},
         {"y3", int32_t{0}}},
        {{"Kills", int32_t{6}}}},
       {{"Kills", int32_t{6}}},
       "server refused player properties change #3",
       "cb props 1 Kills y0 y1 y2 y3"},
      {"room properties over the limit",
       true,
       {{{"Map", std::string("Arena")}}, keys("r", 4)},
       {{"Map", std::string("Arena")}},
       "server refused room properties change #2 of 'r0', 'r1', 'r2', 'r3': the room's properties would hold "
       "5",
       "cb room props r0 r1 r2 r3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    In(0, [&](NetworkClient& n) {
      for (const PropertyTable& t : c.changes)
        c.room ? n.SetRoomProperties(t) : n.SetLocalPlayerProperties(t);
    });
    // Shown at once on the sender, refused or not.
    const PropertyTable& mine = c.room ? Net(0).RoomProperties() : Net(0).LocalPlayer()->props;
    for (const auto& [k, v] : c.changes.back()) EXPECT_EQ(*FindProperty(mine, k), v) << k;
    cluster->Step(0.2);
    EXPECT_EQ(c.room ? Net(0).RoomProperties() : Net(0).LocalPlayer()->props, c.expected);
    EXPECT_EQ(c.room ? Net(1).RoomProperties() : Net(1).Player(1)->props, c.expected);
    if (c.refusal) {
      EXPECT_TRUE(LogHas(0, c.refusal)) << testing::PrintToString(W(0).GetLog().Lines());
    }
    if (c.callback) {
      EXPECT_TRUE(LogHas(0, c.callback)) << testing::PrintToString(W(0).GetLog().Lines());
    }
  }
  EXPECT_TRUE(LogHas(1, "cb props 1 Kills")) << "the other client hears of accepted changes";
}

// The state hash sees the room as each client has it: another player's kill or a room property counts there.
TEST_F(NetClients, TheStateHashSeesRoomAndPlayerPropertiesAsThisClientHasThem) {
  Make(2);
  Join(0);
  Join(1);
  // Both keys exist before the first hash is taken, so the later kill changes a value and not the
  // set of keys.
  In(0, [](NetworkClient& n) {
    n.SetLocalPlayerProperties({{"Kills", int32_t{0}}, {"Deaths", int32_t{0}}});
  });
  cluster->Step(0.1);
  uint64_t before = W(1).StateHash();
  cluster->Step(0.1);
  ASSERT_EQ(W(1).StateHash(), before) << "a quiet room hashes alike from frame to frame";
  In(0, [](NetworkClient& n) { n.SetLocalPlayerProperties({{"Kills", int32_t{1}}}); });
  // No step has run since the change, so client 1 cannot know of it and its hash must stand still.
  EXPECT_EQ(W(1).StateHash(), before) << "not arrived yet";
  cluster->Step(0.1);
  uint64_t afterKill = W(1).StateHash();
  EXPECT_NE(afterKill, before);
  In(0, [](NetworkClient& n) { n.SetRoomProperties({{"Map", std::string("Moon")}}); });
  cluster->Step(0.1);
  EXPECT_NE(W(1).StateHash(), afterKill);
}

TEST_F(NetClients, LateJoinersGetEntitiesInOrderWithDataAndCurrentOwners) {
  Make(3);
  Join(0);
  Join(1);
  In(0, [](NetworkClient& n) {
    n.Instantiate("NetBox", {1, 0, 0}, Quaternion::Identity(), 0, {int32_t{4}, std::string("x")});
    // The final true makes the car a room object. Its views have owner 0 until a player takes
    // them, and meanwhile they count as the master's.
    n.Instantiate("Car", {5, 0, 0}, Quaternion::Identity(), 0, {}, true);
  });
  cluster->Step(0.1);
  // The car's root and turret views: 1002 and 1003.
  In(1, [&](NetworkClient& n) { n.FindView(1002)->RequestOwnership(); });
  // Ownership moves before client 2 joins, so the joiner must be told the present owner and not
  // the one at creation.
  cluster->Step(0.1);
  Join(2);
  cluster->Step(0.1);
  NetProbe* box = ProbeOf(2, 1001);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->dataAtAwake, (ValueList{int32_t{4}, std::string("x")}));
  EXPECT_EQ(box->GetEntity().Position().x, 1);
  NetworkView* car = Net(2).FindView(1002);
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(car->Owner(), 2);
  // Ownership belongs to a view, not to the whole entity: the request took the root's view, and
  // the turret's view stays with the room.
  EXPECT_EQ(Net(2).FindView(1003)->Owner(), 0);
  EXPECT_TRUE(car->IsRoomObject());
  EXPECT_TRUE(In(1, [](NetworkClient& n) { return n.FindView(1002)->IsMine(); }));
  EXPECT_FALSE(In(0, [](NetworkClient& n) { return n.FindView(1002)->IsMine(); }));
  EXPECT_TRUE(In(0, [](NetworkClient& n) { return n.FindView(1003)->IsMine(); }));
  // Creation order is kept: the box came first.
  auto roots = W(2).Roots();
  std::vector<std::string> names;
  for (Entity* e : roots) names.push_back(e->Name());
  // find returns positions in the list of roots, so the smaller one was created earlier.
  EXPECT_LT(std::find(names.begin(), names.end(), "NetBox"), std::find(names.begin(), names.end(), "Car"));
}

TEST_F(NetClients, ALeaversEntitiesGoAndRoomObjectsStayWithTheMaster) {
  Make(3);
  for (int i = 0; i < 3; ++i) Join(i);
  In(0, [](NetworkClient& n) { n.Instantiate("Car", {}, Quaternion::Identity(), 0, {}, true); });
  In(1, [](NetworkClient& n) { n.Instantiate("NetBox", {}, Quaternion::Identity()); });
  cluster->Step(0.1);
  // Hands the room's car to actor 2, who is about to leave. This sets apart the two fates tested
  // below: its own box goes with it, while the car it merely holds must survive.
  In(1, [](NetworkClient& n) { n.FindView(1001)->TransferOwnership(2); });
  cluster->Step(0.1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Net(i).FindView(1001)->Owner(), 2) << i;
  In(1, [](NetworkClient& n) { n.Disconnect(); });
  cluster->Step(0.2);
  for (int i : {0, 2}) {
    EXPECT_EQ(Net(i).FindView(2001), nullptr) << i;
    ASSERT_NE(Net(i).FindView(1001), nullptr) << i;
    // The car falls back to the room, owner 0, which the master then controls.
    EXPECT_EQ(Net(i).FindView(1001)->Owner(), 0);
  }
  EXPECT_TRUE(In(0, [](NetworkClient& n) { return n.FindView(1001)->IsMine(); }));
  EXPECT_TRUE(LogHas(1, "cb disconnected local"));
  EXPECT_EQ(W(1).FindWithTag("Car"), nullptr) << "a client out of the room keeps no networked entities";
}

TEST_F(NetClients, ViewIdsOfDestroyedEntitiesComeBackAfterTheRangeIsUsed) {
  Make(2);
  Join(0);
  Join(1);
  // A long match: far more instantiations than the 999 IDs of an actor's range, a few alive at a time.
  std::vector<Entity*> alive;
  for (int i = 0; i < 1500; ++i) {
    Entity* e = In(0, [](NetworkClient& n) { return n.Instantiate("NetBox", {}, Quaternion::Identity()); });
    ASSERT_NE(e, nullptr) << i;
    alive.push_back(e);
    // The fourth entity pushes out the oldest, so three are alive after each pass and the others'
    // IDs can be used again.
    if (alive.size() > 3) {
      In(0, [&](NetworkClient& n) { n.Destroy(*alive.front()); });
      alive.erase(alive.begin());
    }
    cluster->Step(0.02);  // within the server's message rate
  }
  cluster->Step(0.2);
  // An ID that comes round again must be as acceptable to the server as a fresh one, so no refusal
  // may appear in its log.
  for (const auto& l : cluster->ServerLog()) EXPECT_EQ(l.find("refused"), std::string::npos) << l;
  for (Entity* e : alive) {
    int id = e->GetComponent<NetworkView>()->ViewId();
    EXPECT_NE(Net(1).FindView(id), nullptr) << id;
  }
  // Three and not 1500: the destroys reached the other client as well.
  EXPECT_EQ(W(1).FindObjectsOfType<NetProbe>().size(), 3u);
}

TEST_F(NetClients, RpcTargetsAndTheStampedSender) {
  // The delay separates calls that run at once on the caller from those that have to cross the
  // link.
  Make(3, {.delay = 0.05});
  for (int i = 0; i < 3; ++i) Join(i);
  In(1, [](NetworkClient& n) { n.Instantiate("NetBox", {}, Quaternion::Identity()); });
  cluster->Step(0.3);
  auto calls = [&](int i) { return ProbeOf(i, 2001)->calls; };
  In(2,
     [](NetworkClient& n) { n.FindView(2001)->Rpc("TakeDamage", RpcTarget::ALL, 10.0f, std::string("c")); });
  EXPECT_EQ(calls(2), (std::vector<std::string>{"TakeDamage 10 c sender 3"}))
      << "All runs on the sender at once";
  // No step has run yet, so the call cannot have reached another client.
  EXPECT_TRUE(calls(0).empty());
  cluster->Step(0.3);
  EXPECT_EQ(calls(0), (std::vector<std::string>{"TakeDamage 10 c sender 3"}));
  EXPECT_EQ(calls(1), calls(0));

  // From client 2, OTHERS reaches clients 0 and 1. MASTER from client 1 reaches client 0 alone,
  // and client 0, being the master, runs its own call locally.
  In(2, [](NetworkClient& n) { n.FindView(2001)->Rpc("Ping", RpcTarget::OTHERS, 1); });
  In(1, [](NetworkClient& n) { n.FindView(2001)->Rpc("Ping", RpcTarget::MASTER, 2); });
  In(0, [](NetworkClient& n) { n.FindView(2001)->Rpc("Ping", RpcTarget::MASTER, 3); });
  EXPECT_EQ(calls(0).back(), "Ping 3") << "the master's own call to Master runs at once";
  cluster->Step(0.3);
  EXPECT_EQ(calls(2).size(), 1u) << "Others skips the sender";
  EXPECT_EQ(calls(1), (std::vector<std::string>{"TakeDamage 10 c sender 3", "Ping 1"}));
  auto master = calls(0);
  // Sorted because the calls from clients 1 and 2 come from different senders, and their order of
  // arrival is not part of what is tested.
  std::sort(master.begin(), master.end());
  EXPECT_EQ(master, (std::vector<std::string>{"Ping 1", "Ping 2", "Ping 3", "TakeDamage 10 c sender 3"}));
}

TEST_F(NetClients, RpcsWithWrongArgumentsOrUnknownNamesAreLoggedAndDropped) {
  Make(2);
  Join(0);
  Join(1);
  In(0, [](NetworkClient& n) { n.Instantiate("NetBox", {}, Quaternion::Identity()); });
  cluster->Step(0.1);
  In(0, [](NetworkClient& n) {
    NetworkView* v = n.FindView(1001);
    // Three ways to be dropped: swapped types, a missing argument and an unknown name. They go to
    // OTHERS, so the complaints appear in the log of the receiver, client 1.
    v->Rpc("TakeDamage", RpcTarget::OTHERS, std::string("ten"), 10.0f);
    v->Rpc("TakeDamage", RpcTarget::OTHERS, 10.0f);
    v->Rpc("Explode", RpcTarget::OTHERS);
  });
  cluster->Step(0.1);
  EXPECT_TRUE(ProbeOf(1, 1001)->calls.empty());
  EXPECT_TRUE(
      LogHas(1, "RPC TakeDamage on view 1001 dropped: argument 1 is string, the handler wants float"));
  EXPECT_TRUE(LogHas(1, "RPC TakeDamage on view 1001 dropped: 1 arguments, the handler takes 2"));
  EXPECT_TRUE(LogHas(1, "RPC Explode on view 1001 dropped: no handler"));
}

TEST_F(NetClients, RpcsTravelAsTheirPlaceInTheSharedTableOfNames) {
  Make(2);
  Join(0);
  Join(1);
  In(0, [](NetworkClient& n) { n.Instantiate("NetBox", {}, Quaternion::Identity()); });
  cluster->Step(0.1);
  SetRpcNames({"Spare", "TakeDamage", "Ping"});
  EXPECT_EQ(RpcMethodOf("Ping"), RpcMethod::Place(3));
  EXPECT_EQ(RpcMethodOf("Explode"), RpcMethod("Explode")) << "a name not in the table goes spelled out";
  In(0, [](NetworkClient& n) {
    n.FindView(1001)->Rpc("Ping", RpcTarget::OTHERS, 7);
    n.FindView(1001)->Rpc("Explode", RpcTarget::OTHERS);
  });
  cluster->Step(0.1);
  EXPECT_EQ(ProbeOf(1, 1001)->calls, (std::vector<std::string>{"Ping 7"}));
  EXPECT_TRUE(LogHas(1, "RPC Explode on view 1001 dropped: no handler"));
  // A place the receiver's table does not reach (a peer of another build) is dropped and told.
  In(0, [](NetworkClient& n) { n.FindView(1001)->Rpc("Ping", RpcTarget::OTHERS, 8); });
  SetRpcNames({"Ping"});
  cluster->Step(0.1);
  EXPECT_EQ(ProbeOf(1, 1001)->calls.size(), 1u);
  EXPECT_TRUE(LogHas(1, "RPC #3 from actor 1 dropped: past the end of this client's table of RPC names"));
  SetRpcNames({});
}

TEST_F(NetClients, StateStreamsGoFromTheOwnerAtTheSendRateAndRemoteCopiesFollow) {
  Make(2, {.delay = 0.03});
  Join(0);
  Join(1);
  Entity* car = In(0, [](NetworkClient& n) {
    return n.Instantiate("Car", {0, 0, 0}, Quaternion::Identity(), 0, {}, true);
  });
  ASSERT_NE(car, nullptr);
  NetProbe* own = car->GetComponent<NetProbe>();
  cluster->script = [&](int client, World&) {
    // The script runs once per client and frame. Only client 0, the master and so the controller
    // of this room object, may change the state.
    if (client != 0) return;
    own->counter++;
    car->SetPosition(car->Position() + Vector3{0.1f, 0, 0});  // 5 units per second
  };
  cluster->Step(2.0);
  NetProbe* remote = ProbeOf(1, 1001);
  ASSERT_NE(remote, nullptr);
  // Two seconds at 50 frames per second take the owner to about 100. The copy is behind, but a
  // stream that stalled would leave it well below 80.
  EXPECT_GT(remote->counter, 80);
  EXPECT_LE(remote->counter, own->counter);
  // About two send intervals and the link delay behind: 0.1 s + 0.03 s at 5 units per second.
  float lag = car->Position().x - remote->GetEntity().Position().x;
  // 0.13 s at 5 units per second is about 0.65 units. The bounds allow roughly half and twice
  // that, since the lag varies with where in a send interval the test stops.
  EXPECT_GT(lag, 0.3f);
  EXPECT_LT(lag, 1.2f);
  // The remote side never streams a view it does not own.
  EXPECT_FALSE(cluster->ServerLogHas("message Stream"));
}

TEST_F(NetClients, BodiesAreKinematicWhereTheViewIsNotOursUntilOwnershipArrives) {
  Make(2);
  Join(0);
  Join(1);
  In(0, [](NetworkClient& n) { n.Instantiate("Crate", {0, 5, 0}, Quaternion::Identity(), 0, {}, true); });
  cluster->Step(0.2);
  auto kinematic = [&](int i) { return Net(i).FindView(1001)->GetComponent<Rigidbody>()->isKinematic; };
  EXPECT_FALSE(kinematic(0));
  EXPECT_TRUE(kinematic(1));
  float fallen = In(0, [](NetworkClient& n) { return n.FindView(1001)->GetEntity().Position().y; });
  EXPECT_LT(fallen, 5.0f) << "the owner simulates the body";
  In(0, [](NetworkClient& n) { n.FindView(1001)->TransferOwnership(2); });
  cluster->Step(0.2);
  EXPECT_TRUE(kinematic(0));
  EXPECT_FALSE(kinematic(1));
}

TEST_F(NetClients, AnimationParametersFollowTheOwnerAndTriggersFireOnce) {
  Make(2);
  Join(0);
  Join(1);
  Entity* runner =
      In(0, [](NetworkClient& n) { return n.Instantiate("Runner", {}, Quaternion::Identity()); });
  ASSERT_NE(runner, nullptr);
  Animator& own = *runner->GetComponent<Animator>();
  // The copy on client 1 must exist before the parameters change, so that they arrive as updates
  // and not as part of its creation.
  cluster->Step(0.3);
  Animator* remote = Net(1).FindView(1001)->GetComponent<Animator>();
  ASSERT_NE(remote, nullptr);
  own.SetFloat("speed", 4.0f);
  own.SetBool("crouching", true);
  own.SetInteger("weapon", 3);
  own.SetTrigger("Damaged");
  cluster->Step(0.1);
  EXPECT_FALSE(remote->GetBool("crouching")) << "remote copies run about two send intervals behind";
  cluster->Step(0.3);
  EXPECT_FLOAT_EQ(remote->GetFloat("speed"), 4.0f);
  EXPECT_TRUE(remote->GetBool("crouching"));
  EXPECT_EQ(remote->GetInteger("weapon"), 3);
  EXPECT_TRUE(remote->IsInState(0, "Hurt"));
  // Long enough for Hurt to end. A trigger sent again with later records would bring it back.
  cluster->Step(1.0);
  EXPECT_TRUE(remote->IsInState(0, "Idle")) << "the trigger fired once, not at every record";
}

// A pose driver whose pose nobody wants, as for another player's copy in a bot's world.
class UnwantedPose : public Component, public AnimatorPoseDriver {
 public:
  void ApplyPose(Animator&, float) override {}
  bool PoseWanted() const override { return false; }
};

TEST_F(NetClients, AnAnimatorNobodyReadsTakesNoParametersAndFiresNoOldTriggersLater) {
  Make(2);
  Join(0);
  Join(1);
  Entity* runner =
      In(0, [](NetworkClient& n) { return n.Instantiate("Runner", {}, Quaternion::Identity()); });
  ASSERT_NE(runner, nullptr);
  Animator& own = *runner->GetComponent<Animator>();
  cluster->Step(0.3);
  Animator* remote = Net(1).FindView(1001)->GetComponent<Animator>();
  ASSERT_NE(remote, nullptr);
  auto& unwanted = remote->GetEntity().AddComponent<UnwantedPose>();
  own.SetFloat("speed", 4.0f);
  own.SetTrigger("Damaged");
  cluster->Step(0.5);
  EXPECT_TRUE(remote->Unread());
  EXPECT_FLOAT_EQ(remote->GetFloat("speed"), 0.0f) << "nobody reads it, nothing feeds it";
  unwanted.SetEnabled(false);
  cluster->Step(0.3);
  EXPECT_FALSE(remote->Unread());
  EXPECT_FLOAT_EQ(remote->GetFloat("speed"), 4.0f) << "read again, it follows the owner";
  EXPECT_TRUE(remote->IsInState(0, "Idle")) << "the trigger fired while nobody read it is history";
}

TEST_F(NetClients, ScriptedInputOnOneClientShowsOnAnother) {
  Make(2);
  Join(0);
  Join(1);
  In(1, [](NetworkClient& n) { n.Instantiate("Walker", {}, Quaternion::Identity()); });
  cluster->Step(0.2);
  cluster->InputOf(1).SetAxis("Horizontal", 1);
  cluster->Step(1.0);
  cluster->InputOf(1).SetAxis("Horizontal", 0);
  cluster->InputOf(1).TapButton("Fire");
  // The copy runs behind the owner. Half a second at rest lets it catch up, so the two positions
  // can be compared closely.
  cluster->Step(0.5);
  float mine = Net(1).FindView(2001)->GetEntity().Position().x;
  float seen = Net(0).FindView(2001)->GetEntity().Position().x;
  EXPECT_NEAR(mine, 3.0f, 0.2f);
  EXPECT_NEAR(seen, mine, 0.01f) << "the remote copy settles on the owner's pose";
  EXPECT_EQ(W(0).GetLog().Count("probe Ping 99"), 1) << "one tap, one RPC";
}

TEST_F(NetClients, ARemotePlayerOnALossyLinkStaysOnItsPathAndMovesSmoothly) {
  // The owner runs circles; the viewers' link loses one packet in ten each way and jitters. Their copies
  // must stay on the circle (a record decoded against the wrong base would throw them off it) and move by
  // about the owner's speed every frame (no jumps, no stalls longer than a lost record or two).
  Make(3, {.delay = 0.03, .jitter = 0.01, .loss = 0.1});
  Join(0);
  Join(1);
  Join(2);
  Entity* runner =
      In(1, [](NetworkClient& n) { return n.Instantiate("Walker", {}, Quaternion::Identity()); });
  ASSERT_NE(runner, nullptr);
  const float radius = 5, speed = 4;
  cluster->script = [&](int client, World& w) {
    if (client != 1) return;
    // The angle comes from the world's time and not from a running sum, so the owner stays on the
    // circle. At radius 5 and speed 4 it turns 0.8 radians per second.
    float angle = w.Time() * speed / radius;
    runner->SetPosition(Vector3{radius * std::cos(angle), 0, radius * std::sin(angle)});
  };
  // Lets the copies appear and start following before they are measured.
  cluster->Step(1.0);
  const float frame = 1.0f / 50;
  for (int viewer : {0, 2}) {
    SCOPED_TRACE("viewer " + std::to_string(viewer));
    NetworkView* copy = Net(viewer).FindView(2001);
    ASSERT_NE(copy, nullptr);
    float worstOffPath = 0, longestStep = 0;
    int stalled = 0, frames = 0;
    Vector3 last = copy->GetEntity().Position();
    // 250 frames are 5 seconds, or about 20 units of path for each viewer. The viewers are
    // measured one after the other while the whole cluster keeps running.
    for (int k = 0; k < 250; ++k) {
      cluster->Step(frame);
      Vector3 p = copy->GetEntity().Position();
      worstOffPath = std::max(worstOffPath, std::fabs(std::hypot(p.x, p.z) - radius));
      float step = (p - last).Magnitude();
      longestStep = std::max(longestStep, step);
      // The owner covers 4 / 50 = 0.08 units in a frame, so a copy that moves less than 0.02
      // counts as stalled.
      if (step < 0.25f * speed * frame) ++stalled;
      last = p;
      ++frames;
    }
    // A straight move between two points on the circle cuts slightly inside it. A chord of 0.4
    // units strays by 0.4 squared / (8 * 5) = 0.004, so the limit leaves room for gaps from lost
    // records.
    EXPECT_LT(worstOffPath, 0.05f) << "metres off the circle";
    EXPECT_LT(longestStep, 2.0f * speed * frame) << "metres in one frame";
    // Integer division makes this 250 / 20 = 12, so at most 11 stalled frames pass.
    EXPECT_LT(stalled, frames / 20) << "frames without movement";
  }
}

TEST_F(NetClients, ALevelLoadHoldsMessagesBackAndThenDeliversThemInOrder) {
  Make(2);
  Join(0);
  In(0, [](NetworkClient& n) { n.LoadLevel("Arena"); });
  cluster->Step(0.1);
  In(1, [](NetworkClient& n) { n.JoinRoom("r1"); });
  // Client 1 enters the room and starts loading the arena in the same frame as the join arrives.
  cluster->script = [&](int client, World&) {
    // Both last conditions keep the load from being started twice: while it runs the client is
    // holding back, and afterwards the active scene is no longer the lobby.
    if (client == 1 && Net(1).InRoom() && W(1).ActiveSceneName() == "Lobby" && !Net(1).HoldingBack())
      Net(1).LoadLevel("Arena");
  };
  ASSERT_TRUE(cluster->StepUntil([&] { return Net(0).Players().size() == 2; }));
  In(0, [](NetworkClient& n) {
    // View 1 belongs to the scene client 0 has already loaded. Client 1 may still be loading it,
    // so these calls must wait for the scene and then run in the order they were sent.
    for (int i = 1; i <= 5; ++i) n.FindView(1)->Rpc("Ping", RpcTarget::OTHERS, i);
  });
  cluster->Step(0.3);
  ASSERT_EQ(W(1).ActiveSceneName(), "Arena");
  NetProbe* manager = ProbeOf(1, 1);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->calls, (std::vector<std::string>{"Ping 1", "Ping 2", "Ping 3", "Ping 4", "Ping 5"}));
  EXPECT_FALSE(LogHas(1, "unknown view"));
}

// A scripted session over a lossy, jittery link; the same seed must give the same outcome.
std::string RunScriptedSession(uint64_t seed) {
  fray::test::ClusterOptions o;
  o.clients = 3;
  o.contentDir = test::NetContent();
  o.link = {.delay = 0.03, .jitter = 0.02, .loss = 0.1};
  o.seed = seed;
  fray::test::Cluster cluster(o);
  for (int i = 0; i < 3; ++i) {
    World::Scope scope(cluster.Client(i));
    cluster.Client(i).LoadSceneNow("Lobby");
  }
  Entity* car = nullptr;
  cluster.script = [&](int client, World& w) {
    auto& n = w.System<NetworkClient>();
    // Acting on frame numbers ties each call to simulated time, so two runs make the same calls at
    // the same points. The gaps of 20 frames leave 0.4 s for each stage to cross the link.
    int64_t frame = w.FrameCount();
    if (frame == 20 && client == 0) n.CreateRoom("r", {});
    if (frame == 40 && client > 0) n.JoinRoom("r");
    if (frame == 60 && client == 0) car = n.Instantiate("Car", {}, Quaternion::Identity(), 0, {}, true);
    // The sideways step draws from the world's own generator, so randomness that the seed did not
    // fix would show in the final positions.
    if (car && client == 0)
      car->SetPosition(car->Position() + Vector3{0.05f, 0, w.GetRandom().Range(0.0f, 0.1f)});
    // Waits until client 2 has its copy of the car, whose arrival depends on the link's delay and
    // losses.
    if (frame % 7 == 0 && client == 2 && n.FindView(1001))
      n.FindView(1001)->Rpc("Ping", RpcTarget::ALL, int(frame));
  };
  cluster.Step(3.0);
  std::string state;
  for (int i = 0; i < 3; ++i) {
    // Whole logs are compared and not just final positions, so a changed order of events is caught
    // as well.
    for (const auto& line : cluster.Client(i).GetLog().Lines()) state += line + "\n";
    if (NetworkView* v = cluster.Net(i).FindView(1001)) {
      Vector3 p = v->GetEntity().Position();
      state += std::to_string(p.x) + " " + std::to_string(p.z) + "\n";
    }
  }
  return state;
}

// Whole frames for a span of simulated time, however many spans; a float frame summed into a double drifts.
TEST(ClusterHarness, StepRunsTheWholeFramesOfTheSpan) {
  fray::test::ClusterOptions o;
  o.clients = 2;
  o.contentDir = std::string(FRAY_TESTS_DIR "/platform/net/content");
  fray::test::Cluster cluster(o);
  std::vector<int> frames(2);
  cluster.script = [&](int client, World&) { ++frames[client]; };
  struct Case {
    double seconds;
    int frames;
  };
  const Case cases[] = {{0.58, 29}, {0.02, 1}, {0.01, 1}, {0.03, 2}, {1.0, 50}, {0.3, 15}, {10.0, 500}};
  int total = 0;
  for (const Case& c : cases) {
    frames = {0, 0};
    cluster.Step(c.seconds);
    EXPECT_EQ(frames, (std::vector<int>{c.frames, c.frames})) << "Step(" << c.seconds << ")";
    total += c.frames;
  }
  for (int i = 0; i < 100; ++i) cluster.Step(o.frame);
  total += 100;
  EXPECT_EQ(cluster.Client(0).FrameCount(), total);
  EXPECT_DOUBLE_EQ(cluster.Now(), total * double(o.frame));
  frames = {0, 0};
  EXPECT_FALSE(cluster.StepUntil([] { return false; }, 0.58));
  EXPECT_EQ(frames[0], 29);
}

TEST(NetDeterminism, TheSameSeedGivesTheSameSession) {
  std::string first = RunScriptedSession(5);
  // Two sessions in which nothing happened would also be equal, so this first makes sure that
  // calls went through.
  EXPECT_NE(first.find("probe Ping"), std::string::npos) << first;
  EXPECT_EQ(first, RunScriptedSession(5));
}

TEST_F(NetClients, AMalformedMessageDisconnectsOnlyItsSender) {
  Make(2);
  Join(0);
  Join(1);
  In(0, [](NetworkClient& n) { n.Instantiate("NetBox", {}, Quaternion::Identity()); });
  // A third, hostile peer joins over the same network with the protocol test client.
  test::TestClient rogue(cluster->Network().Connect());
  // The rogue is not one of the cluster's clients, so nothing else polls it. Short slices keep it
  // in step with the simulated clock.
  auto step = [&](double s) {
    for (double t = 0; t < s; t += 0.02) {
      cluster->Step(0.02);
      rogue.Poll(cluster->Now());
    }
  };
  step(0.1);
  rogue.Send(Hello{PROTOCOL_VERSION, "fraybox", "1.0", "eu", "rogue"});
  rogue.Send(JoinRoom{"r1"});
  step(0.1);
  // It has to be a full member of the room first, so that its removal is seen by the others as a
  // player leaving.
  ASSERT_NE(rogue.Last<JoinedRoom>(), nullptr);
  // SendRaw takes the bytes as given, so a message that the typed Send would not produce can reach
  // the server.
  rogue.SendRaw({3, static_cast<uint8_t>(MessageType::SetPlayerProps), 9, 9});
  step(0.2);
  EXPECT_TRUE(rogue.disconnected);
  EXPECT_TRUE(LogHas(0, "cb left 3"));
  EXPECT_TRUE(LogHas(1, "cb left 3"));
  // The cost falls on the sender alone: the others keep their room, and the entity created before
  // the rogue came is still there.
  EXPECT_TRUE(Net(0).InRoom() && Net(1).InRoom());
  EXPECT_NE(Net(1).FindView(1001), nullptr);
  EXPECT_TRUE(cluster->ServerLogHas("malformed"));
}

}  // namespace
}  // namespace fray::net
