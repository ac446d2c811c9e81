#include "platform/net/server/metrics.h"

#include <httplib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/application.h"
#include "platform/net/protocol.h"
#include "platform/net/server/cluster.h"
#include "platform/net/server/room_server.h"

namespace fray::net {

namespace {

constexpr double SUMMARY_INTERVAL = 60;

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
const char* const MISS_NAMES[] = {"name_taken", "not_found", "full", "closed"};
static_assert(std::size(MISS_NAMES) == static_cast<size_t>(RoomMiss::COUNT));
const char* const DISCONNECT_NAMES[] = {"closed", "timed_out", "kicked"};
static_assert(std::size(DISCONNECT_NAMES) == static_cast<size_t>(DisconnectKind::COUNT));

// The shortest text that reads back as the same double.
std::string Number(double v) {
  char b[64];
  auto [end, ec] = std::to_chars(b, b + sizeof b, v);
  return ec == std::errc() ? std::string(b, end) : "0";
}

// A label value of players' text (application ids, game versions): the format's escapes for backslash,
// quote and line break; anything outside printable ASCII becomes '?', so a hostile name cannot break the
// page.
std::string LabelValue(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else if (c < 0x20 || c >= 0x7f)
      out += '?';
    else
      out += static_cast<char>(c);
  }
  return out;
}

void Head(std::string& p, const std::string& name, const char* type, const std::string& help) {
  p += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

void Gauge(std::string& p, const std::string& name, const std::string& help, double v) {
  Head(p, name, "gauge", help);
  p += name + " " + Number(v) + "\n";
}

void Counter(std::string& p, const std::string& name, const std::string& help, uint64_t v) {
  Head(p, name, "counter", help);
  p += name + " " + std::to_string(v) + "\n";
}

// One counter with a label per name: `label` names the label, `names` its values, `values` the counts.
template <size_t N>
void LabelledCounter(std::string& p, const std::string& name, const std::string& help, const char* label,
                     const char* const (&names)[N], const std::array<uint64_t, N>& values) {
  Head(p, name, "counter", help);
  for (size_t i = 0; i < N; ++i)
    p += name + "{" + label + "=\"" + names[i] + "\"} " + std::to_string(values[i]) + "\n";
}

void HistogramLines(std::string& p, const std::string& name, const std::string& help, const Histogram& h) {
  Head(p, name, "histogram", help);
  uint64_t below = 0;
  for (size_t i = 0; i < Histogram::BOUNDS.size(); ++i) {
    below += h.counts[i];
    char bound[32];
    std::snprintf(bound, sizeof bound, "%g", Histogram::BOUNDS[i]);  // 0.0005 rather than 5e-04
    p += name + "_bucket{le=\"" + bound + "\"} " + std::to_string(below) + "\n";
  }
  p += name + "_bucket{le=\"+Inf\"} " + std::to_string(h.count) + "\n";
  p += name + "_sum " + Number(h.sum) + "\n";
  p += name + "_count " + std::to_string(h.count) + "\n";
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

double WallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// When this process started, in seconds since the epoch: its start in clock ticks after boot (the 22nd field
// of /proc/self/stat, after the parenthesised name) plus the boot time; `fallback` where /proc cannot tell.
double ProcessStartTime(double fallback) {
  std::ifstream statFile("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return fallback;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // The state is field 3; the start time field 22.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  if (!fields) return fallback;
  double ticks = std::strtod(field.c_str(), nullptr);
  std::ifstream procStat("/proc/stat");
  std::string key;
  double boot = 0;
  while (procStat >> key)
    if (key == "btime") {
      procStat >> boot;
      break;
    }
  long hz = sysconf(_SC_CLK_TCK);
  if (boot <= 0 || hz <= 0) return fallback;
  return boot + ticks / static_cast<double>(hz);
}

// The process's own figures, read at each scrape.
void ProcessLines(std::string& p, double startedAt) {
  Gauge(p, "fraybox_process_start_time_seconds",
        "When the server process started, in seconds since the epoch.", startedAt);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  Head(p, "fraybox_process_cpu_seconds_total", "counter",
       "Processor seconds spent by the server, user and system.");
  p +=
      "fraybox_process_cpu_seconds_total " + Number(seconds(usage.ru_utime) + seconds(usage.ru_stime)) + "\n";
  // The second figure of statm is the resident set in pages.
  std::ifstream statm("/proc/self/statm");
  double size = 0, resident = 0;
  if (statm >> size >> resident)
    Gauge(p, "fraybox_process_resident_memory_bytes", "Resident memory of the server process.",
          resident * static_cast<double>(sysconf(_SC_PAGESIZE)));
  std::error_code ec;
  size_t fds = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++fds;
  if (!ec)
    Gauge(p, "fraybox_process_open_fds", "File descriptors the server process has open.",
          static_cast<double>(fds));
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

ServerReport::ServerReport(const RoomServer& server, Log log)
    : server_(server),
      log_(std::move(log)),
      builtAt_(std::chrono::steady_clock::now()),
      startedAt_(ProcessStartTime(WallClock())) {}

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

bool ServerReport::Serve(const std::string& address, uint16_t port, std::string& error) {
  http_ = std::make_unique<Http>();
  // The library's default also sets SO_REUSEPORT, with which a second server on the same port binds without
  // an error and the scrapes then alternate between the two: address reuse only, so the second one fails.
  http_->server.set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  http_->server.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(Page(), "text/plain; version=0.0.4");
  });
  errno = 0;
  int bound = port ? (http_->server.bind_to_port(address.c_str(), port) ? port : -1)
                   : http_->server.bind_to_any_port(address.c_str());
  if (bound <= 0) {
    int why = errno;
    error = "cannot listen for metrics on " + address + ":" + std::to_string(port) +
            (why ? std::string(": ") + std::strerror(why) : std::string(": no such local address"));
    http_.reset();
    return false;
  }
  port_ = static_cast<uint16_t>(bound);
  thread_ = std::thread([this] { http_->server.listen_after_bind(); });
  return true;
}

std::string ServerReport::Page() const {
  std::string p;
  double age;
  {
    std::lock_guard lock(mutex_);
    p = page_;
    age = std::chrono::duration<double>(std::chrono::steady_clock::now() - builtAt_).count();
  }
  // A relay loop that hangs stops rebuilding the figures above; this says so.
  Gauge(p, "fraybox_metrics_age_seconds",
        "Seconds since the relay loop last rebuilt the figures on this page (about once a second).", age);
  Head(p, "fraybox_build_info", "gauge", "The server's version and the protocol it speaks.");
  p += "fraybox_build_info{version=\"" + LabelValue(Application::Version()) + "\",protocol=\"" +
       std::to_string(PROTOCOL_VERSION) + "\"} 1\n";
  ProcessLines(p, startedAt_);
  return p;
}

void ServerReport::Tick(double now, double step) {
  if (step > 0) steps_.Observe(step);
  if (last_ < 0) {
    last_ = lastSummary_ = now;
    summary_ = server_.Counters();
    Build(now, 0);
    return;
  }
  if (now - last_ < 1.0) return;
  Build(now, now - last_);
  last_ = now;
}

void ServerReport::Build(double now, double seconds) {
  const ServerCounters& c = server_.Counters();
  std::string p;
  Gauge(p, "fraybox_peers", "Peers connected.", static_cast<double>(server_.PeerCount()));
  Gauge(p, "fraybox_rooms", "Rooms open on this server.", static_cast<double>(server_.RoomCount()));
  Gauge(p, "fraybox_lobbies", "Lobbies (application and game version pairs) held.",
        static_cast<double>(server_.LobbyCount()));
  std::vector<LobbyFigures> lobbies = server_.Lobbies();
  auto perLobby = [&](const char* name, const char* help, auto figure) {
    Head(p, name, "gauge", help);
    for (const auto& l : lobbies)
      p += std::string(name) + "{app=\"" + LabelValue(l.appId) + "\",version=\"" + LabelValue(l.gameVersion) +
           "\"} " + std::to_string(figure(l)) + "\n";
  };
  perLobby("fraybox_lobby_rooms", "Rooms open, per lobby.", [](const LobbyFigures& l) { return l.rooms; });
  perLobby("fraybox_lobby_players",
           "Greeted players of the lobby's application and version, in rooms or not.",
           [](const LobbyFigures& l) { return l.players; });
  Counter(p, "fraybox_messages_in_total", "Messages received.", c.messagesIn);
  Counter(p, "fraybox_messages_out_total", "Messages sent.", c.messagesOut);
  Counter(p, "fraybox_bytes_in_total", "Payload bytes received.", c.bytesIn);
  Counter(p, "fraybox_bytes_out_total", "Payload bytes sent.", c.bytesOut);
  LabelledCounter(p, "fraybox_refused_total", "Messages refused, by reason.", "reason", REASON_NAMES,
                  c.refused);
  LabelledCounter(p, "fraybox_room_misses_total",
                  "Creates and joins that lost an ordinary race of play (not refusals), by what happened.",
                  "reason", MISS_NAMES, c.roomMisses);
  Counter(p, "fraybox_rooms_created_total", "Rooms created on this server.", c.roomsCreated);
  Counter(p, "fraybox_room_joins_total", "Players who joined a room that was already open.", c.roomJoins);
  Counter(p, "fraybox_rooms_closed_total", "Rooms closed when their last player left.", c.roomsClosed);
  Counter(p, "fraybox_room_redirects_total", "Joins sent on to another server of the cluster.", c.redirects);
  LabelledCounter(p, "fraybox_disconnects_total", "Peers gone, by cause.", "cause", DISCONNECT_NAMES,
                  c.disconnects);
  PeerQuality q = server_.Quality();
  Gauge(p, "fraybox_peer_round_trip_mean_seconds", "Mean smoothed round trip of the connected peers.",
        q.meanRoundTrip);
  Gauge(p, "fraybox_peer_round_trip_max_seconds", "Longest smoothed round trip of a connected peer.",
        q.maxRoundTrip);
  Gauge(p, "fraybox_peer_packet_loss_mean_ratio", "Mean packet loss of the connected peers, 0 to 1.",
        q.meanLoss);
  Gauge(p, "fraybox_peer_packet_loss_max_ratio", "Highest packet loss of a connected peer, 0 to 1.",
        q.maxLoss);
  HistogramLines(p, "fraybox_flush_latency_seconds", "Seconds a queued message waited for its send.",
                 c.flushHistogram);
  HistogramLines(p, "fraybox_step_seconds", "Relay steps taken while sends were waiting.", steps_);
  const Cluster* cluster = server_.Settings().cluster.get();
  ClusterStatus st;
  if (cluster) st = cluster->Status();
  Gauge(p, "fraybox_redis_configured", "1 when this server is part of a cluster.", cluster ? 1 : 0);
  Gauge(p, "fraybox_redis_up", "1 while the cluster's Redis answers.", st.connected ? 1 : 0);
  Counter(p, "fraybox_redis_errors_total", "Failed exchanges with Redis.", st.errors);
  HistogramLines(p, "fraybox_redis_roundtrip_seconds",
                 "Seconds from a command to Redis to its answer (a pipelined batch counts once).",
                 st.roundTrips);
  Gauge(p, "fraybox_cluster_rooms_published", "Rooms this server holds in the directory.",
        static_cast<double>(st.ownedRooms));
  Gauge(p, "fraybox_cluster_remote_rooms", "Rooms of the other servers in the directory.",
        static_cast<double>(st.remoteRooms));
  {
    std::lock_guard lock(mutex_);
    page_ = std::move(p);
    builtAt_ = std::chrono::steady_clock::now();
  }
  if (seconds > 0 && !port_ && now - lastSummary_ >= SUMMARY_INTERVAL) {
    // Over the whole minute.
    double span = now - lastSummary_;
    auto per = [&](uint64_t a, uint64_t b) { return static_cast<double>(a - b) / span; };
    std::array<uint32_t, ServerCounters::LATENCY_BUCKETS> minute;
    for (size_t i = 0; i < minute.size(); ++i) minute[i] = c.flushLatency[i] - summary_.flushLatency[i];
    uint64_t refused = 0;
    for (size_t i = 0; i < c.refused.size(); ++i) refused += c.refused[i] - summary_.refused[i];
    char line[512];
    std::snprintf(line, sizeof line,
                  "summary: %zu peers, %zu rooms, %.0f messages/s in, %.0f out, %.0f bytes/s in, %.0f out, "
                  "%llu refused, flush p50 %.1f ms p99 %.1f ms, redis %s, round trip %.0f ms mean, "
                  "loss %.1f%% mean",
                  server_.PeerCount(), server_.RoomCount(), per(c.messagesIn, summary_.messagesIn),
                  per(c.messagesOut, summary_.messagesOut), per(c.bytesIn, summary_.bytesIn),
                  per(c.bytesOut, summary_.bytesOut), static_cast<unsigned long long>(refused),
                  Quantile(minute, 0.5) * 1e3, Quantile(minute, 0.99) * 1e3,
                  cluster ? (st.connected ? "up" : "down") : "not used", q.meanRoundTrip * 1e3,
                  q.meanLoss * 100);
    log_(line);
    lastSummary_ = now;
    summary_ = c;
  }
}

}  // namespace fray::net
