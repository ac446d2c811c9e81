// bench_relay: our relay (fraybox-server) against a bare ENet relay doing the same forwarding (the same
// packets, the same rooms, one flush per receive pass, throttle off, the same socket buffers), each searched
// for the most clients it sustains. Each relay runs in its own process pinned to the idlest core; the load
// generator is this process and keeps off that core.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "load.h"

using namespace fray::bench;

namespace {

constexpr int RUNS = 3;
constexpr int STEP = 250;            // the capacity search's resolution
constexpr int MAX_CLIENTS = 4000;    // the room server's peer limit on one host
constexpr double RELAY_FULL = 0.95;  // CPU seconds per second of a relay at its core's limit

struct Options {
  std::string self;
  int flushMs = 20;
  double window = 4.0;
  int relayCpu = 0;
  int threads = 0;       // generator threads; 0 picks by the client count
  double idleWait = 30;  // seconds a run waits for a core at least 90 % idle
};

struct Run {
  bool ready = false;
  bool generatorLimited = false;  // the generator, not the relay, may have set this run's figures
  bool shared = false;            // the relay had to share its core
  double delivery = 0, p99 = 0, p50 = 0, relayCpu = 0;
};

struct Median {
  bool ok = false;
  // It failed with most runs limited by the generator: it says nothing about the relay. (A pass under a
  // limited generator stands: the generator's delays only add to what is measured.)
  bool generatorLimited = false;
  double delivery = 0, p99 = 0;
};

// Enough generator threads that none is near full (about 300 clients each on this machine), leaving cores
// for the relay and the rest of the machine.
int GeneratorThreads(int clients) {
  int cores = static_cast<int>(InheritedCpus().size());
  return std::clamp((clients + 299) / 300, 8, std::max(8, cores - 3));
}

Run MeasureOnce(RelayKind kind, int clients, int flushMs, Options o) {
  // Other work on this machine comes and goes: each run takes the core idlest just before it.
  double idle = 0;
  o.relayCpu = IdlestCpu(0.5, idle);
  for (double waited = 0; idle < 0.9 && waited < o.idleWait; waited += 0.5) o.relayCpu = IdlestCpu(0.5, idle);
  RelayProcess relay;
  // Some room above the load, within the server's own limit of MAX_CLIENTS peers.
  int maxPeers = std::min(clients + clients / 10 + 16, MAX_CLIENTS);
  if (!StartRelay(kind, o.self, flushMs, o.relayCpu, maxPeers, relay)) {
    std::printf("cannot start relay\n");
    return {};
  }
  LoadConfig config;
  config.kind = kind;
  config.port = relay.port;
  config.clients = clients;
  config.threads = o.threads > 0 ? o.threads : GeneratorThreads(clients);
  config.window = o.window;
  config.relayCpu = o.relayCpu;
  LoadResult r = RunLoad(config, relay.pid);
  StopRelay(relay);
  std::vector<uint32_t> lat = r.latencyUs, rpc = r.rpcLatencyUs;
  Run run;
  run.ready = r.ready;
  run.delivery = r.expected > 0 ? 100.0 * r.delivered / r.expected : 0.0;
  run.p50 = QuantileMs(lat, 0.5);
  run.p99 = QuantileMs(lat, 0.99);
  run.relayCpu = r.relayCpu / o.window;
  // A relay that used its whole core is the limit, whatever the generator did.
  run.generatorLimited = !r.generatorLimited.empty() && run.relayCpu < RELAY_FULL;
  bool shared = idle < 0.9 || r.relayWaited > 0.05;
  run.shared = shared;
  std::string note = !r.ready ? "  (not every client got in)" : "";
  if (run.generatorLimited) note += "  (generator limited: " + r.generatorLimited + ")";
  if (shared) note += "  (the relay shared its core)";
  std::printf(
      "  %-4s flush %2d ms %5d clients: %9.0f delivered msg/s, relay cpu %.2f s/s (%.0f %% waiting for its "
      "core), datagrams/s to the relay %.0f and from it %.0f (%.0f and %.0f B each on the wire), delivery "
      "%7.3f %%, p50 %6.2f ms, p99 %6.2f "
      "ms, p99.9 %7.2f ms (RPC p99 %.2f ms), generator cpu %.1f s/s (busiest thread %.0f %%, %.0f %% "
      "waiting), relay on CPU %d (%.0f %% idle before), load %s%s\n",
      kind == RelayKind::OURS ? "ours" : "bare", flushMs, clients, r.delivered / o.window, run.relayCpu,
      100 * r.relayWaited, r.packetsUp / o.window, r.packetsDown / o.window,
      r.packetsUp > 0 ? r.bytesUp / r.packetsUp : 0.0, r.packetsDown > 0 ? r.bytesDown / r.packetsDown : 0.0,
      run.delivery, run.p50, run.p99, QuantileMs(lat, 0.999), QuantileMs(rpc, 0.99),
      r.generatorCpu / o.window, 100 * r.busiestWorker, 100 * r.workerWaited, o.relayCpu, 100 * idle,
      LoadAverage().c_str(), note.c_str());
  std::fflush(stdout);
  return run;
}

double MedianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Three runs; the step passes when the median run meets the criterion.
Median Measure(RelayKind kind, int clients, int flushMs, const Options& o,
               std::vector<double>* p99s = nullptr) {
  std::vector<double> delivery, p99;
  int limited = 0, shared = 0;
  for (int i = 0; i < RUNS; ++i) {
    Run r = MeasureOnce(kind, clients, flushMs, o);
    delivery.push_back(r.ready ? r.delivery : 0.0);
    p99.push_back(r.ready ? r.p99 : 1e9);
    limited += r.generatorLimited;
    shared += r.shared;
  }
  if (p99s) *p99s = p99;
  Median m;
  m.delivery = MedianOf(delivery);
  m.p99 = MedianOf(p99);
  m.ok = m.delivery >= 99.9 && m.p99 <= 30.0;
  m.generatorLimited = !m.ok && 2 * limited > RUNS;
  std::printf(
      "%-4s flush %2d ms %5d clients, median of %d (%d with the relay's core shared): delivery %7.3f "
      "%%, p99 %6.2f ms: %s\n",
      kind == RelayKind::OURS ? "ours" : "bare", flushMs, clients, RUNS, shared, m.delivery, m.p99,
      m.generatorLimited ? "not measured, the load generator could not keep up"
      : m.ok             ? "sustained"
                         : "not sustained");
  std::fflush(stdout);
  return m;
}

// Doubles from 500 until a step fails, then bisects to STEP clients. A step the generator could not drive
// ends the search: `limited` is then set and the capacity is only known to be at least the result.
int Capacity(RelayKind kind, int flushMs, const Options& o, bool& limited) {
  int lo = 0, hi = MAX_CLIENTS + STEP;
  limited = false;
  for (int n = 500; n <= MAX_CLIENTS; n = std::min(2 * n, MAX_CLIENTS)) {
    Median m = Measure(kind, n, flushMs, o);
    if (m.generatorLimited) {
      limited = true;
      return lo;
    }
    if (!m.ok) {
      hi = n;
      break;
    }
    lo = n;
    if (n == MAX_CLIENTS) break;
  }
  while (hi - lo > STEP && lo < MAX_CLIENTS) {
    int mid = (lo + hi) / 2 / STEP * STEP;
    if (mid <= lo) mid = lo + STEP;
    Median m = Measure(kind, mid, flushMs, o);
    if (m.generatorLimited) {
      limited = true;
      return lo;
    }
    if (m.ok)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

std::vector<int> ParseList(char* text) {
  std::vector<int> out;
  for (char* p = std::strtok(text, ","); p; p = std::strtok(nullptr, ",")) out.push_back(std::atoi(p));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--bare-relay") == 0)
    RunBareRelay(0, argc >= 3 ? std::stoul(argv[2]) : 4000);
  Options o;
  o.self = argv[0];
  std::vector<int> points;  // fixed client counts instead of the capacity search
  bool bareToo = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--flush-ms" && i + 1 < argc)
      o.flushMs = std::stoi(argv[++i]);
    else if (a == "--window" && i + 1 < argc)
      o.window = std::stod(argv[++i]);
    else if (a == "--threads" && i + 1 < argc)
      o.threads = std::stoi(argv[++i]);
    else if (a == "--points" && i + 1 < argc)
      points = ParseList(argv[++i]);
    else if (a == "--idle-wait" && i + 1 < argc)
      o.idleWait = std::stod(argv[++i]);
    else if (a == "--bare-too")
      bareToo = true;
    else {
      std::printf(
          "usage: bench_relay [--flush-ms MS] [--window S] [--threads N] [--idle-wait S] [--points N,N,... "
          "[--bare-too]]\n");
      return 2;
    }
  }
  unsigned cores = static_cast<unsigned>(InheritedCpus().size());
  if (cores <= 4) {
    std::printf(
        "only %u cores: the relay cannot have one to itself beside the load generator; not measuring\n",
        cores);
    return 1;
  }
  std::printf(
      "10-client rooms, per client 20 state records/s and 2 RPCs/s; %u cores, each run's relay pinned to the "
      "core idlest in the half second before it, load generator (%s threads) on the others; load average %s; "
      "sustained = the median of %d runs delivers >= 99.9 %% with p99 <= 30 ms\n",
      cores, o.threads > 0 ? std::to_string(o.threads).c_str() : "8 or one per 300 clients",
      LoadAverage().c_str(), RUNS);
  std::fflush(stdout);
  if (!points.empty()) {
    for (int n : points) {
      Measure(RelayKind::OURS, n, o.flushMs, o);
      if (bareToo) Measure(RelayKind::BARE, n, 0, o);
    }
    std::printf("load average at the end %s\n", LoadAverage().c_str());
    return 0;
  }
  bool bareLimited = false, oursLimited = false;
  int bare = Capacity(RelayKind::BARE, 0, o, bareLimited);
  int ours = Capacity(RelayKind::OURS, o.flushMs, o, oursLimited);
  // The low-latency setting against the bare relay at 300 clients; tails on a shared machine move by
  // milliseconds from run to run, so the medians of three count.
  std::vector<double> bareP99, fastP99;
  Measure(RelayKind::BARE, 300, 0, o, &bareP99);
  Measure(RelayKind::OURS, 300, 0, o, &fastP99);
  double added = MedianOf(fastP99) - MedianOf(bareP99);
  std::printf(
      "low-latency setting (flush 0 ms) at 300 clients adds %.2f ms at p99 over the bare relay (medians "
      "%.2f and %.2f ms)\n",
      added, MedianOf(fastP99), MedianOf(bareP99));
  std::printf("load average at the end %s\n", LoadAverage().c_str());
  std::printf(
      "largest sustained: ours %s%d clients (flush %d ms), bare %s%d clients (searched to %d, up to %d)\n",
      oursLimited ? "at least " : "", ours, o.flushMs, bareLimited ? "at least " : "", bare, STEP,
      MAX_CLIENTS);
  if (bareLimited || oursLimited || bare == 0) {
    // A ratio of a generator's limit would say nothing about the relays.
    std::printf("relay capacity ratio: not measured (%s)\n",
                bare == 0 ? "the bare relay sustained no step"
                          : "the load generator could not drive a step; more --threads or a quieter machine");
    return 1;
  }
  std::printf("relay capacity ratio: %.2f\n", static_cast<double>(ours) / bare);
  return 0;
}
