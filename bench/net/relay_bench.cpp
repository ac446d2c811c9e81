// bench_relay: our relay (fraybox-server) against a bare ENet relay under the same load, swept over the
// client count. Each relay runs in its own process pinned to one core; the load generator is this process.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "load.h"

using namespace fray::bench;

namespace {

struct Row {
  int clients;
  bool ok;
};

bool Sustained(const LoadResult& r) {
  std::vector<uint32_t> lat = r.latencyUs;
  return r.ready && r.expected > 0 && r.delivered / r.expected >= 0.999 && QuantileMs(lat, 0.99) <= 30.0;
}

LoadResult Measure(RelayKind kind, int clients, int flushMs, const std::string& self, double window) {
  RelayProcess relay;
  if (!StartRelay(kind, self, flushMs, 0, clients + clients / 10 + 16, relay)) {
    std::printf("cannot start relay\n");
    return {};
  }
  LoadConfig config;
  config.kind = kind;
  config.port = relay.port;
  config.clients = clients;
  config.threads = 4;
  config.window = window;
  LoadResult r = RunLoad(config, relay.pid);
  StopRelay(relay);
  std::vector<uint32_t> lat = r.latencyUs, rpc = r.rpcLatencyUs;
  std::printf(
      "%-5s flush %2d ms %5d clients: %9.0f delivered msg/s, relay cpu %.2f s/s, delivery %7.3f %%, "
      "p50 %6.2f ms, p99 %6.2f ms, p99.9 %7.2f ms (RPC p99 %.2f ms), waiting for a key %.0f, generator cpu "
      "%.1f s/s%s\n",
      kind == RelayKind::OURS ? "ours" : "bare", kind == RelayKind::OURS ? flushMs : 0, clients,
      r.delivered / window, r.relayCpu / window, r.expected > 0 ? 100.0 * r.delivered / r.expected : 0.0,
      QuantileMs(lat, 0.5), QuantileMs(lat, 0.99), QuantileMs(lat, 0.999), QuantileMs(rpc, 0.99),
      r.waitingKey, r.generatorCpu / window, r.ready ? "" : "  (not every client got in)");
  std::fflush(stdout);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--bare-relay") == 0)
    RunBareRelay(0, argc >= 3 ? std::stoul(argv[2]) : 4000);
  std::string self = argv[0];
  std::vector<int> counts = {100, 300, 600, 1000, 2000, 3000};
  int flushMs = 20;
  int lowLatencyFlushMs = 0;  // 0: a batch is whatever arrived together, sent as soon as it is read
  double window = 4.0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--flush-ms" && i + 1 < argc)
      flushMs = std::stoi(argv[++i]);
    else if (a == "--window" && i + 1 < argc)
      window = std::stod(argv[++i]);
    else if (a == "--clients" && i + 1 < argc) {
      counts.clear();
      for (char* p = std::strtok(argv[++i], ","); p; p = std::strtok(nullptr, ","))
        counts.push_back(std::atoi(p));
    }
  }
  std::printf(
      "10-client rooms, per client 20 state records/s and 2 RPCs/s; relay pinned to CPU 0, "
      "load generator in this process on other CPUs; sustained = delivery >= 99.9 %% and p99 <= 30 ms\n");
  int bestOurs = 0, bestBare = 0;
  bool bareFailed = false, oursFailed = false;
  for (int n : counts) {
    if (!bareFailed) {
      bool ok = Sustained(Measure(RelayKind::BARE, n, 0, self, window));
      if (ok)
        bestBare = n;
      else
        bareFailed = true;  // larger counts only get worse
    }
    if (!oursFailed) {
      bool ok = Sustained(Measure(RelayKind::OURS, n, flushMs, self, window));
      if (ok)
        bestOurs = n;
      else
        oursFailed = true;
    }
  }
  // The low-latency setting against the bare relay at 300 clients. This machine's scheduling noise moves
  // single tail figures by milliseconds, so the pair runs three times and the median counts.
  std::vector<double> added;
  for (int run = 0; run < 3; ++run) {
    std::vector<uint32_t> bare = Measure(RelayKind::BARE, 300, 0, self, window).latencyUs;
    std::vector<uint32_t> fast = Measure(RelayKind::OURS, 300, lowLatencyFlushMs, self, window).latencyUs;
    added.push_back(QuantileMs(fast, 0.99) - QuantileMs(bare, 0.99));
  }
  std::sort(added.begin(), added.end());
  std::printf(
      "low-latency setting (flush %d ms) at 300 clients adds %.2f ms at p99 over the bare relay "
      "(median of %.2f, %.2f, %.2f)\n",
      lowLatencyFlushMs, added[1], added[0], added[1], added[2]);
  std::printf("largest sustained: ours %d clients (flush %d ms), bare %d clients\n", bestOurs, flushMs,
              bestBare);
  std::printf("relay capacity ratio: %.2f\n", bestBare > 0 ? static_cast<double>(bestOurs) / bestBare : 0.0);
  return 0;
}
