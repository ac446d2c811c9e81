// bench_cluster: three fraybox-server processes on three cores with the lobby on Redis, against one server
// on one core, under the relay benchmark's load and criterion. Prints `cluster capacity: N clients`.
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "load.h"
#include "support/free_port.h"

using namespace fray::bench;

namespace {

constexpr int CORES = 3;

enum class Verdict { SUSTAINED, NOT_SUSTAINED, GENERATOR_LIMITED };

// A failure while the generator could not keep up says nothing about the servers; a pass stands, as the
// generator's delays only add to what is measured.
Verdict Judge(const LoadResult& r, int servers, double window) {
  std::vector<uint32_t> lat = r.latencyUs;
  bool ok = r.ready && r.expected > 0 && r.delivered / r.expected >= 0.999 && QuantileMs(lat, 0.99) <= 30.0;
  if (ok) return Verdict::SUSTAINED;
  // Servers that used their whole cores are the limit, whatever the generator did.
  bool full = r.relayCpu / window >= 0.95 * servers;
  return r.generatorLimited.empty() || full ? Verdict::NOT_SUSTAINED : Verdict::GENERATOR_LIMITED;
}

// Enough generator threads that none is near full: every core but the servers' and Redis's.
int GeneratorThreads(int clients) {
  int cores = static_cast<int>(InheritedCpus().size());
  return std::clamp((clients + 299) / 300, 8, std::max(8, cores - CORES - 1));
}

// A throwaway redis-server on 127.0.0.1, on the core after the servers'.
struct Redis {
  pid_t pid = -1;
  uint16_t port = 0;
  int cpu = -1;
  std::string log;

  bool Start(int onCpu) {
    cpu = onCpu;
    port = fray::test::FreeTcpPort();
    log = "/tmp/fray_bench_redis_" + std::to_string(getpid()) + ".log";
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // not left running by a bench that is killed
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu, &set);
      sched_setaffinity(0, sizeof set, &set);
      std::string p = std::to_string(port);
      execlp("redis-server", "redis-server", "--port", p.c_str(), "--bind", "127.0.0.1", "--save", "",
             "--appendonly", "no", "--logfile", log.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 300; ++i) {
      std::ifstream in(log);
      std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (all.find("Ready to accept connections") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
    std::remove(log.c_str());
  }
};

// One measurement: `servers` relays (with Redis when more than one), `clients` clients over them. Each
// server takes one of the cores idlest just before the run; the generator keeps off those and Redis's.
LoadResult Measure(int servers, int clients, int flushMs, double window, const Redis& redis) {
  std::vector<RelayProcess> relays(servers);
  std::vector<double> idle;
  std::vector<int> cpus = IdlestCpus(servers, 0.5, {redis.cpu}, idle);
  LoadConfig config;
  config.clients = clients;
  config.window = window;
  config.threads = GeneratorThreads(clients);
  config.offCpus = cpus;
  if (servers > 1) config.offCpus.push_back(redis.cpu);
  int perServer = std::min(clients / servers + clients / (10 * servers) + 16, 4095);  // one ENet host at most
  for (int i = 0; i < servers; ++i) {
    std::vector<std::string> extra;
    if (servers > 1) extra = {"--redis", "127.0.0.1:" + std::to_string(redis.port)};
    if (!StartRelay(RelayKind::OURS, "", flushMs, cpus[i], perServer, extra, relays[i])) {
      std::printf("cannot start server %d\n", i);
      for (auto& r : relays)
        if (r.pid > 0) StopRelay(r);
      return {};
    }
    config.ports.push_back(relays[i].port);
    config.relayPids.push_back(relays[i].pid);
  }
  // The servers reach Redis before the first room is made.
  if (servers > 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  LoadResult r = RunLoad(config, relays[0].pid);
  for (auto& relay : relays) StopRelay(relay);
  std::vector<uint32_t> lat = r.latencyUs;
  std::string where;
  double leastIdle = 1;
  for (size_t i = 0; i < cpus.size(); ++i) {
    where += (i ? "," : "") + std::to_string(cpus[i]);
    leastIdle = std::min(leastIdle, idle[i]);
  }
  std::string note = r.ready ? "" : "  (not every client got in)";
  if (!r.generatorLimited.empty()) note += "  (generator limited: " + r.generatorLimited + ")";
  if (leastIdle < 0.9 || r.relayWaited > 0.05) note += "  (a server shared its core)";
  std::printf(
      "%d server%s %5d clients: %9.0f delivered msg/s, servers' cpu %.2f s/s (one waited %.0f %% for its "
      "core), datagrams/s to them %.0f and from them %.0f, delivery %7.3f %%, p50 %6.2f ms, p99 %6.2f ms, "
      "generator %d threads %.1f cpu-s/s (busiest %.0f %%, %.0f %% waiting), servers on CPUs %s (%.0f %% "
      "idle before at least), load %s%s\n",
      servers, servers > 1 ? "s" : " ", clients, r.delivered / window, r.relayCpu / window,
      100 * r.relayWaited, r.packetsUp / window, r.packetsDown / window,
      r.expected > 0 ? 100.0 * r.delivered / r.expected : 0.0, QuantileMs(lat, 0.5), QuantileMs(lat, 0.99),
      config.threads, r.generatorCpu / window, 100 * r.busiestWorker, 100 * r.workerWaited, where.c_str(),
      100 * leastIdle, LoadAverage().c_str(), note.c_str());
  std::fflush(stdout);
  return r;
}

// The largest sustained count of a sweep; a failed count ends it, as larger ones only get worse. A count
// the generator could not drive ends it too and sets `limited`: the capacity is then at least the result.
int Sweep(int servers, const std::vector<int>& counts, int flushMs, double window, const Redis& redis,
          bool& limited) {
  int best = 0;
  for (int n : counts) {
    Verdict v = Judge(Measure(servers, n, flushMs, window, redis), servers, window);
    if (v == Verdict::GENERATOR_LIMITED) limited = true;
    if (v != Verdict::SUSTAINED) break;
    best = n;
  }
  return best;
}

int Median(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> single = {500, 1000, 1500, 2000, 2500, 3000, 3500, 4000};
  int flushMs = 20, runs = 3;
  double window = 4.0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--flush-ms" && i + 1 < argc)
      flushMs = std::stoi(argv[++i]);
    else if (a == "--window" && i + 1 < argc)
      window = std::stod(argv[++i]);
    else if (a == "--runs" && i + 1 < argc)
      runs = std::max(1, std::stoi(argv[++i]));
    else if (a == "--clients" && i + 1 < argc) {
      single.clear();
      for (char* p = std::strtok(argv[++i], ","); p; p = std::strtok(nullptr, ","))
        single.push_back(std::atoi(p));
    }
  }
  std::vector<int> cluster;
  for (int n : single) cluster.push_back(CORES * n);
  Redis redis;
  std::vector<double> idle;
  if (!redis.Start(IdlestCpus(1, 0.5, {}, idle)[0])) {
    std::printf("cannot start redis-server (scripts/deps installs it)\n");
    return 1;
  }
  std::printf(
      "10-client rooms, per client 20 state records/s and 2 RPCs/s, flush %d ms; each run's servers pinned "
      "to the cores idlest before it, Redis on CPU %d, the load generator off those; sustained = delivery "
      ">= 99.9 %% and p99 <= 30 ms; median of %d sweeps; %u cores, load %s\n",
      flushMs, redis.cpu, runs, static_cast<unsigned>(InheritedCpus().size()), LoadAverage().c_str());
  std::vector<int> one, three;
  bool oneLimited = false, threeLimited = false;
  for (int run = 0; run < runs; ++run) {
    one.push_back(Sweep(1, single, flushMs, window, redis, oneLimited));
    three.push_back(Sweep(CORES, cluster, flushMs, window, redis, threeLimited));
  }
  redis.Stop();
  int a = Median(one), b = Median(three);
  std::printf("load average at the end %s\n", LoadAverage().c_str());
  std::printf("one server capacity: %s%d clients\n", oneLimited ? "at least " : "", a);
  if (threeLimited) {
    // The generator's limit is not the cluster's: no figure rather than a wrong one.
    std::printf(
        "cluster capacity: not measured, the load generator could not keep up (%d clients sustained "
        "before it)\n",
        b);
    return 1;
  }
  std::printf("cluster capacity: %d clients\n", b);
  std::printf("cluster / one server: %.2f (goal %d)\n", a > 0 ? static_cast<double>(b) / a : 0.0, CORES);
  return 0;
}
