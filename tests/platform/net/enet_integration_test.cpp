// The real fraybox-server binary and the embedded server, with clients over ENet on 127.0.0.1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "net_content.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/net/enet_transport.h"
#include "platform/net/network_client.h"
#include "platform/net/server/embedded_server.h"
#include "test_client.h"

// Handed to posix_spawn below, so the server process runs with the same environment as the test.
extern char** environ;

namespace fray::net::test {
namespace {

// The test executables are in build/tests/, the server in build/.
std::filesystem::path ServerBinary() {
  // Works from the running executable rather than the current directory: build/tests/x gives
  // build/tests, then build, then build/fraybox-server. canonical resolves the /proc link to a
  // real path first.
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "fraybox-server";
}

// Owns one child server and the read end of a pipe on its standard output. Start returns once the
// server has printed its port, so a test can connect at once. Whatever the tests learn about the
// server's inner state comes from its log lines and its exit status.
class ServerProcess {
 public:
  // True only when the process was spawned and announced a port other than 0. The arguments are
  // taken by value because argv points into these strings, which must stay alive until posix_spawn
  // returns.
  bool Start(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // The child has no use for the read end; only its standard output is wired to the pipe.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string binary = ServerBinary().string();
    std::vector<char*> argv{binary.data()};
    for (auto& a : args) argv.push_back(a.data());
    // The argument array must end in a null pointer, which is how the new process finds its end.
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end. Otherwise the pipe would stay open after the child
    // exits, and read would not report the end of output.
    close(fds[1]);
    out = fds[0];
    if (rc != 0) return false;
    std::string line;
    // Takes the number after the last space, so a line ending in "port 40123" gives 40123. The
    // assignment is also the result, so port 0 counts as a failure.
    return WaitForLine("listening on UDP port ", &line) &&
           (port = std::stoi(line.substr(line.rfind(' ') + 1)));
  }

  // Reads output until a line contains `part` (kept in *line); false after 5 s.
  bool WaitForLine(const std::string& part, std::string* line = nullptr) {
    // One call may take several reads, and a line may be split between them. Unfinished text stays
    // in buffer, and so do the lines after a match, so the next call continues right behind the
    // matched line and doesn't find it again.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      size_t nl;
      while ((nl = buffer.find('\n')) != std::string::npos) {
        std::string l = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        // Kept even when it doesn't match, so a test can search or print the whole log later.
        lines.push_back(l);
        if (l.find(part) != std::string::npos) {
          if (line) *line = l;
          return true;
        }
      }
      pollfd p{out, POLLIN, 0};
      // Waits at most 50 ms at a time, so the deadline is checked even when the server prints
      // nothing.
      if (poll(&p, 1, 50) > 0) {
        char chunk[4096];
        ssize_t n = read(out, chunk, sizeof chunk);
        // Zero means the server has closed its output, usually by exiting. Returning here spares
        // the rest of the 5 s when a server refuses to start.
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
      }
    }
    return false;
  }

  // Sends the signal, waits for the process to end and returns its exit code, or -1 if a signal
  // killed it. A test that expects 0 therefore also shows that the server handled the signal. The
  // wait has no time limit.
  int Stop(int signal) {
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    // The process has been reaped and its id may be reused, so the destructor must not signal it
    // again.
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  ~ServerProcess() {
    // Reached with a live process when a failed ASSERT leaves the test early. SIGKILL also ends a
    // process that is stopped.
    if (pid > 0) Stop(SIGKILL);
    if (out >= 0) close(out);
  }

  pid_t pid = -1;
  int out = -1;
  int port = 0;
  std::string buffer;
  std::vector<std::string> lines;
};

std::unique_ptr<TestClient> ConnectTo(uint16_t port) {
  std::string error;
  auto t = EnetTransport::Connect("127.0.0.1", port, error);
  // EXPECT rather than ASSERT, since ASSERT returns without a value and can't be used in a
  // function that returns one.
  EXPECT_NE(t, nullptr) << error;
  return std::make_unique<TestClient>(std::move(t));
}

// Polls clients in real time until the condition holds; false after 5 s.
bool PollUntil(const std::vector<TestClient*>& clients, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    // Every client is polled in each round, also those the condition doesn't look at, so that none
    // of the connections goes unserviced while another is awaited.
    for (auto* c : clients) c->Poll(0);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(ServerBinary, RelaysARoomOverUdpAndStopsCleanlyOnSigterm) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--port", "0", "--app-id", "fraybox", "--max-peers", "8"})) << ServerBinary();
  auto a = ConnectTo(server.port), b = ConnectTo(server.port);
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return a->connected && b->connected; }));
  a->Send(Hello{PROTOCOL_VERSION, "fraybox", "1.0", "eu", "alice"});
  b->Send(Hello{PROTOCOL_VERSION, "fraybox", "1.0", "eu", "bob"});
  CreateRoom room{"udp room", 4, true, true, {{"Map", std::string("Moon")}}, {"Map"}, true};
  a->Send(room);
  // The room must exist before b asks for it by name, so b waits until a has joined its own room.
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return a->Last<JoinedRoom>() && b->Last<Welcome>(); }));
  b->Send(JoinRoom{"udp room"});
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return b->Last<JoinedRoom>() != nullptr; }));
  // View id 1001 is declared here and then addressed by the RPC and the stream records.
  a->Send(Instantiate{"MyPlayerScavGirl", {1, 0, 1}, {}, 0, {}, {1001}, false});
  a->Send(
      Rpc{1001, "ParticleHit", static_cast<uint8_t>(RpcTarget::ALL), {Vec3{}, Vec3{0, 1, 0}, int32_t{1}}});
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return b->Last<RpcRelay>() != nullptr; }));
  // a entered the room first and is actor 1; b is actor 2, as the log line checked at the end
  // shows.
  EXPECT_EQ(b->Last<RpcRelay>()->sender, 1);
  EXPECT_EQ(b->Count<Instantiated>(), 1u);
  // Unreliable records may be lost even on loopback; send a few.
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] {
    // Sending sits inside the condition, so a new record goes out each round until one gets
    // through.
    a->Send(Stream{{{1001, {1, 2, 3}}}}, Channel::UNRELIABLE);
    return b->Last<StreamRelay>() != nullptr;
  }));
  EXPECT_EQ(b->Last<StreamRelay>()->records[0].viewId, 1001);

  b->Disconnect();
  ASSERT_TRUE(PollUntil({a.get(), b.get()}, [&] { return a->Last<PlayerLeft>() != nullptr; }));
  // Awaited before the signal, so the line comes from the running server and not from its
  // shutdown.
  EXPECT_TRUE(server.WaitForLine("'udp room'): closed")) << testing::PrintToString(server.lines);
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  // The pipe still holds what the server wrote before it exited. This call moves it into lines for
  // the search below.
  server.WaitForLine("stopped");
  std::string all;
  for (const auto& l : server.lines) all += l + "\n";
  for (const char* part :
       {"connect peer 1", "room created 'udp room'", "join 'udp room' actor 2", "leave 'udp room'"})
    EXPECT_NE(all.find(part), std::string::npos) << part << " missing from:\n" << all;
}

TEST(ServerBinary, RefusesAnotherProtocolVersionAndBadArguments) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--port", "0"}));
  auto c = ConnectTo(server.port);
  ASSERT_TRUE(PollUntil({c.get()}, [&] { return c->connected; }));
  // Everything but the version is an ordinary greeting, so the refusal code can be checked against
  // that one cause.
  c->Send(Hello{PROTOCOL_VERSION + 1, "fraybox", "1.0", "eu", "x"});
  ASSERT_TRUE(PollUntil({c.get()}, [&] { return c->disconnected; }));
  ASSERT_NE(c->Last<Refused>(), nullptr);
  EXPECT_EQ(c->Last<Refused>()->code, static_cast<uint8_t>(RefuseCode::PROTOCOL_VERSION));
  EXPECT_EQ(c->cause, DisconnectCause::CLOSED);
  EXPECT_EQ(server.Stop(SIGINT), 0);

  ServerProcess bad;
  // The process starts but ends without announcing a port, so Start returns false at the end of
  // its output.
  EXPECT_FALSE(bad.Start({"--max-peers", "lots"}));
  // Signal 0 delivers nothing, so this only waits for the process to end by itself with exit code
  // 2.
  EXPECT_EQ(bad.Stop(0), 2);
}

TEST(ServerBinary, ASilentServerIsReportedAsATimeOut) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--port", "0"}));
  std::string error;
  auto transport = EnetTransport::Connect("127.0.0.1", static_cast<uint16_t>(server.port), error);
  ASSERT_NE(transport, nullptr) << error;
  // Well below the 5 s of PollUntil, so the time-out is reported before the wait gives up.
  transport->SetTimeout(1.0);
  TestClient c(std::move(transport));
  ASSERT_TRUE(PollUntil({&c}, [&] { return c.connected; }));
  c.Send(Hello{PROTOCOL_VERSION, "fraybox", "1.0", "eu", "x"});
  ASSERT_TRUE(PollUntil({&c}, [&] { return c.Last<Welcome>() != nullptr; }));
  // A stopped process keeps its socket open, so the client sees silence and not a closed port.
  kill(server.pid, SIGSTOP);
  EXPECT_TRUE(PollUntil({&c}, [&] { return c.disconnected; }));
  EXPECT_EQ(c.cause, DisconnectCause::TIMED_OUT);
  // The clean stop is shown elsewhere; a server woken from SIGSTOP under load is only killed here.
  kill(server.pid, SIGCONT);
}

// A UDP port the system picked, held by a socket that never answers until Release(): to a client that is no
// server at all, and no other test can take the port before this one reuses it.
class HeldUdpPort {
 public:
  // The address is zeroed, so its port is 0 and bind lets the system choose; getsockname then
  // reads the choice back. If any step fails, port_ stays 0, which the test checks.
  HeldUdpPort() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~HeldUdpPort() { Release(); }
  // A copy would close the same descriptor a second time.
  HeldUdpPort(const HeldUdpPort&) = delete;
  HeldUdpPort& operator=(const HeldUdpPort&) = delete;
  uint16_t Port() const { return port_; }
  void Release() {
    if (fd_ >= 0) close(fd_);
    // Makes a second call harmless: the test releases the port early and the destructor calls
    // Release again.
    fd_ = -1;
  }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// Frames in real time for client worlds until the condition holds; false after 5 s.
bool FramesUntil(const std::vector<World*>& worlds, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    for (World* w : worlds) {
      // Each world runs its frame inside its own scope, which ends before the next world's turn.
      World::Scope scope(*w);
      w->Frame(0.01f);
    }
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST(ServerBinary, ClientWorldsMeetInARoomAndCallEachOther) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--port", "0", "--flush-ms", "5"}));
  WorldSettings settings;
  settings.contentDir = NetContent();
  World a(settings), b(settings);
  ConnectionSettings where;
  where.port = static_cast<uint16_t>(server.port);
  auto& na = a.System<NetworkClient>();
  auto& nb = b.System<NetworkClient>();
  {
    World::Scope scope(a);
    ASSERT_TRUE(na.Connect(where, "1.0"));
  }
  {
    World::Scope scope(b);
    ASSERT_TRUE(nb.Connect(where, "1.0"));
  }
  ASSERT_TRUE(FramesUntil({&a, &b}, [&] { return na.InLobby() && nb.InLobby(); }));
  na.CreateRoom("udp", {});
  // b waits until the room is in its list before joining it by name.
  ASSERT_TRUE(FramesUntil({&a, &b}, [&] { return na.InRoom() && nb.RoomList().size() == 1; }));
  nb.JoinRoom("udp");
  ASSERT_TRUE(FramesUntil({&a, &b}, [&] { return nb.InRoom() && na.Players().size() == 2; }));
  Entity* box;
  {
    World::Scope scope(a);
    box = na.Instantiate("NetBox", {0, 1, 0}, Quaternion::Identity(), 0, {int32_t{7}});
  }
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(FramesUntil({&a, &b}, [&] { return nb.FindView(1001) != nullptr; }));
  {
    World::Scope scope(b);
    // b calls with OTHERS, so the ping has to cross the server to a, whose log is checked.
    nb.FindView(1001)->Rpc("Ping", RpcTarget::OTHERS, 42);
  }
  // The probe component of the test content writes each ping it answers to its world's log.
  ASSERT_TRUE(FramesUntil({&a, &b}, [&] { return a.GetLog().Contains("probe Ping 42"); }));
  {
    World::Scope scope(b);
    nb.Disconnect();
  }
  ASSERT_TRUE(FramesUntil({&a, &b}, [&] { return na.Players().size() == 1; }));
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST(EmbeddedServer, AClientWithNoServerIsRefusedAndCanThenHostOne) {
  // What the client does at start-up: try the default address, and serve in-process when nobody answers.
  HeldUdpPort silent;
  uint16_t port = silent.Port();
  ASSERT_NE(port, 0);
  std::string error;
  // Proves that the port is really held; otherwise the refusal below would show nothing.
  EXPECT_FALSE(EmbeddedServer().Start(port, ServerSettings{}, error)) << "the held port was free to take";
  World world;
  auto& net = world.System<NetworkClient>();
  ConnectionSettings where;
  where.port = port;
  where.connectTimeout = 0.5;
  // Only starts the attempt, hence true with nobody answering. The failure shows up later, during
  // the frames.
  ASSERT_TRUE(net.Connect(where, "1.0"));
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(FramesUntil({&world}, [&] { return world.GetLog().Contains("net: disconnected: refused"); }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // Must come before host.Start, which can't bind the port while this socket has it.
  silent.Release();
  EmbeddedServer host;
  ASSERT_TRUE(host.Start(port, ServerSettings{}, error)) << error;
  ASSERT_TRUE(net.Connect(where, "1.0"));
  EXPECT_TRUE(FramesUntil({&world}, [&] { return net.InLobby(); }));
}

TEST(EmbeddedServer, ServesOnItsOwnThreadAndFreesThePortOnStop) {
  EmbeddedServer server;
  std::string error;
  ASSERT_TRUE(server.Start(0, ServerSettings{}, error)) << error;
  uint16_t port = server.Port();
  EXPECT_NE(port, 0);
  EXPECT_TRUE(server.Running());
  EmbeddedServer second;
  // The port is in use, so this must fail, and the error must name the port.
  EXPECT_FALSE(second.Start(port, ServerSettings{}, error));
  EXPECT_NE(error.find(std::to_string(port)), std::string::npos) << error;

  auto c = ConnectTo(port);
  ASSERT_TRUE(PollUntil({c.get()}, [&] { return c->connected; }));
  c->Send(Hello{PROTOCOL_VERSION, "any", "1.0", "eu", "x"});
  ASSERT_TRUE(PollUntil({c.get()}, [&] { return c->Last<Welcome>() != nullptr; }));
  c.reset();
  server.Stop();
  EXPECT_FALSE(server.Running());
  // The same object that failed before can start now, which shows that Stop gave the port back.
  EXPECT_TRUE(second.Start(port, ServerSettings{}, error)) << error;
}

}  // namespace
}  // namespace fray::net::test
