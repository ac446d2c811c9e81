// Which room a quick match goes to, and two quick matches meeting over the in-process network.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "frontend/quick_match.h"
#include "harness/cluster.h"
#include "match/game_manager.h"

namespace fray::test {
namespace {

// An empty `map` leaves props empty altogether, so the entry has neither "Map" nor "GameMode". The
// table below relies on this for its room without a map, and overwrites props afterwards for the
// room whose map is a number.
net::RoomEntry Room(const std::string& name, const std::string& map, uint16_t players, uint8_t max,
                    bool open = true) {
  net::RoomEntry r;
  r.name = name;
  r.playerCount = players;
  r.maxPlayers = max;
  r.open = open;
  if (!map.empty()) r.props = {{"Map", net::Value(map)}, {"GameMode", net::Value(std::string("Normal"))}};
  return r;
}

// Every case asks for "SkiFi_City", and an empty optional means that no listed room will do. In
// the list-order case a and b both fit, c is on Moon and d is full with 4 of 4, so the answer is
// b, the last one that fits, and not a.
TEST(PickQuickMatchRoom, JoinsOnlyAnOpenRoomOnTheMapWithAFreePlace) {
  net::RoomEntry noMap = Room("bare", "", 1, 10);
  net::RoomEntry mapNotString = Room("number", "", 1, 10);
  // A "Map" that holds an integer must count as no match, not as an error or a converted name.
  mapNotString.props = {{"Map", net::Value(int32_t{7})}};
  struct Case {
    const char* what;
    std::vector<net::RoomEntry> rooms;
    // Names of rooms to pass over even if they fit, such as one that has already refused the
    // player.
    std::vector<std::string> skip;
    std::optional<std::string> want;
  } cases[] = {
      {"empty list", {}, {}, std::nullopt},
      {"one room on the map", {Room("a", "SkiFi_City", 1, 10)}, {}, "a"},
      {"another map only", {Room("a", "Moon", 1, 10)}, {}, std::nullopt},
      {"map names are exact",
       {Room("a", "skifi_city", 1, 10), Room("b", "SkiFi_City ", 1, 10)},
       {},
       std::nullopt},
      {"full room", {Room("a", "SkiFi_City", 10, 10)}, {}, std::nullopt},
      {"fuller than its maximum", {Room("a", "SkiFi_City", 12, 10)}, {}, std::nullopt},
      {"one place left", {Room("a", "SkiFi_City", 9, 10)}, {}, "a"},
      {"no limit", {Room("a", "SkiFi_City", 200, 0)}, {}, "a"},
      {"closed room", {Room("a", "SkiFi_City", 1, 10, false)}, {}, std::nullopt},
      {"no map property or a number", {noMap, mapNotString}, {}, std::nullopt},
      {"the last fitting room in list order",
       {Room("a", "SkiFi_City", 1, 10), Room("b", "SkiFi_City", 2, 10), Room("c", "Moon", 1, 10),
        Room("d", "SkiFi_City", 4, 4)},
       {},
       "b"},
      {"a refused room is left out",
       {Room("a", "SkiFi_City", 1, 10), Room("b", "SkiFi_City", 1, 10)},
       {"b"},
       "a"},
      {"every fitting room refused", {Room("a", "SkiFi_City", 1, 10)}, {"a"}, std::nullopt},
  };
  // EXPECT lets the remaining cases run after a failure, and `what` tells which one failed.
  for (const auto& c : cases) EXPECT_EQ(PickQuickMatchRoom(c.rooms, "SkiFi_City", c.skip), c.want) << c.what;
}

// A quick match for one mode never lands in a room of another: a team match's bots would otherwise play
// the wrong rules, and a "Normal" player would find teams.
TEST(PickQuickMatchRoom, JoinsOnlyARoomOfTheAskedMode) {
  auto withMode = [](const std::string& name, const std::optional<std::string>& mode) {
    net::RoomEntry r = Room(name, "SkiFi_City", 1, 10);
    r.props = {{"Map", net::Value(std::string("SkiFi_City"))}};
    if (mode) r.props.push_back({"GameMode", net::Value(*mode)});
    return r;
  };
  net::RoomEntry modeNotString = withMode("number", std::nullopt);
  modeNotString.props.push_back({"GameMode", net::Value(int32_t{1})});
  std::vector<net::RoomEntry> rooms = {withMode("normal", "Normal"), withMode("flags", "Capture The Flag"),
                                       withMode("points", "Territory Control"), withMode("bare", std::nullopt),
                                       modeNotString};
  struct Case {
    const char* mode;
    std::vector<net::RoomEntry> rooms;
    std::optional<std::string> want;
  } cases[] = {
      {"Capture The Flag", rooms, "flags"},
      {"Territory Control", rooms, "points"},
      {"Normal", {rooms[0], rooms[1], rooms[2]}, "normal"},
      {"Normal", {rooms[1], rooms[3]}, "bare"},  // a room without a mode plays "Normal"
      {"Capture The Flag", {rooms[0], rooms[2], rooms[3], rooms[4]}, std::nullopt},
      {"capture the flag", rooms, std::nullopt},  // names are exact
  };
  for (const auto& c : cases) EXPECT_EQ(PickQuickMatchRoom(c.rooms, "SkiFi_City", {}, c.mode), c.want) << c.mode;
}

// Each test gets a new cluster, so rooms and logs from one test cannot reach the next.
class QuickMatchMeeting : public ::testing::Test {
 protected:
  void SetUp() override {
    ClusterOptions o;
    o.clients = 3;
    o.contentDir = FRAY_CONTENT_DIR;
    cluster = std::make_unique<Cluster>(o);
    for (int i = 0; i < 3; ++i) cluster->Net(i).SetNickname(NAMES[i]);
    // The wait covers Ann and Bo only. A test that uses Cy has to wait for a condition of its own
    // before it relies on Cy's room list.
    ASSERT_TRUE(cluster->StepUntil([&] { return cluster->Net(0).InLobby() && cluster->Net(1).InLobby(); }));
  }

  // No frame runs in here, so two calls in a row start both quick matches in the same frame. `map`
  // is set once the component has been added and before the next frame.
  void Quick(int i, const std::string& map = "SkiFi_City") {
    World::Scope scope(cluster->Client(i));
    cluster->Client(i).CreateEntity("QuickMatch").AddComponent<QuickMatch>().map = map;
  }

  // False while the client has no game manager, so this can be polled from the first frame on.
  bool Spawned(int i) {
    GameManager* gm = cluster->Client(i).GetInstance<GameManager>();
    return gm && gm->player;
  }

  static constexpr const char* NAMES[3] = {"Ann", "Bo", "Cy"};
  std::unique_ptr<Cluster> cluster;
};

TEST_F(QuickMatchMeeting, TwoStartedInTheSameFrameMeetInOneRoom) {
  // Both see an empty list and both create; the second create is refused and joins the first room.
  Quick(0);
  Quick(1);
  ASSERT_TRUE(cluster->StepUntil([&] { return Spawned(0) && Spawned(1); }, 10));
  // Spawned tells only that each client has its own player. The extra time lets each one also
  // learn of the other, which the player count and the "met" lines depend on.
  cluster->Step(1.5);
  EXPECT_EQ(cluster->Net(0).RoomName(), "Quick SkiFi_City");
  EXPECT_EQ(cluster->Net(1).RoomName(), "Quick SkiFi_City");
  EXPECT_EQ(cluster->Net(0).Players().size(), 2u);
  // Which of the two is refused is left open; the sum over both logs has to be one.
  int refused = 0;
  for (int i = 0; i < 2; ++i)
    refused += cluster->Client(i).GetLog().Contains("Quick match: cannot create \"Quick SkiFi_City\"");
  EXPECT_EQ(refused, 1) << "one of the two creates was refused";
  EXPECT_TRUE(cluster->Client(0).GetLog().Contains("Quick match: met \"Bo\""));
  EXPECT_TRUE(cluster->Client(1).GetLog().Contains("Quick match: met \"Ann\""));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(cluster->Client(i).ActiveSceneName(), "SkiFi_City");
}

TEST_F(QuickMatchMeeting, ARoomThatFillsBeforeTheJoinLandsLeadsToANewRoom) {
  net::RoomOptions two;
  // With two places and Ann in one of them, a single join fills the room.
  two.maxPlayers = 2;
  two.props = {{"Map", net::Value(std::string("SkiFi_City"))}};
  // The picker works from lobby entries and turns down one without a map, so "Map" has to be among
  // the keys the lobby gets.
  two.lobbyKeys = {"Map"};
  cluster->Net(0).CreateRoom("Pair", two);
  // Quick match chooses from Cy's own list. Started before "Pair" shows there, it would have no
  // room to ask for and the refusal would not be exercised.
  ASSERT_TRUE(cluster->StepUntil([&] {
    for (const auto& r : cluster->Net(2).RoomList())
      if (r.name == "Pair" && r.playerCount == 1) return true;
    return false;
  }));
  // Bo takes the last place in the same frame as Cy's quick match asks for it from its list.
  cluster->Net(1).JoinRoom("Pair");
  Quick(2);
  ASSERT_TRUE(cluster->StepUntil([&] { return Spawned(2); }, 10));
  EXPECT_EQ(cluster->Net(1).RoomName(), "Pair");
  EXPECT_TRUE(cluster->Client(2).GetLog().Contains("Quick match: cannot join \"Pair\": the room is full"));
  EXPECT_EQ(cluster->Net(2).RoomName(), "Quick SkiFi_City");
  // Cy is alone in the new room, as Ann and Bo stay in "Pair".
  EXPECT_EQ(cluster->Net(2).Players().size(), 1u);
}

TEST_F(QuickMatchMeeting, ARoomOnAnotherMapIsLeftAloneAndALaterPlayerJoinsTheCityRoom) {
  net::RoomOptions moon;
  moon.props = {{"Map", net::Value(std::string("Moon"))}};
  moon.lobbyKeys = {"Map"};
  cluster->Net(0).CreateRoom("Up there", moon);
  // Bo's list has to show the Moon room first; with an empty list the test would pass without any
  // room having been turned down.
  ASSERT_TRUE(cluster->StepUntil([&] { return !cluster->Net(1).RoomList().empty(); }));
  Quick(1);
  // The city room must exist before Cy starts, or Cy could not find it in the list.
  ASSERT_TRUE(cluster->StepUntil([&] { return Spawned(1); }, 10));
  EXPECT_EQ(cluster->Net(1).RoomName(), "Quick SkiFi_City");
  // A third player on the city joins Bo rather than making a room of its own.
  Quick(2);
  ASSERT_TRUE(cluster->StepUntil([&] { return Spawned(2); }, 10));
  EXPECT_EQ(cluster->Net(2).RoomName(), "Quick SkiFi_City");
  EXPECT_EQ(cluster->Net(1).Players().size(), 2u);
  EXPECT_TRUE(cluster->Client(2).GetLog().Contains("Quick match: joining \"Quick SkiFi_City\""));
}

}  // namespace
}  // namespace fray::test

namespace fray::test {
namespace {

// A room's "Map" comes from whoever made it: a room named with no map of the game, or with the front end's
// scene, is left at once by the named-room join (`--room`) and by quick match alike; nothing is loaded.
TEST_F(QuickMatchMeeting, ARoomWhoseMapIsNoMapIsLeftOnEveryJoinPath) {
  const char* maps[] = {"Nowhere", "MainMenu", "../SkiFi_City", ""};
  int round = 0;
  for (const char* map : maps) {
    SCOPED_TRACE(std::string("map '") + map + "'");
    std::string room = "Odd " + std::to_string(round++);
    net::RoomOptions odd;
    if (*map) odd.props = {{"Map", net::Value(std::string(map))}};
    odd.lobbyKeys = {"Map"};
    cluster->Net(0).CreateRoom(room, odd);
    ASSERT_TRUE(cluster->StepUntil([&] { return cluster->Net(0).InRoom(); }));
    for (int i : {1, 2}) {
      World::Scope scope(cluster->Client(i));
      auto& q = cluster->Client(i).CreateEntity("QuickMatch").AddComponent<QuickMatch>();
      q.roomName = room;
      q.create = i == 2;  // 1 joins by name; 2 asks to create it, is refused and joins it
    }
    ASSERT_TRUE(cluster->StepUntil([&] {
      for (int i : {1, 2})
        if (!cluster->Client(i).GetLog().Contains("names no map of this game")) return false;
      return true;
    }));
    cluster->Step(0.5);
    for (int i : {1, 2}) {
      EXPECT_FALSE(cluster->Net(i).InRoom()) << i;
      if (*map) {
        EXPECT_NE(cluster->Client(i).ActiveSceneName(), map) << i;
      }
      EXPECT_EQ(cluster->Client(i).GetInstance<GameManager>(), nullptr) << i;
      World::Scope scope(cluster->Client(i));
      for (QuickMatch* q : cluster->Client(i).FindObjectsOfType<QuickMatch>())
        cluster->Client(i).Destroy(q->GetEntity());
      cluster->Client(i).GetLog().Clear();
    }
    cluster->Net(0).LeaveRoom();
    ASSERT_TRUE(cluster->StepUntil([&] { return cluster->Net(0).InLobby(); }));
  }
}

}  // namespace
}  // namespace fray::test
