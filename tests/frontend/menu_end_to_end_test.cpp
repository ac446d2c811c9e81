// Two clients go from the main menu through create and join into one match, over the real fraybox-server
// binary on a port the OS picks.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "frontend/service_connection.h"
#include "match/game_manager.h"
#include "menu_test_support.h"
#include "platform/core/application.h"

// Handed to the child so that it inherits this process's environment. POSIX leaves the declaration
// to the program.
extern char** environ;

using namespace fray;
using namespace fray::test;

namespace {

// Owns the server process and the read end of the pipe that carries its output. The port is valid
// only after Start has returned true. The destructor cleans up in either case.
class ServerProcess {
 public:
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe. Its copy of the read end is
    // closed, since only the test reads.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The server is expected one directory above the test's own: a test at build/tests/menu looks
    // for build/fraybox-server, whatever the working directory is.
    std::string binary =
        (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "fraybox-server")
            .string();
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The arguments are
    // named strings because argv needs writable characters that live until the spawn.
    std::string portArg = "--port", zero = "0";
    char* argv[] = {binary.data(), portArg.data(), zero.data(), nullptr};
    int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or the pipe would never report its end when the
    // server exits and the loop below would wait for the full deadline.
    close(fds[1]);
    out_ = fds[0];
    if (rc != 0) return false;
    // The server prints "... listening on UDP port N" once its socket is open.
    std::string buffer;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      size_t at = buffer.find("listening on UDP port ");
      // The port is read only once its line is complete. A chunk may end in the middle of the
      // number, and 49152 could otherwise be taken for 49.
      size_t nl = at == std::string::npos ? at : buffer.find('\n', at);
      if (nl != std::string::npos) {
        // The searched text is 22 characters long. With the text at 10 and the newline at 37, the
        // number starts at 32 and has 37 - 10 - 22 = 5 digits.
        port = std::stoi(buffer.substr(at + 22, nl - at - 22));
        return true;
      }
      pollfd p{out_, POLLIN, 0};
      // Waits at most 50 ms at a time, so a silent server cannot hold the loop past its deadline.
      if (poll(&p, 1, 50) > 0) {
        char chunk[1024];
        ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
      }
    }
    return false;
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      // The check for a positive pid matters, as kill with -1 would signal every process it may
      // reach. The wait afterwards collects the child, so no zombie remains.
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  int port = 0;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// A game client without a window: one world with its own name, preferences and connection. The
// connect callback keeps a pointer to this object, so it must not be moved or copied elsewhere
// after construction.
struct MenuClient {
  explicit MenuClient(const std::string& name, int port) {
    WorldSettings s;
    s.name = name;
    s.contentDir = FRAY_CONTENT_DIR;
    s.seed = std::hash<std::string>{}(name);
    world = std::make_unique<World>(s);
    World::Scope scope(*world);
    // Name, address and callback are set before the scene loads, so the menu finds a stored
    // nickname and does not make one up.
    world->GetPreferences().SetString("Nickname", name);
    world->State<ServiceConnection>().address = "127.0.0.1:" + std::to_string(port);
    world->State<ServiceConnection>().connect = [this, port](std::string&) {
      net::ConnectionSettings settings;
      settings.port = static_cast<uint16_t>(port);
      return world->System<net::NetworkClient>().Connect(settings, Application::Version());
    };
    world->LoadSceneNow("MainMenu");
    world->Frame(0.02f);
  }
  net::NetworkClient& Net() { return world->System<net::NetworkClient>(); }
  std::unique_ptr<World> world;
};

// Steps both clients in real time (ENet needs the wall clock) until `done` or 10 s.
bool RunUntil(std::vector<MenuClient*> clients, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Both clients advance in every round, because each must keep its own connection served while
    // the other one acts.
    for (MenuClient* c : clients) {
      World::Scope scope(*c->world);
      c->world->Frame(0.02f);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

TEST(MenuEndToEnd, TwoClientsGoFromTheMenuThroughCreateAndJoinIntoOneMatch) {
  ServerProcess server;
  ASSERT_TRUE(server.Start());
  MenuClient ann("Ann", server.port), bob("Bob", server.port);
  std::vector<MenuClient*> both{&ann, &bob};

  ASSERT_TRUE(Tap(*ann.world, "Canvas/MainPanel/ConnectButton"));
  ASSERT_TRUE(RunUntil(both, [&] { return ann.world->Find("Canvas/MultiplayerMenu") != nullptr; }));
  ASSERT_TRUE(Tap(*ann.world, "Canvas/MultiplayerMenu/CreateRoomButton"));
  const std::string dialog = "Canvas/MultiplayerMenu/CreateRoomDialog/Window/";
  ann.world->Find(dialog + "NameInput")->GetComponent<TextInput>()->SetText("Ann's room");
  ASSERT_TRUE(Tap(*ann.world, dialog + "CreateButton"));
  ASSERT_TRUE(RunUntil(both, [&] {
    // Looked up anew in each round, since the manager comes with the match scene and is null
    // before that.
    GameManager* gm = ann.world->GetInstance<GameManager>();
    return ann.world->ActiveSceneName() == "SkiFi_City" && gm && gm->player;
  })) << "Ann is in the match";

  ASSERT_TRUE(Tap(*bob.world, "Canvas/MainPanel/ConnectButton"));
  ASSERT_TRUE(RunUntil(both, [&] { return RowCount(*bob.world) == 1; })) << "Bob sees Ann's room";
  EXPECT_EQ(bob.world->Find("Canvas/MultiplayerMenu/Rooms/RoomList/ServerButton/RoomName")
                ->GetComponent<Text>()
                ->text,
            "Ann's room");
  ASSERT_TRUE(Tap(*bob.world, "Canvas/MultiplayerMenu/Rooms/RoomList/ServerButton"));
  // Two players must be counted in both worlds. One world alone would only show that the news
  // travelled in one direction.
  ASSERT_TRUE(RunUntil(both, [&] {
    return bob.world->ActiveSceneName() == "SkiFi_City" && bob.world->FindAllWithTag("Player").size() == 2 &&
           ann.world->FindAllWithTag("Player").size() == 2;
  })) << "both players are in one match and see each other";
  EXPECT_EQ(bob.Net().RoomName(), "Ann's room");
  std::vector<std::string> names;
  for (const net::NetworkPlayer* p : ann.Net().Players()) names.push_back(p->nickname);
  // The order counts too: Ann created the room and Bob came second.
  EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Bob"}));
}
