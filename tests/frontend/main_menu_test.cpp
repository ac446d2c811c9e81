#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <memory>
#include <regex>

#include "frontend/service_connection.h"
#include "harness/cluster.h"
#include "match/propierties_keys.h"
#include "menu_test_support.h"

namespace fs = std::filesystem;
using namespace fray;
using namespace fray::test;

namespace {

// A UDP port nobody uses now.
int FreeUdpPort() {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

class MainMenuTest : public ::testing::Test {
 protected:
  void Start(int clients, net::LinkConditions link = {}) {
    ClusterOptions o;
    o.clients = clients;
    o.contentDir = FRAY_CONTENT_DIR;
    o.link = link;
    cluster = std::make_unique<Cluster>(o);
    ASSERT_TRUE(cluster->StepUntil([&] {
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
    o.lobbyKeys = {PropiertiesKeys::MapKey, PropiertiesKeys::GameMode};
    Net(i).CreateRoom(name, o);
    ASSERT_TRUE(cluster->StepUntil([&] { return Net(i).InRoom(); }));
  }
  bool Shown(int i, const char* path) { return W(i).Find(path) != nullptr; }
  std::unique_ptr<Cluster> cluster;
};

}  // namespace

TEST(MainMenuNickname, CreatedOnceAsPlayerNumberAndKept) {
  fs::path prefs = fs::temp_directory_path() / ("fraybox_menu_prefs_" + std::to_string(getpid()) + ".json");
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
    EXPECT_TRUE(std::regex_match(name, std::regex("Player(0|[1-9][0-9]{0,3})"))) << name;
    EXPECT_EQ(MenuOf(w)->input_field->text, name);
    if (run == 0) {
      first = name;
    } else {
      EXPECT_EQ(name, first);
    }
    w.GetPreferences().Flush();
  }
  fs::remove(prefs);
}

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

TEST_F(MainMenuTest, ConnectInTheLobbyOpensAtOnceAndFillsTheListAfterAFifthOfASecond) {
  Start(2);
  CreateRoom(1, "Busy", "Normal");
  cluster->Step(0.1);
  OpenMenu(0);
  EXPECT_FALSE(Shown(0, "Canvas/MultiplayerMenu"));
  int connections = 0;
  W(0).State<ServiceConnection>().connect = [&](std::string&) { return ++connections, true; };
  ASSERT_TRUE(Tap(W(0), "Canvas/MainPanel/ConnectButton"));
  EXPECT_TRUE(Shown(0, "Canvas/MultiplayerMenu")) << "opened in the same frame";
  EXPECT_EQ(connections, 0);
  EXPECT_FALSE(MenuOf(W(0))->connecting);
  EXPECT_EQ(RowCount(W(0)), 0);
  cluster->Step(0.16);
  EXPECT_EQ(RowCount(W(0)), 0) << "not before 0.2 s";
  cluster->Step(0.08);
  EXPECT_EQ(RowCount(W(0)), 1);
}

TEST_F(MainMenuTest, ConnectFromOfflineSetsTheNicknameInTheLobbyOnly) {
  Start(2);
  OpenMenu(0);
  OpenMenu(1);
  for (int i = 0; i < 2; ++i) Net(i).Disconnect();
  ASSERT_TRUE(cluster->StepUntil([&] { return !Net(0).IsConnected() && !Net(1).IsConnected(); }));
  W(0).GetPreferences().SetString("Nickname", "Ann");
  W(0).State<ServiceConnection>().address = "test:1";
  W(0).State<ServiceConnection>().connect = [&](std::string&) { return cluster->Connect(0), true; };
  ASSERT_TRUE(Tap(W(0), "Canvas/MainPanel/ConnectButton"));
  EXPECT_TRUE(MenuOf(W(0))->connecting);
  EXPECT_EQ(Net(0).LogLevel(), net::NetLogLevel::FULL);
  EXPECT_EQ(W(0).Find("Canvas/StatusPanel/StatusText")->GetComponent<Text>()->text, "Connecting to test:1...");
  ASSERT_TRUE(cluster->StepUntil([&] { return Shown(0, "Canvas/MultiplayerMenu"); }));
  EXPECT_EQ(Net(0).Nickname(), "Ann");
  EXPECT_FALSE(Shown(0, "Canvas/StatusPanel"));
  // Typed after the lobby: kept for the next connection, the current one keeps its name.
  MenuOf(W(0))->SetName("Bob");
  EXPECT_EQ(Net(0).Nickname(), "Ann");

  // A menu that did not ask for the connection opens nothing when the lobby is joined.
  cluster->Connect(1);
  ASSERT_TRUE(cluster->StepUntil([&] { return Net(1).InLobby(); }));
  cluster->Step(0.3);
  EXPECT_FALSE(Shown(1, "Canvas/MultiplayerMenu"));
  EXPECT_FALSE(MenuOf(W(1))->connecting);
}

TEST_F(MainMenuTest, AFailedConnectionSaysWhyAndRetryReachesTheLobby) {
  Start(1);
  OpenMenu(0);
  Net(0).Disconnect();
  ASSERT_TRUE(cluster->StepUntil([&] { return !Net(0).IsConnected(); }));
  auto& service = W(0).State<ServiceConnection>();
  service.address = "127.0.0.1:29800";
  service.connect = [](std::string& error) { return error = "no network socket", false; };
  ASSERT_TRUE(Tap(W(0), "Canvas/MainPanel/ConnectButton"));
  Text* status = W(0).Find("Canvas/StatusPanel/StatusText")->GetComponent<Text>();
  EXPECT_EQ(status->text, "Cannot connect to 127.0.0.1:29800: no network socket");
  ASSERT_TRUE(Shown(0, "Canvas/StatusPanel/RetryButton"));

  // Nobody answers on a real UDP port: the attempt ends, and the menu says so instead of waiting forever.
  service.connect = [&](std::string&) {
    net::ConnectionSettings nobody;
    nobody.port = static_cast<uint16_t>(FreeUdpPort());
    nobody.connectTimeout = 0.5;
    return Net(0).Connect(nobody, "1.0");
  };
  ASSERT_TRUE(Tap(W(0), "Canvas/StatusPanel/RetryButton"));
  EXPECT_FALSE(Shown(0, "Canvas/StatusPanel/RetryButton")) << "no retry while the attempt runs";
  EXPECT_EQ(status->text, "Connecting to 127.0.0.1:29800...");
  ASSERT_TRUE(Tap(W(0), "Canvas/MainPanel/ConnectButton"));
  EXPECT_EQ(W(0).GetLog().Count("refused: a connection is under way"), 1) << "a second press has no effect";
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
  EXPECT_NE(status->text.find("Connection to 127.0.0.1:29800 lost"), std::string::npos) << status->text;
  EXPECT_FALSE(Shown(0, "Canvas/MultiplayerMenu"));
}
