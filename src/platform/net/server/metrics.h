#pragma once
// What the room server counts, and its report: a plain-text page over HTTP for monitoring systems to scrape
// (--metrics-port), or one summary log line a minute without it.
#include <array>
#include <atomic>
#include <chrono>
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
  ROOM,                 // a create or join refused as a bad request, or while the cluster is away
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

/// Joins and creates that lost an ordinary race of play (someone took the name or the last place first, the
/// room closed meanwhile): counted apart from refusals, which point at a faulty or hostile client.
enum class RoomMiss : uint8_t { NAME_TAKEN, NOT_FOUND, FULL, CLOSED, COUNT };

/// Why a peer went away.
enum class DisconnectKind : uint8_t { CLOSED, TIMED_OUT, KICKED, COUNT };

/// Seconds, counted into fixed buckets: what a scrape turns into percentiles over any window it likes.
struct Histogram {
  static constexpr std::array<double, 13> BOUNDS = {0.0001, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02,
                                                    0.05,   0.1,    0.25,  0.5,   1,     2.5};
  std::array<uint64_t, BOUNDS.size() + 1> counts{};  // per bucket; the last takes everything above
  double sum = 0;
  uint64_t count = 0;

  void Observe(double seconds) {
    size_t b = 0;
    while (b < BOUNDS.size() && seconds > BOUNDS[b]) ++b;
    ++counts[b];
    sum += seconds > 0 ? seconds : 0;
    ++count;
  }
};

/// Counted by the relay thread only; read by the reporter on the same thread.
struct ServerCounters {
  static constexpr size_t LATENCY_BUCKETS = 2000;  // 0.1 ms each; the last one takes everything above
  uint64_t messagesIn = 0, messagesOut = 0, bytesIn = 0, bytesOut = 0;
  std::array<uint64_t, static_cast<size_t>(RefusedReason::COUNT)> refused{};
  std::array<uint64_t, static_cast<size_t>(RoomMiss::COUNT)> roomMisses{};
  std::array<uint64_t, static_cast<size_t>(DisconnectKind::COUNT)> disconnects{};
  uint64_t roomsCreated = 0, roomJoins = 0, roomsClosed = 0, redirects = 0;
  // Seconds from a queue's first message to its send: fine-grained for the summary line's percentiles, and
  // in the page's buckets.
  std::array<uint32_t, LATENCY_BUCKETS> flushLatency{};
  Histogram flushHistogram;

  void Refused(RefusedReason r) { ++refused[static_cast<size_t>(r)]; }
  void Missed(RoomMiss m) { ++roomMisses[static_cast<size_t>(m)]; }
  void Disconnected(DisconnectKind k) { ++disconnects[static_cast<size_t>(k)]; }
  void FlushLatency(double seconds) {
    size_t b = seconds <= 0 ? 0 : static_cast<size_t>(seconds * 1e4);
    ++flushLatency[b < LATENCY_BUCKETS ? b : LATENCY_BUCKETS - 1];
    flushHistogram.Observe(seconds);
  }
};

/// Builds the page once a second on the relay thread and serves it, or logs a summary line a minute.
class ServerReport {
 public:
  using Log = std::function<void(const std::string&)>;
  ServerReport(const RoomServer& server, Log log);
  ~ServerReport();
  ServerReport(const ServerReport&) = delete;
  ServerReport& operator=(const ServerReport&) = delete;

  /// Serves the page on address:port (port 0 picks one); false with an error when it cannot listen, also
  /// when another process listens there already.
  bool Serve(const std::string& address, uint16_t port, std::string& error);
  /// The port served, 0 when none.
  uint16_t Port() const { return port_; }
  /// Called by the relay loop; step is the length of the relay step just taken (0 when it was not timed).
  void Tick(double now, double step);
  /// The page: the relay's figures as last built, how old they are, and the process's own figures now.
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
  std::chrono::steady_clock::time_point builtAt_{};
  double startedAt_ = 0;  // seconds since the epoch
  double last_ = -1, lastSummary_ = 0;
  Histogram steps_;
  ServerCounters summary_;
};

}  // namespace fray::net
