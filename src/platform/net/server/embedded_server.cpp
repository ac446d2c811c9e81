#include "platform/net/server/embedded_server.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/net/enet_transport.h"
#include "platform/net/server/metrics.h"

namespace fray::net {

namespace {
// Room to send a polite refusal to the peers over the limit.
constexpr size_t EXTRA_PEER_SLOTS = 16;
constexpr double IDLE_WAIT = 0.05;
constexpr double POLL_INTERVAL = 0.001;
constexpr double BATCHED_POLLING = 0.005;  // flush intervals from here on poll every POLL_INTERVAL
}  // namespace

bool RunServer(uint16_t port, const ServerSettings& settings, const LogSink& log,
               const std::atomic<bool>& stop, std::string& error,
               const std::function<void(uint16_t)>& onListening) {
  auto transport =
      EnetTransport::Listen(port, settings.maxPeers + EXTRA_PEER_SLOTS, error, settings.bindAddress);
  if (!transport) return false;
  // A message above the protocol's limit is refused before ENet reassembles it.
  transport->LimitIncoming(std::max(settings.maxReliableBytes, settings.maxUnreliableBytes));
  if (settings.maxPeersPerAddress)
    transport->LimitPerAddress(settings.maxPeersPerAddress, settings.uncappedAddresses);
  RoomServer server(*transport, settings, log);
  ServerReport report(server, log);
  // Both ports are open before either is announced: a server that cannot serve its metrics never starts.
  if (settings.metricsPort >= 0 &&
      !report.Serve(settings.metricsAddress, static_cast<uint16_t>(settings.metricsPort), error))
    return false;
  if (log) log("listening on UDP port " + std::to_string(transport->Port()));
  if (log && settings.metricsPort >= 0)
    log("metrics on http://" + settings.metricsAddress + ":" + std::to_string(report.Port()) + "/metrics");
  if (onListening) onListening(transport->Port());
  auto start = std::chrono::steady_clock::now();
  auto clock = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double lastStep = -1;
  while (!stop.load(std::memory_order_relaxed)) {
    double due = IDLE_WAIT;
    double now = clock();
    bool pending = server.NextDue(now, due);
    if (pending && settings.flushInterval >= BATCHED_POLLING) {
      // While sends are waiting, take in what arrived about every millisecond rather than at every datagram:
      // each pass of the transport visits every peer, so passing per datagram, or per peer's flush slot,
      // would cost more than the rest. A slot is then met within a millisecond.
      double wait = std::max(std::min(due, POLL_INTERVAL), lastStep + POLL_INTERVAL - now);
      if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
      lastStep = clock();
      server.Step(lastStep);
      report.Tick(clock(), clock() - lastStep);
    } else {
      // Short intervals: wait in the socket, so a datagram is taken in the moment it arrives. That wait is in
      // the step, so only the steps above are timed.
      server.Step(clock(), std::min(due, IDLE_WAIT));
      report.Tick(clock(), 0);
      lastStep = clock();
    }
  }
  if (log) log("stopping");
  return true;
}

EmbeddedServer::~EmbeddedServer() {
  Stop();
}

bool EmbeddedServer::Start(uint16_t wanted, const ServerSettings& settings, std::string& error, LogSink log) {
  if (running) {
    error = "already running";
    return false;
  }
  stop = false;
  // The server logs as it runs (a summary line a minute); with no sink given, those lines go nowhere.
  if (!log) log = [](const std::string&) {};
  std::mutex m;
  std::condition_variable cv;
  bool started = false, ok = false;
  std::string startError;
  // The thread reports back through these locals only until Start returns, which waits for that report.
  thread = std::thread([this, &m, &cv, &started, &ok, &startError, settings, log, wanted] {
    auto onListening = [&](uint16_t bound) {
      std::lock_guard lock(m);
      port = bound;
      running = true;
      ok = true;
      started = true;
      cv.notify_all();
    };
    std::string e;
    bool served = RunServer(wanted, settings, log, stop, e, onListening);
    running = false;
    port = 0;
    if (!served) {
      std::lock_guard lock(m);
      startError = e;
      started = true;
      cv.notify_all();
    }
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return started; });
  if (!ok) {
    lock.unlock();
    thread.join();
    error = startError;
    return false;
  }
  return true;
}

void EmbeddedServer::Stop() {
  stop = true;
  if (thread.joinable()) thread.join();
}

uint16_t EmbeddedServer::Port() const {
  return port;
}

bool EmbeddedServer::Running() const {
  return running;
}

}  // namespace fray::net
