#pragma once
// What the room server counts, and its report: a plain-text page over HTTP for monitoring systems to scrape
// (--metrics-port), or one summary log line a minute without it.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace fray::net {

class RoomServer;

/// Why a message was refused, for the refused counters.
enum class RefusedReason : uint8_t {
  OPERATION,            // refused without a disconnect (not in a room, not the master, ...)
  ROOM,                 // a create or join refused
  RATE_LIMIT,           // over the peer's message rate
  STREAM_NOT_OWNER,     // a state record for a view the sender does not control
  STREAM_UNKNOWN_VIEW,  // a state record for a view not in the room
  PROTOCOL_VERSION,
  UNKNOWN_APPLICATION,
  SERVER_FULL,
  MALFORMED,
  TOO_LARGE,
  NOT_HELLO,
  BYTE_LIMIT,             // over the peer's bytes per second, dropped undecoded
  TOO_MANY_FROM_ADDRESS,  // a connection over its address's limit
  SEND_QUEUE,             // a peer cut off because too much waited for it unacknowledged
  COUNT
};

const char* RefusedReasonName(RefusedReason r);

/// Counted by the relay thread only; read by the reporter on the same thread.
struct ServerCounters {
  static constexpr size_t LATENCY_BUCKETS = 2000;  // 0.1 ms each; the last one takes everything above
  uint64_t messagesIn = 0, messagesOut = 0, bytesIn = 0, bytesOut = 0;
  std::array<uint64_t, static_cast<size_t>(RefusedReason::COUNT)> refused{};
  std::array<uint32_t, LATENCY_BUCKETS> flushLatency{};  // seconds from a queue's first message to its send

  void Refused(RefusedReason r) { ++refused[static_cast<size_t>(r)]; }
  void FlushLatency(double seconds) {
    size_t b = seconds <= 0 ? 0 : static_cast<size_t>(seconds * 1e4);
    ++flushLatency[b < LATENCY_BUCKETS ? b : LATENCY_BUCKETS - 1];
  }
};

/// Turns the counters into rates and percentiles once a second and serves or logs them.
class ServerReport {
 public:
  using Log = std::function<void(const std::string&)>;
  /// port 0: no page, a summary line a minute to log.
  ServerReport(const RoomServer& server, Log log);
  ~ServerReport();
  ServerReport(const ServerReport&) = delete;
  ServerReport& operator=(const ServerReport&) = delete;

  /// Serves the page on address:port (port 0 picks one); false with an error when it cannot listen.
  bool Serve(const std::string& address, uint16_t port, std::string& error);
  /// The port served, 0 when none.
  uint16_t Port() const { return port_; }
  /// Called by the relay loop; longest step is the longest single relay step since the last call, in seconds.
  void Tick(double now, double longestStep);
  /// The page as last built.
  std::string Page() const;

  struct Http;

 private:
  void Build(double now, double seconds);

  const RoomServer& server_;
  Log log_;
  std::unique_ptr<Http> http_;
  std::thread thread_;
  std::atomic<uint16_t> port_{0};
  mutable std::mutex mutex_;
  std::string page_;
  double last_ = -1, lastSummary_ = 0;
  double longestStep_ = 0;
  ServerCounters previous_, summary_;
  bool started_ = false;
};

}  // namespace fray::net
