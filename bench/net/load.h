#pragma once
// Shared by the network benchmarks: relay processes (ours and a bare ENet relay) and a threaded load
// generator of ENet clients in rooms that send state records and RPCs and time what comes back.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/value.h"

namespace fray::bench {

enum class RelayKind { OURS, BARE };

struct RelayProcess {
  pid_t pid = -1;
  uint16_t port = 0;
  std::string logPath;
};

/// Starts a relay for up to maxPeers pinned to one CPU; ours is fraybox-server, the bare one `self
/// --bare-relay N`.
bool StartRelay(RelayKind kind, const std::string& self, int flushMs, int cpu, int maxPeers,
                RelayProcess& out);
/// The same with more arguments for fraybox-server (ours only), e.g. the cluster's --redis.
bool StartRelay(RelayKind kind, const std::string& self, int flushMs, int cpu, int maxPeers,
                const std::vector<std::string>& extraArgs, RelayProcess& out);
/// The CPUs this process was started on (the affinity mask it inherited, as taskset sets it), in order.
/// Every CPU the benches choose comes from this list, so a bench never runs outside the mask it was given.
const std::vector<int>& InheritedCpus();
/// The CPU `steps` places after `cpu` in the inherited mask, wrapping round its end.
int CpuAfter(int cpu, int steps);
/// The CPU that was idle longest over the next `seconds`, and the share of that time it was idle.
int IdlestCpu(double seconds, double& idleShare);
/// The `count` CPUs idlest over the next `seconds`, idlest first, none of `skip`; each one's idle share.
std::vector<int> IdlestCpus(int count, double seconds, const std::vector<int>& skip,
                            std::vector<double>& idleShares);
/// Keeps the calling thread (and the threads it starts later) off `cpu` and the count - 1 CPUs after it in
/// the inherited mask, on the rest of that mask.
void KeepOffCpu(int cpu, int count = 1);
/// Keeps the calling thread (and the threads it starts later) on the inherited mask but off the CPUs listed.
void KeepOffCpus(const std::vector<int>& cpus);
/// The system's load averages over 1, 5 and 15 minutes.
std::string LoadAverage();
/// CPU seconds (user + system) the process has used.
double CpuSeconds(pid_t pid);
/// Stops a relay and waits for it.
void StopRelay(RelayProcess& relay);
/// The bare relay: forwards every packet at once to the other members of its room. Never returns.
[[noreturn]] void RunBareRelay(uint16_t port, size_t maxPeers);

struct LoadConfig {
  RelayKind kind = RelayKind::OURS;
  uint16_t port = 0;
  std::vector<uint16_t> ports;   // several servers of one cluster: room k's clients go to ports[k % size]
  std::vector<pid_t> relayPids;  // their processes, for the CPU figure (with ports)
  int clients = 100;
  int roomSize = 10;
  double stateRate = 20;  // records per second per client
  double rpcRate = 2;     // RPCs per second per client
  int threads = 8;
  int relayCpu = -1;         // the generator threads keep off this CPU
  int relayCpuCount = 1;     // ... and the ones after it, when several relays run
  std::vector<int> offCpus;  // when set, the generator keeps off these CPUs instead
  double warmup = 1.0;
  double window = 4.0;         // seconds measured
  bool changeStrings = false;  // change one short string every 5 s
  bool joinExisting = false;   // every client joins its room; someone else has created it
  std::string playerTemplate = "MyPlayerScavGirl";  // what each client instantiates for its records
  std::string gameVersion = "bench";
  bool acknowledge = false;  // clients acknowledge the state records they decode, as the game's client does
  // When set, builds client `index`'s state record (view `viewId`) instead of the synthetic one.
  std::function<void(int index, int32_t viewId, fray::net::ValueList& values)> record;
  // When set, sees every state record a client decodes, with its arrival time in seconds.
  std::function<void(int receiver, int32_t viewId, const fray::net::ValueList& values, double t)> received;
};

struct LoadResult {
  bool ready = false;     // every client got into its room
  double sent = 0;        // messages sent in the window
  double expected = 0;    // deliveries those should cause
  double delivered = 0;   // deliveries of those
  double waitingKey = 0;  // state records that arrived but could not be decoded: their base record was lost
  std::vector<uint32_t> latencyUs;     // every delivery
  std::vector<uint32_t> rpcLatencyUs;  // RPC deliveries only
  double bytesUp = 0, bytesDown = 0;   // on the wire (IP and UDP headers counted), all clients, in the window
  double records = 0, recordBytes = 0;    // state records built by `record` in the window, and their bytes
  double relayCpu = 0;                    // relay CPU seconds in the window
  double generatorCpu = 0;                // load generator CPU seconds in the window
  double packetsUp = 0, packetsDown = 0;  // datagrams, all clients, in the window
  // Shares of the window: the relay's (the most of any relay's) waiting for its CPU while runnable, and the
  // busiest generator thread's running and waiting.
  double relayWaited = 0, busiestWorker = 0, workerWaited = 0;
  std::vector<uint32_t> sendLateUs;  // how late each state record left against its schedule
  // Why the generator, not the relay, may have set the figures (a thread near full or sends late); empty
  // when it kept up. Such a run measures the generator and must not count as the relay's capacity.
  std::string generatorLimited;
};

/// A generator thread busier than this share, or sends later than this at p99, limits a run.
inline constexpr double GENERATOR_BUSY = 0.85;
inline constexpr double GENERATOR_LATE_MS = 3.0;

/// Runs the load against a started relay and measures it.
LoadResult RunLoad(const LoadConfig& config, pid_t relayPid);

/// The q-quantile (0..1) of a latency sample in milliseconds.
double QuantileMs(std::vector<uint32_t>& sample, double q);

}  // namespace fray::bench
