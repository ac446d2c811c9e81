#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <memory>
#include <regex>

#include "bots/bot_swarm.h"
#include "frontend/service_connection.h"
#include "harness/cluster.h"
#include "match/game_manager.h"
#include "match/propierties_keys.h"
#include "menu_test_support.h"
#include "support/free_port.h"

namespace fs = std::filesystem;
using namespace fray;
using namespace fray::test;

using fray::test::FreeUdpPort;

namespace {

class MainMenuTest : public ::testing::Test {
 protected:
  // Returns with every client in the lobby, so a test that wants to begin offline has to
  // disconnect first. It returns void because ASSERT_TRUE leaves the function with a plain return.
  void Start(int clients, net::LinkConditions link = {}) {
    ClusterOptions o;
    o.clients = clients;
    o.contentDir = FRAY_CONTENT_DIR;
    o.link = link;
    cluster = std::make_unique<Cluster>(o);
    ASSERT_TRUE(cluster->StepUntil([&] {
      // One client still outside the lobby keeps the cluster stepping, since they may arrive in
      // different steps.
      for (int i = 0; i < clients; ++i)
        if (!cluster->Net(i).InLobby()) return false;
      return true;
    }));
  }
  World& W(int i) { return cluster->Client(i); }
  net::NetworkClient& Net(int i) { return cluster->Net(i); }
  /// Opens "MainMenu" on client i and lets its components start.
  void OpenMenu(int i) {
    {
      // The scope covers the load alone and closes before the cluster steps, which moves the other
      // clients' worlds too.
      World::Scope scope(W(i));
      W(i).LoadSceneNow("MainMenu");
    }
    cluster->Step(0.02);
  }
  /// Client i creates a room as another menu would.
  void CreateRoom(int i, const std::string& name, const std::string& mode, uint8_t maxPlayers = 10) {
    net::RoomOptions o;
    o.maxPlayers = maxPlayers;
    o.props = {{PropiertiesKeys::MapKey, net::Value(std::string("SkiFi_City"))},
               {PropiertiesKeys::GameMode, net::Value(mode)}};
    // Naming both properties as lobby keys lets clients outside the room read them. The rows show
    // the map and quick join compares the mode, both before anyone enters.
    o.lobbyKeys = {PropiertiesKeys::MapKey, PropiertiesKeys::GameMode};
    Net(i).CreateRoom(name, o);
    ASSERT_TRUE(cluster->StepUntil([&] { return Net(i).InRoom(); }));
  }
  // Null is taken as "not on screen", so tests use this for presence and for absence. It relies on
  // Find passing over panels that are hidden.
  bool Shown(int i, const char* path) { return W(i).Find(path) != nullptr; }
  std::unique_ptr<Cluster> cluster;
};

}  // namespace

// Two rounds over one preferences file stand for two starts of the game. The first has to make up
// a name and store it, the second has to find it again.
TEST(MainMenuNickname, CreatedOnceAsPlayerNumberAndKept) {
  // The process id in the file name keeps test processes that run side by side from sharing a
  // store.
  fs::path prefs = fs::temp_directory_path() / ("fraybox_menu_prefs_" + std::to_string(getpid()) + ".json");
  // A file left behind by an aborted run would supply a name and hide a failure to create one.
  // Removing a file that does not exist is not an error.
  fs::remove(prefs);
  std::string first;
  for (int run = 0; run < 2; ++run) {
    WorldSettings s;
    s.contentDir = FRAY_CONTENT_DIR;
    s.prefsPath = prefs.string();
    s.seed = 100 + run;  // a second start draws differently, so only the stored name can match
    World w(s);
    World::Scope scope(w);
    w.LoadSceneNow("MainMenu");
    w.Frame(0.02f);
    std::string name = w.GetPreferences().GetString("Nickname");
    // The number runs from 0 to 9999 without leading zeros: Player0 and Player42 match, Player007
    // and Player10000 do not.
    EXPECT_TRUE(std::regex_match(name, std::regex("Player(0|[1-9][0-9]{0,3})"))) << name;
    EXPECT_EQ(MenuOf(w)->input_field->text, name);
    if (run == 0) {
      first = name;
    } else {
      EXPECT_EQ(name, first);
    }
    // The world ends with this round, so the name has to be in the file before the next world
    // reads it.
    w.GetPreferences().Flush();
  }
  fs::remove(prefs);
}

// Leading, double and trailing spaces must all survive. No frame runs between typing and the
// check, so the text field itself has to pass the change on to the store.
TEST(MainMenuNickname, TypedNameIsStoredExactly) {
  WorldSettings s;
  s.contentDir = FRAY_CONTENT_DIR;
  World w(s);
  World::Scope scope(w);
  w.LoadSceneNow("MainMenu");
  w.Frame(0.02f);
  auto* input = w.Find("Canvas/MainPanel/NicknameInput")->GetComponent<TextInput>();
  input->SetText("  Ann  the Great ");
  EXPECT_EQ(w.GetPreferences().GetString("Nickname"), "  Ann  the Great ");
}

// The client is in the lobby already, so the button only has to show the room menu. The list is
// filled by a delayed refresh and not by the tap.
TEST_F(MainMenuTest, ConnectInTheLobbyOpensAtOnceAndFillsTheListAfterAFifthOfASecond) {
  Start(2);
  CreateRoom(1, "Busy", "Normal");
  // Gives the news of the new room time to reach client 0 before its menu opens.
  cluster->Step(0.1);
  OpenMenu(0);
  EXPECT_FALSE(Shown(0, "Canvas/MultiplayerMenu"));
  int connections = 0;
  // The comma expression counts the call and then reports success. The counter must stay at 0,
  // because a client in the lobby needs no new connection.
  W(0).State<ServiceConnection>().connect = [&](std::string&) { return ++connections, true; };
  ASSERT_TRUE(Tap(W(0), "Canvas/MainPanel/ConnectButton"));
  EXPECT_TRUE(Shown(0, "Canvas/MultiplayerMenu")) << "opened in the same frame";
  EXPECT_EQ(connections, 0);
  EXPECT_FALSE(MenuOf(W(0))->connecting);
  EXPECT_EQ(RowCount(W(0)), 0);
  // 0.16 s after the tap is still short of the 0.2 s delay. The next step brings the total to 0.24
  // s, just past it, so the two checks enclose the moment of the refresh.
  cluster->Step(0.16);
  EXPECT_EQ(RowCount(W(0)), 0) << "not before 0.2 s";
  cluster->Step(0.08);
  EXPECT_EQ(RowCount(W(0)), 1);
}

// Client 0 connects through its menu, client 1 behind its menu's back. Only the first may see the
// room menu open, which shows that the menu reacts to its own request and not to every lobby join.
TEST_F(MainMenuTest, ConnectFromOfflineSetsTheNicknameInTheLobbyOnly) {
  Start(2);
  OpenMenu(0);
  OpenMenu(1);
  // The menus were opened while online, so they also have to cope with a connection that ends
  // under them.
  for (int i = 0; i < 2; ++i) Net(i).Disconnect();
  ASSERT_TRUE(cluster->StepUntil([&] { return !Net(0).IsConnected() && !Net(1).IsConnected(); }));
  W(0).GetPreferences().SetString("Nickname", "Ann");
  W(0).State<ServiceConnection>().address = "test:1";
  // The callback only starts the connection. The lobby is reached in later steps, which leaves
  // time to check the connecting state and the status text.
  W(0).State<ServiceConnection>().connect = [&](std::string&) { return cluster->Connect(0), true; };
  ASSERT_TRUE(Tap(W(0), "Canvas/MainPanel/ConnectButton"));
  EXPECT_TRUE(MenuOf(W(0))->connecting);
  EXPECT_EQ(Net(0).LogLevel(), net::NetLogLevel::FULL);
  EXPECT_EQ(W(0).Find("Canvas/StatusPanel/StatusText")->GetComponent<Text>()->text,
            "Connecting to test:1...");
  ASSERT_TRUE(cluster->StepUntil([&] { return Shown(0, "Canvas/MultiplayerMenu"); }));
  EXPECT_EQ(Net(0).Nickname(), "Ann");
  EXPECT_FALSE(Shown(0, "Canvas/StatusPanel"));
  // Typed after the lobby: kept for the next connection, the current one keeps its name.
  MenuOf(W(0))->SetName("Bob");
  EXPECT_EQ(Net(0).Nickname(), "Ann");

  // A menu that did not ask for the connection opens nothing when the lobby is joined.
  cluster->Connect(1);
  ASSERT_TRUE(cluster->StepUntil([&] { return Net(1).InLobby(); }));
  // Waits past the lobby join, so that a menu opening with a delay would be caught too.
  cluster->Step(0.3);
  EXPECT_FALSE(Shown(1, "Canvas/MultiplayerMenu"));
  EXPECT_FALSE(MenuOf(W(1))->connecting);
}

// Walks one menu through an attempt that fails at once, one that times out, one that succeeds and
// finally a lost connection. The service object is held by reference, so replacing its connect
// callback decides how the next tap ends.
TEST_F(MainMenuTest, AFailedConnectionSaysWhyAndRetryReachesTheLobby) {
  Start(1);
  OpenMenu(0);
  Net(0).Disconnect();
  ASSERT_TRUE(cluster->StepUntil([&] { return !Net(0).IsConnected(); }));
  auto& service = W(0).State<ServiceConnection>();
  // The address is what the messages show, while the callback decides where the connection goes.
  // That is why the texts below keep port 29800 although the second attempt uses another port.
  service.address = "127.0.0.1:29800";
  // Sets the error text and then returns false: the attempt fails before it starts, and the text
  // ends up after the colon in the status line.
  service.connect = [](std::string& error) { return error = "no network socket", false; };
  ASSERT_TRUE(Tap(W(0), "Canvas/MainPanel/ConnectButton"));
  // Fetched once and used to the end of the test, across the panel being hidden and shown again.
  Text* status = W(0).Find("Canvas/StatusPanel/StatusText")->GetComponent<Text>();
  EXPECT_EQ(status->text, "Cannot connect to 127.0.0.1:29800: no network socket");
  ASSERT_TRUE(Shown(0, "Canvas/StatusPanel/RetryButton"));

  // Nobody answers on a real UDP port: the attempt ends, and the menu says so instead of waiting forever.
  service.connect = [&](std::string&) {
    net::ConnectionSettings nobody;
    nobody.port = static_cast<uint16_t>(FreeUdpPort());
    // A short timeout keeps the test quick and lies well within the 5 s allowed below.
    nobody.connectTimeout = 0.5;
    return Net(0).Connect(nobody, "1.0");
  };
  ASSERT_TRUE(Tap(W(0), "Canvas/StatusPanel/RetryButton"));
  EXPECT_FALSE(Shown(0, "Canvas/StatusPanel/RetryButton")) << "no retry while the attempt runs";
  EXPECT_EQ(status->text, "Connecting to 127.0.0.1:29800...");
  ASSERT_TRUE(Tap(W(0), "Canvas/MainPanel/ConnectButton"));
  EXPECT_EQ(W(0).GetLog().Count("refused: a connection is under way"), 1) << "a second press has no effect";
  // This attempt runs on a real socket, so the loop sleeps between steps to let wall-clock time
  // pass as well. The deadline ends the loop if the retry button never comes back, and the
  // assertion after it then fails.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!Shown(0, "Canvas/StatusPanel/RetryButton") && std::chrono::steady_clock::now() < deadline) {
    cluster->Step(0.02);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(Shown(0, "Canvas/StatusPanel/RetryButton"));
  EXPECT_EQ(status->text, "Cannot connect to 127.0.0.1:29800: no room server answers there");
  EXPECT_FALSE(Shown(0, "Canvas/MultiplayerMenu"));

  service.connect = [&](std::string&) { return cluster->Connect(0), true; };

  ASSERT_TRUE(Tap(W(0), "Canvas/StatusPanel/RetryButton"));
  ASSERT_TRUE(cluster->StepUntil([&] { return Shown(0, "Canvas/MultiplayerMenu"); }));
  EXPECT_FALSE(Shown(0, "Canvas/StatusPanel"));

  // Losing the connection later hides the list that would go nowhere and offers the retry again.
  Net(0).Disconnect();
  ASSERT_TRUE(cluster->StepUntil([&] { return Shown(0, "Canvas/StatusPanel/RetryButton"); }));
  // Only the beginning of the message is compared, so whatever follows "lost" may vary.
  EXPECT_NE(status->text.find("Connection to 127.0.0.1:29800 lost"), std::string::npos) << status->text;
  EXPECT_FALSE(Shown(0, "Canvas/MultiplayerMenu"));
}

// Player count, map and mode are chosen by index, and an index outside the choices leaves the old
// value. Props and vehicles are parsed from text and clamped to their range.
TEST(ServerListSetters, BoundsAndParseRules) {
  ServerList sl;
  EXPECT_EQ(sl.max_players, 10);
  // The argument is an index into the sizes 2, 4, 8 and 12, not a number of players: 3 gives 12
  // and 0 gives 2. The default of 10 is not among them.
  sl.SetMaxPlayers(3);
  EXPECT_EQ(sl.max_players, 12);
  for (int bad : {4, -1}) {
    sl.SetMaxPlayers(bad);
    EXPECT_EQ(sl.max_players, 12) << bad;
  }
  sl.SetMaxPlayers(0);
  EXPECT_EQ(sl.max_players, 2);
  struct Case {
    const char* text;
    int props;  // expected after the call, starting from 400
  };
  // Whole numbers are clamped to 0 to 800, so "1000" gives 800 and "-5" gives 0. Text that is not
  // entirely a number keeps the old 400, and so does a number too long to parse, which is not
  // clamped to 800.
  for (Case c : {Case{"1000", 800},
                 {"-5", 0},
                 {"abc", 400},
                 {"", 400},
                 {"12a", 400},
                 {"800", 800},
                 {"0", 0},
                 {"+37", 37},
                 {"99999999999999999999", 400},
                 {" 5", 400}}) {
    // A new list for each case, so that every one starts from 400 and a refused text cannot pass
    // on the strength of an earlier value.
    ServerList fresh;
    fresh.SetMaxProps(c.text);
    EXPECT_EQ(fresh.current_props, c.props) << '"' << c.text << '"';
  }
  // One above the limit is cut to 100, and the unreadable text after it keeps that 100 instead of
  // going back to the default.
  sl.SetMaxVehicles("101");
  EXPECT_EQ(sl.current_vehicles, 100);
  sl.SetMaxVehicles("abc");
  EXPECT_EQ(sl.current_vehicles, 100);
  sl.SetMap(1);
  EXPECT_EQ(sl.map, "Moon");
  sl.SetMap(2);
  EXPECT_EQ(sl.map, "Moon");
  // The overload for names takes the text as it is and is not bound to the indexes above.
  sl.SetMap(std::string("Construct"));
  EXPECT_EQ(sl.map, "Construct");
  sl.SetMode(2);
  EXPECT_EQ(sl.gamemode, "Territory Control");
  sl.SetMode(3);
  EXPECT_EQ(sl.gamemode, "Territory Control");
}

TEST_F(MainMenuTest, RowsShowTheRoomAndFullOnesIgnoreTaps) {
  Start(3);
  CreateRoom(1, "Open", "Normal", 10);
  // Room for one, and its creator is inside: the room is full from the start and shows as 1/1.
  CreateRoom(2, "Full", "Normal", 1);
  OpenMenu(0);
  ASSERT_TRUE(Tap(W(0), "Canvas/MainPanel/ConnectButton"));
  cluster->Step(0.3);
  ASSERT_EQ(RowCount(W(0)), 2);
  // The list is filled again through the menu and then once more directly. Rows from an earlier
  // fill must be replaced, or two rooms would show as four or six rows.
  MenuOf(W(0))->RefreshServerList();
  cluster->Step(0.3);
  ServerList* list = ListOf(W(0));
  {
    World::Scope scope(W(0));
    list->UpdateServerList();
  }
  EXPECT_EQ(RowCount(W(0)), 2) << "one row per room after refreshing twice more";
  ASSERT_EQ(list->buttons_list.size(), 2u);
  // Finds a row by the room it stands for, so the test does not depend on the order of the list.
  // It yields null for an unknown name, which the assertion below catches before the rows are
  // used.
  auto row = [&](const char* name) -> ServerButton* {
    for (auto& r : list->buttons_list)
      if (r->GetComponent<ServerButton>()->room_info.name == name) return r->GetComponent<ServerButton>();
    return nullptr;
  };
  ServerButton* open = row("Open");
  ServerButton* full = row("Full");
  ASSERT_TRUE(open && full);
  EXPECT_EQ(open->room_name_text->text, "Open");
  EXPECT_EQ(open->map_name_text->text, "SkiFi_City");
  EXPECT_EQ(open->players_text->text, "1/10");
  EXPECT_EQ(full->players_text->text, "1/1");

  ASSERT_TRUE(Tap(W(0), &full->GetEntity()));
  EXPECT_FALSE(Net(0).OnTheWayIntoRoom()) << "a full row ignores the tap";
  // Looks again after a moment, in case the tap led to a join that only started later.
  cluster->Step(0.2);
  EXPECT_FALSE(Net(0).InRoom());
  ASSERT_TRUE(Tap(W(0), &open->GetEntity()));
  EXPECT_TRUE(Net(0).OnTheWayIntoRoom());
  ASSERT_TRUE(cluster->StepUntil([&] { return Net(0).InRoom(); }));
  EXPECT_EQ(Net(0).RoomName(), "Open");
  // Entering the room and loading its map are separate steps, so the scene gets a little time to
  // change.
  cluster->Step(0.1);
  EXPECT_EQ(W(0).ActiveSceneName(), "SkiFi_City") << "the room's map is loaded";
}

TEST_F(MainMenuTest, CreateUsesTheDialogAndTheNameRule) {
  Start(2);
  OpenMenu(0);
  ASSERT_TRUE(Tap(W(0), "Canvas/MainPanel/ConnectButton"));
  ASSERT_TRUE(Tap(W(0), "Canvas/MultiplayerMenu/CreateRoomButton"));
  const std::string dialog = "Canvas/MultiplayerMenu/CreateRoomDialog/Window/";
  ASSERT_TRUE(Shown(0, (dialog + "NameInput").c_str()));
  EXPECT_EQ(W(0).Find(dialog + "Summary")->GetComponent<Text>()->text,
            "SkiFi_City  |  Normal  |  10 players  |  400 props  |  50 vehicles");
  W(0).Find(dialog + "ModePicker")->GetComponent<Picker>()->SetValue(1);
  EXPECT_EQ(W(0).Find(dialog + "RoundPicker")->GetComponent<Picker>()->Value(), 1) << "standard rounds";
  W(0).Find(dialog + "RoundPicker")->GetComponent<Picker>()->SetValue(0);
  auto marked = [&] {
    std::string on;
    for (const char* n : {"Players2", "Players4", "Players8", "Players12"})
      if (Shown(0, (dialog + n + "/Selected").c_str())) on += n;
    return on;
  };
  EXPECT_EQ(marked(), "") << "the default of 10 is none of the buttons";
  ASSERT_TRUE(Tap(W(0), dialog + "Players8"));
  cluster->Step(0.05);
  EXPECT_EQ(marked(), "Players8") << "the chosen size is underlined, and only it";
  W(0).Find(dialog + "NameInput")->GetComponent<TextInput>()->SetText(" my room ");
  ASSERT_TRUE(Tap(W(0), dialog + "CreateButton"));
  ASSERT_TRUE(cluster->StepUntil([&] { return Net(0).InRoom(); }));
  EXPECT_EQ(Net(0).RoomName(), " my room ");
  ASSERT_TRUE(cluster->StepUntil([&] { return Net(1).RoomList().size() == 1; }));
  const net::RoomEntry& room = Net(1).RoomList()[0];
  EXPECT_EQ(room.maxPlayers, 8);
  EXPECT_EQ(std::get<std::string>(*net::FindProperty(room.props, "GameMode")), "Capture The Flag");
  EXPECT_EQ(std::get<std::string>(*net::FindProperty(room.props, "Map")), "SkiFi_City");
  // Short rounds: the team room carries its limits.
  for (auto [key, value] :
       {std::pair{"CaptureLimit", 2}, std::pair{"PointLimit", 100}, std::pair{"TimeLimit", 300}})
    EXPECT_EQ(std::get<int32_t>(*net::FindProperty(Net(0).RoomProperties(), key)), value) << key;

  OpenMenu(1);
  ASSERT_TRUE(Tap(W(1), "Canvas/MainPanel/ConnectButton"));
  {
    World::Scope scope(W(1));
    ListOf(W(1))->SetMaxProps("12");
    ListOf(W(1))->CreateServer();  // the name field is empty
  }
  ASSERT_TRUE(cluster->StepUntil([&] { return Net(1).InRoom(); }));
  // A Normal room has its map and mode, and the dialog's spawn limits, which the match holds to.
  EXPECT_EQ(Net(1).RoomProperties().size(), 4u);
  EXPECT_EQ(std::get<int32_t>(*net::FindProperty(Net(1).RoomProperties(), PROP_LIMIT_KEY)), 12);
  EXPECT_EQ(std::get<int32_t>(*net::FindProperty(Net(1).RoomProperties(), VEHICLE_LIMIT_KEY)),
            DEFAULT_VEHICLE_LIMIT);
  std::smatch m;
  std::string name = Net(1).RoomName();
  ASSERT_TRUE(std::regex_match(name, m, std::regex("Room ([1-9][0-9]{0,3})"))) << name;
}

// The dialog does not start bots itself but leaves a request with their number and the room's name
// in the client's world, and the request is what gets checked.
TEST_F(MainMenuTest, TheDialogAsksForBotsToFillTheRoomItCreates) {
  Start(2);
  const std::string dialog = "Canvas/MultiplayerMenu/CreateRoomDialog/Window/";
  struct Case {
    int client;
    int botsChoice;       // index of the Bots picker
    const char* players;  // max-players button
    const char* room;
    int asked;  // bots the client's loop is asked to start
  };
  // Five bots in a room of four leave place for the player only: three.
  Case cases[] = {{0, 3, "Players4", "With bots", 3}, {1, 0, "Players8", "Without", 0}};
  // Each case has its own client, because the one before is inside its room by now and no longer
  // in the menu's lobby.
  for (const Case& c : cases) {
    OpenMenu(c.client);
    ASSERT_TRUE(Tap(W(c.client), "Canvas/MainPanel/ConnectButton"));
    ASSERT_TRUE(Tap(W(c.client), "Canvas/MultiplayerMenu/CreateRoomButton"));
    W(c.client).Find(dialog + "BotsPicker")->GetComponent<Picker>()->SetValue(c.botsChoice);
    ASSERT_TRUE(Tap(W(c.client), dialog + c.players));
    W(c.client).Find(dialog + "NameInput")->GetComponent<TextInput>()->SetText(c.room);
    ASSERT_TRUE(Tap(W(c.client), dialog + "CreateButton"));
    ASSERT_TRUE(cluster->StepUntil([&] { return Net(c.client).InRoom(); }));
    cluster->Step(0.1);
    BotFillRequest& fill = W(c.client).State<BotFillRequest>();
    EXPECT_EQ(fill.count, c.asked) << c.room;
    // The room name matters only when bots were asked for. A request for 0 has no room to fill.
    if (c.asked > 0) {
      EXPECT_EQ(fill.room, c.room);
    }
  }
}

// Client 1 stays in the lobby as a witness: its room list shows what the server really published,
// independent of what client 0 believes.
TEST_F(MainMenuTest, QuickJoinWithNoRoomCreatesOneOnARandomMap) {
  Start(2);
  OpenMenu(0);
  ASSERT_TRUE(Tap(W(0), "Canvas/MainPanel/ConnectButton"));
  ASSERT_TRUE(Tap(W(0), "Canvas/MultiplayerMenu/QuickJoinButton"));
  ASSERT_TRUE(cluster->StepUntil([&] { return Net(1).RoomList().size() == 1; }, 3));
  EXPECT_EQ(W(0).GetLog().Count("random map = "), 1);
  EXPECT_TRUE(W(0).GetLog().Count("random map = 0") == 1 || W(0).GetLog().Count("random map = 1") == 1);
  std::string map = std::get<std::string>(*net::FindProperty(Net(1).RoomList()[0].props, "Map"));
  EXPECT_TRUE(map == "SkiFi_City" || map == "Moon") << map;
  // Ties the logged index to the map: 1 must go with Moon, and 0 with SkiFi_City. Both sides are
  // true or both are false.
  EXPECT_EQ(map == "Moon", W(0).GetLog().Count("random map = 1") == 1);
  EXPECT_EQ(std::get<std::string>(*net::FindProperty(Net(1).RoomList()[0].props, "GameMode")), "Normal");
}

TEST_F(MainMenuTest, QuickJoinRequestsAreRefusedWhileOnTheWayIntoARoom) {
  // Slow answers: the next cycle comes round before the create is answered.
  Start(2);
  // Slowed down only after Start, so reaching the lobby is not held up by the delay.
  cluster->SetLink(0, net::LinkConditions{.delay = 1.2});
  OpenMenu(0);
  ASSERT_TRUE(Tap(W(0), "Canvas/MainPanel/ConnectButton"));
  ASSERT_TRUE(Tap(W(0), "Canvas/MultiplayerMenu/QuickJoinButton"));
  // Long enough for at least two quick join cycles. Each one that finds no room draws a map and
  // tries to create one, but from the second on the client is still waiting for its first answer
  // and the request is refused.
  cluster->Step(4.3);
  EXPECT_GE(W(0).GetLog().Count("random map = "), 2);
  EXPECT_GE(W(0).GetLog().Count("refused: on the way into a room already"), 1);
  ASSERT_TRUE(cluster->StepUntil([&] { return Net(0).InRoom(); }, 5));
  // The proof on the server's side: several cycles, yet a single room.
  EXPECT_EQ(cluster->Server().RoomCount(), 1u);
}

TEST_F(MainMenuTest, QuickJoinAsksForTheLastRoomOfTheMode) {
  Start(5);
  CreateRoom(1, "First", "Normal");
  CreateRoom(2, "Second", "Normal");
  CreateRoom(3, "Third", "Capture The Flag");
  CreateRoom(4, "Zulu", "normal");  // another mode: the name is compared exactly, case included
  OpenMenu(0);
  ASSERT_TRUE(cluster->StepUntil([&] { return Net(0).RoomList().size() == 4; }));
  ASSERT_TRUE(Tap(W(0), "Canvas/MainPanel/ConnectButton"));
  MenuOf(W(0))->StartQuickJoin();
  ASSERT_TRUE(cluster->StepUntil([&] { return Net(0).InRoom(); }, 4));
  EXPECT_EQ(Net(0).RoomName(), "Second");
  EXPECT_EQ(W(0).GetLog().Count("random map = "), 0);
}
