#pragma once
// The room server over UDP: run on the calling thread until told to stop, or embedded on a thread of its own.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/net/server/room_server.h"

namespace fray::net {

/// Serves on a UDP port on the calling thread until stop is true; false with an error if the port is taken.
/// onListening (if set) gets the bound port once the socket is open.
bool RunServer(uint16_t port, const ServerSettings& settings, const LogSink& log,
               const std::atomic<bool>& stop, std::string& error,
               const std::function<void(uint16_t)>& onListening = {});

class EmbeddedServer {
 public:
  EmbeddedServer() = default;
  ~EmbeddedServer();
  EmbeddedServer(const EmbeddedServer&) = delete;
  EmbeddedServer& operator=(const EmbeddedServer&) = delete;

  /// Starts serving on port (0 picks a free one) on a new thread; false with an error if the port is taken.
  /// `log` gets the server's lines; none drops them.
  bool Start(uint16_t port, const ServerSettings& settings, std::string& error, LogSink log = {});
  /// Stops the thread and closes the port; does nothing when not running.
  void Stop();
  /// The UDP port served, 0 when not running.
  uint16_t Port() const;
  /// Whether the server thread is serving.
  bool Running() const;

 private:
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> running{false};
  std::atomic<uint16_t> port{0};
};

}  // namespace fray::net
