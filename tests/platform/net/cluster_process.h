#pragma once
// Processes for the cluster tests: redis-server on a free port and fraybox-server binaries, over loopback.
#include <string>
#include <vector>

#include <sys/types.h>

namespace fray::net::test {

/// A child process whose standard output is read line by line.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Spawn(const std::string& binary, std::vector<std::string> args);
  /// Reads output until a line contains part (kept in *line); false after `seconds` or at end of output.
  bool WaitForLine(const std::string& part, std::string* line = nullptr, double seconds = 5);
  /// The same, counting the lines already read too: for a line whose order against the others nothing
  /// fixes.
  bool WaitForAnyLine(const std::string& part, std::string* line = nullptr, double seconds = 5);
  /// Sends the signal and waits; the exit status, or -1 when killed by a signal.
  int Stop(int signal);
  bool Running() const { return pid > 0; }
  /// Reads what is there without waiting, so a chatty child never blocks on a full pipe.
  void Drain();
  /// Every line read so far, joined.
  std::string Output() const;

  pid_t pid = -1;
  int out = -1;
  std::string buffer;
  std::vector<std::string> lines;
};

/// The fraybox-server built beside the tests, on a free UDP port.
class ServerProc : public ChildProcess {
 public:
  bool Start(std::vector<std::string> args);
  uint16_t port = 0;
};

/// A throwaway redis-server on a free TCP port of 127.0.0.1: no persistence, so a restart starts empty.
class RedisProc : public ChildProcess {
 public:
  /// Starts on the given port, or a free one when 0; false when redis-server is missing or will not start.
  bool Start(uint16_t wanted = 0);
  std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
  uint16_t port = 0;
};

/// The Redis the test script started (FRAY_TEST_REDIS=HOST:PORT), else one of this process's own.
std::string SharedRedis();

/// Whether redis-server can be run here.
bool HaveRedis();

}  // namespace fray::net::test
