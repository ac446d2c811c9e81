// The first minute on a fresh machine: the menu's connect hosts the room server when nobody serves on the
// configured local port, a second copy joins the first one's server and sees its rooms, and a retry after
// the host quit hosts again.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/free_port.h"
#include "app/networking.h"
#include "frontend/main_menu.h"
#include "frontend/server_list.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"

namespace fs = std::filesystem;
using namespace fray;

using fray::test::FreeUdpPort;

namespace {

// One running copy of the game client, reduced to a world and its networking. Networking is built
// before the menu scene loads and its first frame runs, so the scene never starts without it.
// World calls are made with a World::Scope for that world alive, which matters because the test
// keeps two worlds in one process.
struct Copy {
  explicit Copy(const std::string& name) {
    WorldSettings s;
    s.name = name;
    s.contentDir = FRAY_CONTENT_DIR;
    world = std::make_unique<World>(s);
    World::Scope scope(*world);
    networking = std::make_unique<ClientNetworking>(*world, LaunchOptions{});
    world->LoadSceneNow("MainMenu");
    world->Frame(0.02f);
  }
  MainMenu* Menu() { return world->Find("Menu")->GetComponent<MainMenu>(); }
  // Members are destroyed in reverse order, so the networking, which was built from a reference to
  // the world, goes before the world does.
  std::unique_ptr<World> world;
  std::unique_ptr<ClientNetworking> networking;
};

// Steps every listed copy in turn until `done` holds. The condition is tested before any frame, so
// one that already holds costs nothing. Each round advances a copy by 0.02 s of game time but
// sleeps only 5 ms, while the deadline counts real seconds. Pointers must not be null, so a copy
// that has quit has to be left out of the list.
bool RunUntil(std::vector<Copy*> copies, const std::function<bool()>& done, int seconds = 10) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    for (Copy* c : copies) {
      World::Scope scope(*c->world);
      c->world->Frame(0.02f);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

TEST(MenuFirstMinute, ConnectHostsWhenNobodyServesAndASecondCopySeesTheFirstOnesRooms) {
  fs::path settings =
      fs::temp_directory_path() / ("fraybox_first_minute_" + std::to_string(getpid()) + ".json");
  int port = FreeUdpPort();
  { std::ofstream(settings) << "{\"host\": \"127.0.0.1\", \"port\": " << port << "}"; }
  // Set before either copy is built, so both work from the same port and the second one meets the
  // server of the first.
  setenv("FRAY_SETTINGS_PATH", settings.c_str(), 1);

  // Held by pointer so that the test can destroy this copy halfway through and play the host
  // quitting.
  auto first = std::make_unique<Copy>("first");
  Copy second("second");
  {
    World::Scope scope(*first->world);
    first->Menu()->Connect();
  }
  // No frame has run since Connect, so hosting must have begun inside that call.
  EXPECT_TRUE(first->networking->Hosting());
  EXPECT_EQ(first->world->GetLog().Count("Hosting the room server on port " + std::to_string(port)), 1);
  ASSERT_TRUE(RunUntil({first.get(), &second}, [&] { return first->world->Find("Canvas/MultiplayerMenu"); }));
  {
    World::Scope scope(*first->world);
    first->Menu()->server_list->CreateServer();
  }
  ASSERT_TRUE(
      RunUntil({first.get(), &second}, [&] { return first->world->ActiveSceneName() == "SkiFi_City"; }));

  {
    World::Scope scope(*second.world);
    second.Menu()->Connect();
  }
  EXPECT_FALSE(second.networking->Hosting()) << "the first copy serves this port";
  // The first copy is stepped here too, because it is the one that serves the room list.
  ASSERT_TRUE(RunUntil({first.get(), &second}, [&] {
    ServerList* list = second.world->Find("Menu")->GetComponent<ServerList>();
    return list->buttons_list.size() == 1;
  })) << "the second copy lists the first one's room";

  // The host quits: the second copy says so, and its retry hosts the server itself.
  first.reset();
  // Only the second copy is passed, since `first` is now empty. The limit is raised from 10 to 15
  // seconds to leave time for the loss to be noticed.
  ASSERT_TRUE(RunUntil(
      {&second}, [&] { return second.world->Find("Canvas/StatusPanel/RetryButton"); }, 15));
  std::string status = second.world->Find("Canvas/StatusPanel/StatusText")->GetComponent<Text>()->text;
  // rfind with position 0 can match only at the start, so this is a prefix test: the reason after
  // "lost: " may vary.
  EXPECT_EQ(status.rfind("Connection to 127.0.0.1:" + std::to_string(port) + " lost: ", 0), 0u) << status;
  {
    World::Scope scope(*second.world);
    second.Menu()->Connect();
  }
  // The same port is used again, so this also shows that destroying the first copy released it.
  EXPECT_TRUE(second.networking->Hosting());
  ASSERT_TRUE(RunUntil({&second}, [&] { return second.world->Find("Canvas/MultiplayerMenu"); }));
  unsetenv("FRAY_SETTINGS_PATH");
  fs::remove(settings);
}
