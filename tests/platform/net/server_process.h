#pragma once
// The real fraybox-server binary as a child process, and ENet clients for it, for tests over UDP.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/enet_transport.h"
#include "test_client.h"

extern char** environ;

namespace fray::net::test {

// The test executables are in build/tests/, the server in build/.
inline std::filesystem::path ServerBinary() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "fraybox-server";
}

class ServerProcess {
 public:
  bool Start(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string binary = ServerBinary().string();
    std::vector<char*> argv{binary.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out = fds[0];
    if (rc != 0) return false;
    // Read all the time, so a talkative server never blocks on a full pipe.
    reader = std::thread([this] {
      char chunk[4096];
      ssize_t n;
      while ((n = read(out, chunk, sizeof chunk)) > 0) {
        std::lock_guard lock(mutex);
        buffer.append(chunk, static_cast<size_t>(n));
      }
      ended = true;
    });
    std::string line;
    return WaitForLine("listening on UDP port ", &line) &&
           (port = std::stoi(line.substr(line.rfind(' ') + 1)));
  }

  // Waits for a line after the last one waited for that contains `part` (kept in *line); false after
  // `seconds` or when the server has closed its output.
  bool WaitForLine(const std::string& part, std::string* line = nullptr, double seconds = 5) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      bool over = ended;
      Drain();
      for (; scanned < lines.size(); ++scanned) {
        if (lines[scanned].find(part) == std::string::npos) continue;
        if (line) *line = lines[scanned];
        ++scanned;
        return true;
      }
      if (over || std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Every complete line written so far that contains `part`.
  std::vector<std::string> LinesWith(const std::string& part) {
    Drain();
    std::vector<std::string> found;
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) found.push_back(l);
    return found;
  }

  // A figure of /proc/PID/status in MB ("VmRSS:", "VmHWM:").
  double MemoryMb(const char* field) const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string l;
    while (std::getline(status, l))
      if (l.rfind(field, 0) == 0) return std::stod(l.substr(std::string(field).size())) / 1024.0;
    return 0;
  }

  int Stop(int signal) {
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    if (reader.joinable()) reader.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  ~ServerProcess() {
    if (pid > 0) Stop(SIGKILL);
    if (reader.joinable()) reader.join();
    if (out >= 0) close(out);
  }

  pid_t pid = -1;
  int out = -1;
  int port = 0;
  std::vector<std::string> lines;  // complete lines read so far

 private:
  // Moves the complete lines that have arrived into `lines`.
  void Drain() {
    std::lock_guard lock(mutex);
    size_t nl;
    while ((nl = buffer.find('\n')) != std::string::npos) {
      lines.push_back(buffer.substr(0, nl));
      buffer.erase(0, nl + 1);
    }
  }

  std::thread reader;
  std::mutex mutex;
  std::string buffer;
  std::atomic<bool> ended{false};
  size_t scanned = 0;
};

inline std::unique_ptr<TestClient> ConnectTo(uint16_t port, const std::string& from = {}) {
  std::string error;
  auto t = EnetTransport::Connect("127.0.0.1", port, error, 3.0, from);
  EXPECT_NE(t, nullptr) << error;
  return std::make_unique<TestClient>(std::move(t));
}

// Polls clients in real time until the condition holds; false after 5 s.
inline bool PollUntil(const std::vector<TestClient*>& clients, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto* c : clients) c->Poll(0);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace fray::net::test
