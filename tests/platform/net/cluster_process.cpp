#include "cluster_process.h"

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
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "support/free_port.h"

extern char** environ;

namespace fray::net::test {

namespace {

std::string RedisBinary() {
  for (const char* p : {"/usr/bin/redis-server", "/usr/local/bin/redis-server"})
    if (access(p, X_OK) == 0) return p;
  return {};
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid > 0) Stop(SIGKILL);
  if (out >= 0) close(out);
}

bool ChildProcess::Spawn(const std::string& binary, std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // Errors go to standard error: read with the rest, in order.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (out >= 0) close(out);
  out = fds[0];
  buffer.clear();
  if (rc != 0) pid = -1;
  return rc == 0;
}

bool ChildProcess::WaitForAnyLine(const std::string& part, std::string* line, double seconds) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) {
      if (line) *line = l;
      return true;
    }
  return WaitForLine(part, line, seconds);
}

bool ChildProcess::WaitForLine(const std::string& part, std::string* line, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    size_t nl;
    while ((nl = buffer.find('\n')) != std::string::npos) {
      std::string l = buffer.substr(0, nl);
      // Lines are used up as they are looked at, the matching one included, so successive waits
      // must ask for lines in the order the child prints them.
      buffer.erase(0, nl + 1);
      lines.push_back(l);
      if (l.find(part) != std::string::npos) {
        if (line) *line = l;
        return true;
      }
    }
    pollfd p{out, POLLIN, 0};
    // Waits in slices of 20 ms, so the deadline is checked again even when the child prints
    // nothing.
    if (poll(&p, 1, 20) > 0) {
      char chunk[4096];
      ssize_t n = read(out, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<size_t>(n));
    }
  }
  return false;
}

int ChildProcess::Stop(int signal) {
  if (pid <= 0) return -1;
  kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
  // Once reaped, the number may be given to another process. Clearing it keeps a second Stop, or
  // the destructor, from signalling that one.
  pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Drain() {
  pollfd p{out, POLLIN, 0};
  while (out >= 0 && poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    char chunk[65536];
    ssize_t n = read(out, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  size_t nl;
  while ((nl = buffer.find('\n')) != std::string::npos) {
    lines.push_back(buffer.substr(0, nl));
    buffer.erase(0, nl + 1);
  }
}

std::string ChildProcess::Output() const {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all + buffer;
}

bool ServerProc::Start(std::vector<std::string> args) {
  // The test executables are in build/tests/, the server in build/.
  auto binary = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "fraybox-server";
  args.insert(args.begin(), {"--port", "0"});
  if (!Spawn(binary.string(), args)) return false;
  std::string line;
  if (!WaitForLine("listening on UDP port ", &line)) return false;
  // The port is the last word: "listening on UDP port 29801" gives 29801.
  port = static_cast<uint16_t>(std::stoi(line.substr(line.rfind(' ') + 1)));
  return true;
}

bool RedisProc::Start(uint16_t wanted) {
  std::string binary = RedisBinary();
  if (binary.empty()) return false;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A free port can be taken by another process before Redis binds it, so each attempt picks a
    // new one unless the caller asked for a fixed port.
    port = wanted ? wanted : fray::test::FreeTcpPort();
    if (!Spawn(binary, {"--port", std::to_string(port), "--bind", "127.0.0.1", "--save", "", "--appendonly",
                        "no", "--daemonize", "no", "--loglevel", "notice"}))
      return false;
    if (WaitForLine("Ready to accept connections")) return true;
    Stop(SIGKILL);
    // A restart on the same port may find it in TIME_WAIT for a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

bool HaveRedis() {
  return !RedisBinary().empty();
}

std::string SharedRedis() {
  if (const char* env = std::getenv("FRAY_TEST_REDIS"); env && *env) return env;
  static std::unique_ptr<RedisProc> own;
  if (!own) {
    own = std::make_unique<RedisProc>();
    if (!own->Start()) return {};
  }
  return own->Address();
}

}  // namespace fray::net::test
