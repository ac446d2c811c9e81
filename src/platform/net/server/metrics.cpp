/*
 * Turns the relay's running counters into a plain-text metrics page, rebuilt about once a second,
 * and into a log line about once a minute when no page is served. The relay loop calls Tick, which
 * decides when Build runs; Build compares the counters with earlier snapshots to get rates and
 * latency quantiles. Both run on the thread that raises the counters, so those need no lock. The
 * HTTP side sees only the finished page text, which a mutex guards. The RoomServer must outlive
 * the report, which keeps a reference to it.
 */
#include "platform/net/server/metrics.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/net/server/cluster.h"
#include "platform/net/server/room_server.h"

namespace fray::net {

namespace {

constexpr double SUMMARY_INTERVAL = 60;

// Indexed by the enum's value, so the order must follow RefusedReason. The assertion below catches
// a missing or extra name, but not two swapped ones.
const char* const REASON_NAMES[] = {"operation",
                                    "room",
                                    "rate_limit",
                                    "stream_not_owner",
                                    "stream_unknown_view",
                                    "protocol_version",
                                    "unknown_application",
                                    "server_full",
                                    "malformed",
                                    "too_large",
                                    "not_hello",
                                    "byte_limit",
                                    "too_many_from_address",
                                    "send_queue"};
static_assert(std::size(REASON_NAMES) == static_cast<size_t>(RefusedReason::COUNT));

// Six significant digits: 1234567 prints as 1.23457e+06. Gauges go through here, while counters
// are printed as exact integers.
std::string Number(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

// The q-quantile of a histogram of 0.1 ms buckets, in seconds (a bucket's upper edge); 0 when empty.
double Quantile(const std::array<uint32_t, ServerCounters::LATENCY_BUCKETS>& h, double q) {
  uint64_t total = 0;
  for (uint32_t n : h) total += n;
  if (!total) return 0;
  // The rank counts from 1: with 10 samples, q = 0.5 gives 4.5, cut to 4, plus 1, so the 5th
  // smallest. If that one lies in bucket 3, the result is 0.0004 s. The last bucket reads as 0.2 s
  // however long the wait was.
  uint64_t rank = static_cast<uint64_t>(q * static_cast<double>(total - 1)) + 1, seen = 0;
  for (size_t i = 0; i < h.size(); ++i) {
    seen += h[i];
    if (seen >= rank) return static_cast<double>(i + 1) * 1e-4;
  }
  return static_cast<double>(h.size()) * 1e-4;
}

}  // namespace

const char* RefusedReasonName(RefusedReason r) {
  size_t i = static_cast<size_t>(r);
  return i < std::size(REASON_NAMES) ? REASON_NAMES[i] : "unknown";
}

// Keeps httplib out of the header, where Http is only declared. The unique_ptr needs the full type
// to delete it, so the destructor is defined below this.
struct ServerReport::Http {
  httplib::Server server;
};

ServerReport::ServerReport(const RoomServer& server, Log log) : server_(server), log_(std::move(log)) {}

ServerReport::~ServerReport() {
  if (http_) {
    // stop() only acts on a listening server: give the thread a moment to get there after a quick start.
    for (int i = 0; i < 1000 && !http_->server.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Makes listen_after_bind return so the join below can finish. The thread uses members of this
    // object and must end before they do.
    http_->server.stop();
  }
  if (thread_.joinable()) thread_.join();
}

// Binds on the calling thread, so a taken port is reported to the caller, then listens on a new
// one. Call it at most once: assigning over a thread not yet joined ends the process.
bool ServerReport::Serve(const std::string& address, uint16_t port, std::string& error) {
  http_ = std::make_unique<Http>();
  http_->server.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(Page(), "text/plain; version=0.0.4");
  });
  int bound = port ? (http_->server.bind_to_port(address.c_str(), port) ? port : -1)
                   : http_->server.bind_to_any_port(address.c_str());
  if (bound <= 0) {
    error = "cannot listen for metrics on " + address + ":" + std::to_string(port);
    // Without this the destructor would wait its full second for a server that never runs.
    http_.reset();
    return false;
  }
  port_ = static_cast<uint16_t>(bound);
  thread_ = std::thread([this] { http_->server.listen_after_bind(); });
  return true;
}

std::string ServerReport::Page() const {
  std::lock_guard lock(mutex_);
  return page_;
}

void ServerReport::Tick(double now, double longestStep) {
  // Gathered on each call, before the early return below, so a slow step between two builds is not
  // lost.
  longestStep_ = std::max(longestStep_, longestStep);
  // The first call takes the counters as the baseline and builds a page with zero rates.
  if (last_ < 0) {
    last_ = lastSummary_ = now;
    previous_ = summary_ = server_.Counters();
    Build(now, 0);
    return;
  }
  // The window has no fixed length: after a build at 10.0, a tick at 10.6 returns here and one at
  // 11.2 builds over 1.2 seconds, which the rates are divided by.
  if (now - last_ < 1.0) return;
  Build(now, now - last_);
  last_ = now;
  longestStep_ = 0;
}

void ServerReport::Build(double now, double seconds) {
  const ServerCounters& c = server_.Counters();
  auto rate = [&](uint64_t a, uint64_t b) {
    return seconds > 0 ? static_cast<double>(a - b) / seconds : 0.0;
  };
  std::array<uint32_t, ServerCounters::LATENCY_BUCKETS> window;
  // Unsigned subtraction gives the right difference even after a bucket has wrapped past 2^32.
  for (size_t i = 0; i < window.size(); ++i) window[i] = c.flushLatency[i] - previous_.flushLatency[i];
  double p50 = Quantile(window, 0.5), p90 = Quantile(window, 0.9), p99 = Quantile(window, 0.99);
  double inRate = rate(c.messagesIn, previous_.messagesIn),
         outRate = rate(c.messagesOut, previous_.messagesOut);
  double bytesIn = rate(c.bytesIn, previous_.bytesIn), bytesOut = rate(c.bytesOut, previous_.bytesOut);

  std::string p;
  auto gauge = [&](const std::string& name, const std::string& help, double v) {
    p += "# HELP " + name + " " + help + "\n# TYPE " + name + " gauge\n" + name + " " + Number(v) + "\n";
  };
  auto counter = [&](const std::string& name, const std::string& help, uint64_t v) {
    p += "# HELP " + name + " " + help + "\n# TYPE " + name + " counter\n" + name + " " + std::to_string(v) +
         "\n";
  };
  gauge("fraybox_peers", "Peers connected.", static_cast<double>(server_.PeerCount()));
  gauge("fraybox_rooms", "Rooms open on this server.", static_cast<double>(server_.RoomCount()));
  gauge("fraybox_messages_in_per_second", "Messages received per second over the last second.", inRate);
  gauge("fraybox_messages_out_per_second", "Messages sent per second over the last second.", outRate);
  gauge("fraybox_bytes_in_per_second", "Payload bytes received per second over the last second.", bytesIn);
  gauge("fraybox_bytes_out_per_second", "Payload bytes sent per second over the last second.", bytesOut);
  counter("fraybox_messages_in_total", "Messages received.", c.messagesIn);
  counter("fraybox_messages_out_total", "Messages sent.", c.messagesOut);
  counter("fraybox_bytes_in_total", "Payload bytes received.", c.bytesIn);
  counter("fraybox_bytes_out_total", "Payload bytes sent.", c.bytesOut);
  p += "# HELP fraybox_refused_total Messages refused, by reason.\n# TYPE fraybox_refused_total counter\n";
  for (size_t i = 0; i < c.refused.size(); ++i)
    p += std::string("fraybox_refused_total{reason=\"") + REASON_NAMES[i] + "\"} " +
         std::to_string(c.refused[i]) + "\n";
  p += "# HELP fraybox_flush_latency_seconds Seconds a queued message waited for its send, over the last "
       "second.\n# TYPE fraybox_flush_latency_seconds gauge\n";
  p += "fraybox_flush_latency_seconds{quantile=\"0.5\"} " + Number(p50) + "\n";
  p += "fraybox_flush_latency_seconds{quantile=\"0.9\"} " + Number(p90) + "\n";
  p += "fraybox_flush_latency_seconds{quantile=\"0.99\"} " + Number(p99) + "\n";
  gauge("fraybox_step_max_seconds", "Longest relay step with sends waiting over the last second.",
        longestStep_);
  // Without a cluster, st keeps its default values and the Redis lines are written all the same.
  const Cluster* cluster = server_.Settings().cluster.get();
  ClusterStatus st;
  if (cluster) st = cluster->Status();
  gauge("fraybox_redis_configured", "1 when this server is part of a cluster.", cluster ? 1 : 0);
  gauge("fraybox_redis_up", "1 while the cluster's Redis answers.", st.connected ? 1 : 0);
  counter("fraybox_redis_errors_total", "Failed exchanges with Redis.", st.errors);
  gauge("fraybox_redis_roundtrip_seconds", "Seconds of the last exchange with Redis (on its own thread).",
        st.lastRoundTrip);
  gauge("fraybox_cluster_rooms_published", "Rooms this server holds in the directory.",
        static_cast<double>(st.ownedRooms));
  gauge("fraybox_cluster_remote_rooms", "Rooms of the other servers in the directory.",
        static_cast<double>(st.remoteRooms));
  {
    // The text is finished before the lock is taken, so a scrape waits for a move, not for the
    // build.
    std::lock_guard lock(mutex_);
    page_ = std::move(p);
  }
  if (seconds > 0 && !port_ && now - lastSummary_ >= SUMMARY_INTERVAL) {
    // Over the whole minute, not the last second.
    double span = now - lastSummary_;
    auto per = [&](uint64_t a, uint64_t b) { return static_cast<double>(a - b) / span; };
    std::array<uint32_t, ServerCounters::LATENCY_BUCKETS> minute;
    for (size_t i = 0; i < minute.size(); ++i) minute[i] = c.flushLatency[i] - summary_.flushLatency[i];
    uint64_t refused = 0;
    for (size_t i = 0; i < c.refused.size(); ++i) refused += c.refused[i] - summary_.refused[i];
    char line[512];
    std::snprintf(line, sizeof line,
                  "summary: %zu peers, %zu rooms, %.0f messages/s in, %.0f out, %.0f bytes/s in, %.0f out, "
                  "%llu refused, flush p50 %.1f ms p99 %.1f ms, redis %s",
                  server_.PeerCount(), server_.RoomCount(), per(c.messagesIn, summary_.messagesIn),
                  per(c.messagesOut, summary_.messagesOut), per(c.bytesIn, summary_.bytesIn),
                  per(c.bytesOut, summary_.bytesOut), static_cast<unsigned long long>(refused),
                  Quantile(minute, 0.5) * 1e3, Quantile(minute, 0.99) * 1e3,
                  cluster ? (st.connected ? "up" : "down") : "not used");
    log_(line);
    lastSummary_ = now;
    // Saved together with lastSummary_, so the next line's counts and the time they are divided by
    // cover the same span.
    summary_ = c;
  }
  // Must come last, since the rates and the latency window above compare with the previous build.
  previous_ = c;
}

}  // namespace fray::net
