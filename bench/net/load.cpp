#include "load.h"

#include <enet/enet.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "platform/net/batched_socket.h"
#include "platform/net/protocol.h"
#include "platform/net/stream_acks.h"
#include "platform/net/stream_codec.h"

namespace fray::bench {

using namespace fray::net;

namespace {

using Clock = std::chrono::steady_clock;
// Sender and receiver are threads of one process and share this origin, so a stamp taken by one
// can be subtracted from the other's clock. The clock is steady, so a change of the system time
// cannot bend a latency.
const Clock::time_point EPOCH = Clock::now();

uint64_t NowUs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - EPOCH).count());
}

std::vector<int> AffinityAtStart() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int i = 0; i < CPU_SETSIZE; ++i)
      if (CPU_ISSET(i, &set)) cpus.push_back(i);
  if (cpus.empty())
    for (int i = 0; i < static_cast<int>(std::thread::hardware_concurrency()); ++i) cpus.push_back(i);
  return cpus;
}

// Read before main, while the process still has the mask it was started with: later pinning narrows it.
const std::vector<int> INHERITED_CPUS = AffinityAtStart();

bool Inherited(int cpu) {
  return std::find(INHERITED_CPUS.begin(), INHERITED_CPUS.end(), cpu) != INHERITED_CPUS.end();
}

void SetAffinity(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// Affects the calling thread only. The mask survives exec, which is how StartRelay pins a server
// from the forked child.
void PinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// Idle jiffies per CPU so far.
std::vector<uint64_t> IdleJiffies() {
  std::ifstream stat("/proc/stat");
  std::string line;
  std::vector<uint64_t> idle;
  while (std::getline(stat, line)) {
    // Keeps the lines of single CPUs, such as `cpu3`, and passes over the `cpu` line that sums
    // them all.
    if (line.rfind("cpu", 0) != 0 || line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[3])))
      continue;
    std::istringstream fields(line);
    std::string name;
    uint64_t user, nice, system, idleTime, iowait;
    fields >> name >> user >> nice >> system >> idleTime >> iowait;
    size_t cpu = std::stoul(name.substr(3));
    // The result is indexed by CPU number. A CPU that has no line, because it is offline, is left
    // at zero if a higher one follows.
    if (idle.size() <= cpu) idle.resize(cpu + 1);
    // Waiting for I/O leaves the CPU free for a relay, so it counts as idle.
    idle[cpu] = idleTime + iowait;
  }
  return idle;
}

// The stamp of a state record travels as a float, so only the low 24 bits of the microsecond clock
// are sent. They wrap every 16.8 s, and latencies must stay below that.
constexpr uint32_t FLOAT_TIME_MASK = (1u << 24) - 1;  // a float holds integers up to 2^24 exactly
// An IPv4 header of 20 bytes and a UDP header of 8. ENet's byte counters do not include them, so
// they are added per datagram.
constexpr int UDP_IP_HEADER = 28;
constexpr auto POLL_SLEEP = std::chrono::microseconds(500);

struct Schedule {
  double runNs = 0, waitNs = 0;  // on a CPU, and runnable but waiting for one
};

// Both figures are running totals in nanoseconds, so callers subtract two readings. A file that
// cannot be read gives zeros.
Schedule ScheduleOf(const std::string& path) {
  std::ifstream f(path);
  Schedule s;
  f >> s.runNs >> s.waitNs;
  return s;
}

std::string TaskSchedstat(pid_t tid) {
  return "/proc/self/task/" + std::to_string(tid) + "/schedstat";
}

}  // namespace

bool StartRelay(RelayKind kind, const std::string& self, int flushMs, int cpu, int maxPeers,
                RelayProcess& out) {
  return StartRelay(kind, self, flushMs, cpu, maxPeers, {}, out);
}

// Forks, execs the relay and learns its port from its log, waiting at most 5 s (500 tries of 10
// ms). A child whose exec fails exits with 127, which shows here only as that timeout. On a
// timeout out.pid is already set, so the caller can still pass `out` to StopRelay. The bare relay
// takes neither flushMs nor extraArgs.
bool StartRelay(RelayKind kind, const std::string& self, int flushMs, int cpu, int maxPeers,
                const std::vector<std::string>& extraArgs, RelayProcess& out) {
  // Keeps the log names of several relays of one bench apart.
  static int serial = 0;
  out.logPath = "/tmp/fray_bench_relay_" + std::to_string(getpid()) + "_" + std::to_string(serial++) + ".log";
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // A relay must not outlive a bench that is killed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    PinTo(cpu);
    int fd = open(out.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Both output streams go to the log, where the parent looks for the port.
    dup2(fd, 1);
    dup2(fd, 2);
    std::string flush = std::to_string(flushMs), peers = std::to_string(maxPeers);
    if (kind == RelayKind::OURS) {
      // Port 0 lets the system choose a free port, so several servers can start side by side
      // without agreeing on numbers.
      std::vector<std::string> args{"fraybox-server", "--port", "0", "--max-peers", peers,
                                    "--flush-ms",     flush};
      args.insert(args.end(), extraArgs.begin(), extraArgs.end());
      // These pointers refer into `args`, so `args` must be complete before they are taken and
      // must not change until the exec.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      // FRAY_BENCH_SERVER runs another build of the server (an older one, to compare) under the same load.
      const char* binary = std::getenv("FRAY_BENCH_SERVER");
      execv(binary && *binary ? binary : FRAY_SERVER_BINARY, argv.data());
    } else
      execl(self.c_str(), self.c_str(), "--bare-relay", peers.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  out.pid = pid;
  for (int i = 0; i < 500; ++i) {
    std::ifstream log(out.logPath);
    std::string line;
    while (std::getline(log, line)) {
      auto at = line.find("listening on UDP port ");
      if (at != std::string::npos) {
        // 22 is the length of the searched text, so the substring starts at the port's first
        // digit, and stoi stops at whatever follows it.
        out.port = static_cast<uint16_t>(std::stoi(line.substr(at + 22)));
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int IdlestCpu(double seconds, double& idleShare) {
  std::vector<uint64_t> a = IdleJiffies();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  std::vector<uint64_t> b = IdleJiffies();
  int best = 0;
  uint64_t most = 0;
  best = INHERITED_CPUS.front();
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (Inherited(static_cast<int>(i)) && b[i] - a[i] > most) {
      most = b[i] - a[i];
      best = static_cast<int>(i);
    }
  idleShare = static_cast<double>(most) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
  return best;
}

std::vector<int> IdlestCpus(int count, double seconds, const std::vector<int>& skip,
                            std::vector<double>& idleShares) {
  std::vector<uint64_t> a = IdleJiffies();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  std::vector<uint64_t> b = IdleJiffies();
  std::vector<std::pair<uint64_t, int>> idle;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (Inherited(static_cast<int>(i)) &&
        std::find(skip.begin(), skip.end(), static_cast<int>(i)) == skip.end())
      idle.emplace_back(b[i] - a[i], static_cast<int>(i));
  std::sort(idle.begin(), idle.end(), std::greater<>());
  std::vector<int> out;
  idleShares.clear();
  for (int i = 0; i < count && i < static_cast<int>(idle.size()); ++i) {
    out.push_back(idle[i].second);
    idleShares.push_back(static_cast<double>(idle[i].first) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
                         seconds);
  }
  return out;
}

const std::vector<int>& InheritedCpus() {
  return INHERITED_CPUS;
}

int CpuAfter(int cpu, int steps) {
  auto at = std::find(INHERITED_CPUS.begin(), INHERITED_CPUS.end(), cpu);
  size_t from = at == INHERITED_CPUS.end() ? 0 : static_cast<size_t>(at - INHERITED_CPUS.begin());
  return INHERITED_CPUS[(from + static_cast<size_t>(std::max(steps, 0))) % INHERITED_CPUS.size()];
}

void KeepOffCpus(const std::vector<int>& cpus) {
  std::vector<int> rest;
  for (int cpu : INHERITED_CPUS)
    if (std::find(cpus.begin(), cpus.end(), cpu) == cpus.end()) rest.push_back(cpu);
  // Off every CPU of the mask would leave nothing to run on: then the whole mask it is.
  SetAffinity(rest.empty() ? INHERITED_CPUS : rest);
}

void KeepOffCpu(int cpu, int count) {
  std::vector<int> off;
  for (int i = 0; i < count; ++i) off.push_back(CpuAfter(cpu, i));
  KeepOffCpus(off);
}

std::string LoadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

// User plus system time of the whole process since its start, so callers subtract two readings.
// Its resolution is one clock tick. A process that is gone gives 0.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The second field is the program's name in parentheses and may itself hold spaces or
  // parentheses. Only the last `)` surely ends it, and splitting the line from its start could
  // shift every later field.
  auto close = all.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  // The text after the name starts at field 3, so counting from there keeps the numbering of the
  // proc manual: 14 is user time and 15 is system time, both in ticks.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void StopRelay(RelayProcess& relay) {
  // Guards the kill below: a pid of -1 would signal every process the user may signal, and 0 the
  // bench's own group. As stopping sets the pid to -1, a second call does nothing.
  if (relay.pid <= 0) return;
  kill(relay.pid, SIGTERM);
  int status;
  // Gives the relay 3 s to end on SIGTERM. WNOHANG returns 0 while it still runs, and a match
  // means it has been reaped.
  for (int i = 0; i < 300; ++i) {
    if (waitpid(relay.pid, &status, WNOHANG) == relay.pid) {
      relay.pid = -1;
      std::remove(relay.logPath.c_str());
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(relay.pid, SIGKILL);
  waitpid(relay.pid, &status, 0);
  relay.pid = -1;
  std::remove(relay.logPath.c_str());
}

// The baseline relay: it forwards packets between the members of a room without looking into them.
// Never returns.
void RunBareRelay(uint16_t port, size_t maxPeers) {
  enet_initialize();
  ENetAddress address{ENET_HOST_ANY, port};
  ENetHost* host =
      enet_host_create(&address, std::min<size_t>(maxPeers, ENET_PROTOCOL_MAXIMUM_PEER_ID), 2, 0, 0);
  if (!host) {
    std::printf("cannot listen\n");
    std::exit(1);
  }
  // The same socket buffers as the room server's transport.
  enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, 8 << 20);
  enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, 8 << 20);
  std::printf("listening on UDP port %u\n", host->address.port);
  // StartRelay waits for this line in the log. Output to a file is buffered in blocks, so without
  // the flush it would sit in memory and the start would time out.
  std::fflush(stdout);
  std::unordered_map<uint32_t, std::vector<ENetPeer*>> rooms;
  std::unordered_map<ENetPeer*, uint32_t> roomOf;
  ENetEvent e;
  for (;;) {
    // Everything that arrived is forwarded, then one flush for the whole pass, as the room server does.
    for (int r = enet_host_service(host, &e, 100); r > 0; r = enet_host_service(host, &e, 0)) {
      if (e.type == ENET_EVENT_TYPE_CONNECT) {
        // Throttle off, as the room server's transport has it.
        enet_peer_throttle_configure(e.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
      } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
        auto it = roomOf.find(e.peer);
        if (it == roomOf.end()) {
          // A peer's first valid packet must be `J` and a four-byte room number in the machine's
          // own byte order. Other packets from a peer without a room are dropped. Once it has a
          // room, whatever it sends is forwarded.
          if (e.packet->dataLength == 5 && e.packet->data[0] == 'J') {
            uint32_t room;
            std::memcpy(&room, e.packet->data + 1, 4);
            rooms[room].push_back(e.peer);
            roomOf[e.peer] = room;
          }
          enet_packet_destroy(e.packet);
          continue;
        }
        // The received packet itself goes to every other member: no copy per recipient.
        bool queued = false;
        // A successful enet_peer_send takes a reference to the packet, and ENet frees it after the
        // last recipient is done. If nobody took it, because the sender is alone or every send
        // failed, it is still ours and must be destroyed here.
        for (ENetPeer* other : rooms[it->second])
          if (other != e.peer && enet_peer_send(other, e.channelID, e.packet) == 0) queued = true;
        if (!queued) enet_packet_destroy(e.packet);
      } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
        // ENet reuses its peer slots, so the pointer can later stand for another client. Left in
        // the maps, it would put that newcomer into the old room.
        auto it = roomOf.find(e.peer);
        if (it != roomOf.end()) {
          auto& members = rooms[it->second];
          members.erase(std::remove(members.begin(), members.end(), e.peer), members.end());
          roomOf.erase(it);
        }
      }
    }
    enet_host_flush(host);
  }
}

namespace {

struct Client {
  int index = 0;
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  bool connected = false;
  bool ready = false;
  bool sending = false;
  int32_t actor = 0;
  int32_t viewId = 0;
  double nextState = 0, nextRpc = 0, nextJoinTry = 0;
  uint64_t recordsSent = 0;
  StreamEncoder encoder;
  struct Remote {
    int32_t viewId;
    StreamDecoder decoder;
  };
  std::vector<Remote> remotes;  // a room's few other views: a short list beats a hash map here
  StreamAckTracker acks;

  Remote& RemoteView(int32_t viewId) {
    for (auto& r : remotes)
      if (r.viewId == viewId) return r;
    return remotes.emplace_back(Remote{viewId, StreamDecoder{}});
  }
  std::vector<uint8_t> scratch;
};

// The measured span in NowUs time, start included and end excluded. With both at 0 it contains
// nothing.
struct Window {
  std::atomic<uint64_t> startUs{UINT64_MAX}, endUs{UINT64_MAX};
  bool Contains(uint64_t t) const { return t >= startUs.load() && t < endUs.load(); }
};

class Worker {
 public:
  Worker(const LoadConfig& config, Window& window, std::atomic<int>& readyCount, std::atomic<bool>& stop)
      : config(config), window(window), readyCount(readyCount), stop(stop) {}

  // Filled before the thread starts and not resized afterwards: peers refer to their client by
  // position here.
  std::vector<Client> clients;
  // One client host per relay this thread talks to, carrying all its clients of that relay as peers (each
  // peer's data is its client's index + 1): the datagrams on the wire are the same as with a host per
  // client, and the thread reads and writes them many per system call.
  std::vector<ENetHost*> hosts;
  // `latencies` holds state records and RPCs together, and rpcLatencies repeats the RPCs alone.
  std::vector<uint32_t> latencies, rpcLatencies;
  std::vector<uint32_t> lateUs;  // how late each state record in the window left against its schedule
  double sent = 0, expected = 0, delivered = 0, waitingKey = 0;
  double bytesUp = 0, bytesDown = 0, packetsUp = 0, packetsDown = 0;
  double records = 0, recordBytes = 0;
  // Written by the worker and read by RunLoad for its schedstat path, hence atomic.
  std::atomic<pid_t> tid{0};

  // Each pass sends what is due, takes what has arrived, flushes, then sleeps. It goes on past the
  // window's end until `stop`, so that late arrivals are still counted.
  void Run() {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    uint64_t lastSweep = 0;
    uint64_t upStart[2] = {0, 0}, downStart[2] = {0, 0};
    bool counting = false, counted = false;
    while (!stop.load(std::memory_order_relaxed)) {
      uint64_t now = NowUs();
      double t = now / 1e6;
      for (auto& c : clients) {
        // Nobody sends until RunLoad has set startUs and every client is in, so traffic begins for
        // all at nearly the same moment.
        if (!c.ready || !window.startUs.load() || readyCount.load() < config.clients) continue;
        if (!c.sending) {
          // Spread the sends over the interval, as independent clients would.
          c.sending = true;
          // The fraction of index times this constant scatters neighbours: index 1 gives 0.618 and
          // index 2 gives 0.236. At 20 records a second they first send 31 ms and 12 ms after the
          // start.
          double offset = std::fmod(c.index * 0.6180339887, 1.0);
          c.nextState = t + offset / config.stateRate;
          // The lower bound avoids a division by zero when RPCs are off; the send below checks the
          // rate itself.
          c.nextRpc = t + offset / std::max(config.rpcRate, 1e-9);
        }
        if (t >= c.nextState) {
          if (window.Contains(now)) lateUs.push_back(static_cast<uint32_t>((t - c.nextState) * 1e6));
          // Steps from the scheduled time, not from now. A worker that fell behind then sends one
          // record per pass until it has caught up, and the average rate holds.
          c.nextState += 1.0 / config.stateRate;
          // The stamp is the time this pass began, so the wait until the flush below counts
          // towards the latency.
          SendState(c, now);
        }
        if (config.rpcRate > 0 && t >= c.nextRpc) {
          c.nextRpc += 1.0 / config.rpcRate;
          SendRpc(c, now);
        }
      }
      // Wire bytes from the ENet counters over the window.
      if (!counting && window.Contains(now)) {
        counting = true;
        Totals(upStart[0], upStart[1], downStart[0], downStart[1]);
      }
      if (counting && !counted && now >= window.endUs.load()) {
        counted = true;
        uint64_t u, up, d, dp;
        Totals(u, up, d, dp);
        // Up is from the clients to the relay, down the other way. The header bytes follow from
        // the datagram count: 1000 datagrams add 28,000 bytes.
        bytesUp = static_cast<double>(u - upStart[0]) + UDP_IP_HEADER * static_cast<double>(up - upStart[1]);
        bytesDown =
            static_cast<double>(d - downStart[0]) + UDP_IP_HEADER * static_cast<double>(dp - downStart[1]);
        packetsUp = static_cast<double>(up - upStart[1]);
        packetsDown = static_cast<double>(dp - downStart[1]);
      }
      // On loopback the sender's CPU delivers each datagram and would wake a receiver asleep on its socket:
      // the relay would pay for waking its clients, which clients on other machines never cost it. So a
      // worker sleeps on its own timer and then takes what has arrived; a datagram waits at most POLL_SLEEP.
      for (ENetHost* host : hosts) Service(host);
      for (ENetHost* host : hosts) {
        enet_host_flush(host);
        FlushSocketBatch(host->socket);
      }
      std::this_thread::sleep_for(POLL_SLEEP);
      // Looks for due join retries every 10 ms, not on every pass. Clearing nextJoinTry first
      // makes one failure cause one new attempt.
      if (now - lastSweep > 10000) {
        lastSweep = now;
        for (auto& c : clients)
          if (c.nextJoinTry > 0 && now / 1e6 >= c.nextJoinTry) {
            c.nextJoinTry = 0;
            TryJoin(c);
          }
      }
    }
  }

 private:
  void Totals(uint64_t& up, uint64_t& upPackets, uint64_t& down, uint64_t& downPackets) {
    up = upPackets = down = downPackets = 0;
    for (ENetHost* host : hosts) {
      up += host->totalSentData;
      upPackets += host->totalSentPackets;
      down += host->totalReceivedData;
      downPackets += host->totalReceivedPackets;
    }
  }

  template <class M>
  void SendMessage(Client& c, const M& m, bool reliable) {
    c.scratch.clear();
    AppendToPacket(c.scratch, m);
    ENetPacket* p =
        enet_packet_create(c.scratch.data(), c.scratch.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    enet_peer_send(c.peer, reliable ? 0 : 1, p);
  }

  // Expects one delivery at each other member of the room. It goes by send time, as Deliver does,
  // so both sides of the delivery ratio cover the same messages.
  void Count(uint64_t now) {
    if (window.Contains(now)) {
      sent += 1;
      expected += config.roomSize - 1;
    }
  }

  void SendState(Client& c, uint64_t now) {
    Count(now);
    // A caller's own record replaces the player's record built below. Its encoded size is tallied
    // for the average in the results.
    if (config.record) {
      ValueList values;
      config.record(c.index, c.viewId, values);
      std::vector<uint8_t> record;
      c.encoder.Encode(values, record);
      if (window.Contains(now)) {
        recordBytes += static_cast<double>(record.size());
        records += 1;
      }
      SendStream(c, std::move(record));
      return;
    }
    // The same packets go to both relays. A player's record: pose, a bool, two floats, a bool, two short
    // strings that rarely change.
    uint64_t k = c.recordsSent++;
    float phase = static_cast<float>(k) * 0.05f + c.index;
    Vec3 position{100 + 10 * std::sin(phase), 1.5f, -40 + 10 * std::cos(phase)};
    Quat rotation{0, std::sin(phase / 2), 0, std::cos(phase / 2)};
    // With changing strings on, records 0 to 99 carry the first name, 100 to 199 the second, and
    // so on: a change every 5 s at 20 records a second.
    bool camoChange = config.changeStrings && (k / 100) % 2 == 1;
    ValueList values = {position,
                        rotation,
                        false,
                        static_cast<float>(now & FLOAT_TIME_MASK),
                        35.0f,
                        true,
                        std::string("AK47"),
                        std::string(camoChange ? "Camo2" : "Camo1")};
    std::vector<uint8_t> record;
    c.encoder.Encode(values, record);
    SendStream(c, std::move(record));
  }

  // A record and, as the game's client sends them, the acknowledgements of what arrived since the last.
  void SendStream(Client& c, std::vector<uint8_t> record) {
    c.scratch.clear();
    AppendToPacket(c.scratch, Stream{{{c.viewId, std::move(record)}}});
    if (c.acks.Due())
      for (const StreamAck& ack : c.acks.Take()) AppendToPacket(c.scratch, ack);
    enet_peer_send(c.peer, 1, enet_packet_create(c.scratch.data(), c.scratch.size(), 0));
  }

  void SendRpc(Client& c, uint64_t now) {
    Count(now);
    SendMessage(c,
                Rpc{c.viewId,
                    "TakeDamage",
                    static_cast<uint8_t>(RpcTarget::OTHERS),
                    {static_cast<int32_t>(now & 0x7FFFFFFF), 25.0f, std::string("player_0123")}},
                true);
  }

  // Subtracting the latency from the arrival time gives back the send time, which decides whether
  // the message counts. One sent inside the window but received after its end still counts.
  void Deliver(uint64_t now, uint64_t latency, bool rpc = false) {
    if (!window.Contains(now - latency)) return;
    delivered += 1;
    latencies.push_back(static_cast<uint32_t>(latency));
    if (rpc) rpcLatencies.push_back(static_cast<uint32_t>(latency));
  }

  void OnConnected(Client& c, double t) {
    c.connected = true;
    if (config.kind == RelayKind::BARE) {
      // The form RunBareRelay expects. It sends no answer, so the client is ready as soon as it
      // has asked; the second or more before the window leaves time for the join to arrive.
      uint8_t join[5] = {'J'};
      uint32_t room = static_cast<uint32_t>(c.index / config.roomSize);
      std::memcpy(join + 1, &room, 4);
      enet_peer_send(c.peer, 0, enet_packet_create(join, sizeof join, ENET_PACKET_FLAG_RELIABLE));
      c.viewId = (c.index + 1) * VIEW_ID_RANGE + 1;  // the bare relay has no actors: any distinct id will do
      MarkReady(c, t);
      return;
    }
    SendMessage(
        c,
        Hello{PROTOCOL_VERSION, "fraybox", config.gameVersion, "local", "player" + std::to_string(c.index)},
        true);
  }

  // Must run once per client: RunLoad compares this count with the number of clients, and counting
  // one twice would start the run with another still missing.
  void MarkReady(Client& c, double t) {
    (void)t;
    c.ready = true;
    readyCount.fetch_add(1);
  }

  // The first client of each room creates it and the others join. With rooms of ten, client 20
  // creates room2 and 21 to 29 join it. With joinExisting all of them join.
  void TryJoin(Client& c) {
    std::string room = "room" + std::to_string(c.index / config.roomSize);
    if (c.index % config.roomSize == 0 && !config.joinExisting)
      SendMessage(c, CreateRoom{room, 0, true, true, {}, {}, true}, true);
    else
      SendMessage(c, JoinRoom{room}, true);
  }

  void OnPacket(Client& c, const uint8_t* data, size_t size, uint64_t now) {
    std::vector<Message> messages;
    std::string error;
    if (!DecodePacket({data, size}, SIZE_MAX, messages, error)) return;
    for (auto& m : messages) {
      // The bare relay hands on the senders' own Stream and Rpc messages.
      const std::vector<StreamRecord>* records = nullptr;
      bool counted = false;
      if (auto* s = std::get_if<StreamRelay>(&m)) {
        records = &s->records;
        counted = config.acknowledge && c.acks.Received(s->packet, now / 1e6);
      }
      if (auto* s = std::get_if<Stream>(&m)) records = &s->records;
      if (auto* rpc = std::get_if<Rpc>(&m)) {
        if (rpc->args.empty()) continue;
        uint32_t sentAt = static_cast<uint32_t>(std::get<int32_t>(rpc->args[0]));
        Deliver(now, (static_cast<uint32_t>(now) - sentAt) & 0x7FFFFFFF, true);
      } else if (records) {
        for (size_t i = 0; i < records->size(); ++i) {
          const StreamRecord& r = (*records)[i];
          ValueList values;
          Client::Remote& remote = c.RemoteView(r.viewId);
          StreamDecoder& decoder = remote.decoder;
          if (decoder.Decode(r.data, values, error) != StreamDecodeResult::OK) {
            if (counted) c.acks.Record(static_cast<uint16_t>(i), false);
            if (window.Contains(now)) waitingKey += 1;
            continue;
          }
          // As the game's client: every record kept as a base is acknowledged.
          if (counted) c.acks.Record(static_cast<uint16_t>(i), decoder.LastStored());
          if (config.received) {
            config.received(c.index, r.viewId, values, now / 1e6);
            Deliver(now, 0);
            continue;
          }
          // Only the generator's own records count (others may share the room).
          if (values.size() != 8 || !std::holds_alternative<float>(values[3])) continue;
          uint32_t sentAt = static_cast<uint32_t>(std::get<float>(values[3]));
          Deliver(now, (static_cast<uint32_t>(now) - sentAt) & FLOAT_TIME_MASK);
        }
      } else if (auto* r = std::get_if<RpcRelay>(&m)) {
        if (r->method.name != "TakeDamage" || r->args.size() != 3 || !std::holds_alternative<int32_t>(r->args[0]))
          continue;
        uint32_t sentAt = static_cast<uint32_t>(std::get<int32_t>(r->args[0]));
        Deliver(now, (static_cast<uint32_t>(now) - sentAt) & 0x7FFFFFFF, true);
      } else if (auto* a = std::get_if<StreamAcked>(&m)) {
        for (const StreamAckedEntry& e : a->views)
          if (e.viewId == c.viewId) c.encoder.AcknowledgeLow(e.newest, e.held);
      } else if (std::holds_alternative<Welcome>(m)) {
        TryJoin(c);
      } else if (auto* f = std::get_if<RoomFailed>(&m)) {
        (void)f;
        c.nextJoinTry = now / 1e6 + 0.05;  // the creator is not there yet
      } else if (auto* j = std::get_if<JoinedRoom>(&m)) {
        c.actor = j->actor;
        c.viewId = j->actor * VIEW_ID_RANGE + 1;
        SendMessage(c, Instantiate{config.playerTemplate, {}, {}, 0, {}, {c.viewId}, false}, true);
        MarkReady(c, now / 1e6);
      }
    }
  }

  void Service(ENetHost* host) {
    ENetEvent e;
    while (enet_host_service(host, &e, 0) > 0) {
      // The peer's data is a position plus one, so 0 means none was set. Events that match no
      // client are skipped, but a received packet is ours and must still be freed.
      auto at = reinterpret_cast<uintptr_t>(e.peer->data);
      if (at == 0 || at > clients.size()) {
        if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
        continue;
      }
      Client& c = clients[at - 1];
      uint64_t now = NowUs();
      if (e.type == ENET_EVENT_TYPE_CONNECT)
        OnConnected(c, now / 1e6);
      else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
        OnPacket(c, e.packet->data, e.packet->dataLength, now);
        enet_packet_destroy(e.packet);
      }
    }
  }

  const LoadConfig& config;
  Window& window;
  std::atomic<int>& readyCount;
  std::atomic<bool>& stop;
};

}  // namespace

// Reorders `sample`, so pass a copy where the order matters. The index is q times the size,
// rounded down and held to the last element: 0.5 of five samples takes index 2, the middle one. An
// empty sample gives 0.
double QuantileMs(std::vector<uint32_t>& sample, double q) {
  if (sample.empty()) return 0;
  size_t k = std::min(sample.size() - 1, static_cast<size_t>(q * static_cast<double>(sample.size())));
  std::nth_element(sample.begin(), sample.begin() + static_cast<long>(k), sample.end());
  return sample[k] / 1000.0;
}

// Runs one measurement from connecting to closing the clients. If not every client gets in,
// `ready` stays false, nothing is measured and the totals stay at zero.
LoadResult RunLoad(const LoadConfig& config, pid_t relayPid) {
  enet_initialize();
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  // Every host holds a socket, so the soft limit on open files is raised to the hard one.
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  Window window;
  window.startUs = 0;  // no sends until every client is ready
  window.endUs = 0;
  std::atomic<int> readyCount{0};
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<Worker>> workers;
  // No more threads than clients. Each worker then has at least one client, so once all are ready
  // every thread has run and set its tid.
  int threads = std::max(1, std::min(config.threads, config.clients));
  for (int i = 0; i < threads; ++i)
    workers.push_back(std::make_unique<Worker>(config, window, readyCount, stop));
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = config.port;
  std::vector<uint16_t> ports = config.ports;
  if (ports.empty()) ports.push_back(config.port);
  // In a cluster a room's players all end up on its server (the client library follows the join there).
  auto portOf = [&](int i) { return ports[static_cast<size_t>(i / config.roomSize) % ports.size()]; };
  ENetAddress local{};
  enet_address_set_host(&local, "127.0.0.1");
  for (int w = 0; w < threads; ++w)
    for (uint16_t port : ports) {
      size_t peers = 0;
      // Worker w owns clients w, w + threads, w + 2 * threads and so on. This counts those bound
      // for this port, to size the host exactly; the loop further down must select the same ones.
      for (int i = w; i < config.clients; i += threads) peers += portOf(i) == port;
      if (peers == 0) continue;
      // Bound to the loopback address itself: the kernel then finds the socket in one lookup per datagram
      // instead of two (the exact address, then the wildcard), on the relay's CPU.
      ENetHost* host =
          enet_host_create(&local, std::min<size_t>(peers, ENET_PROTOCOL_MAXIMUM_PEER_ID), 2, 0, 0);
      // The size above is cut to ENet's limit, so a larger count has to stop the run here or some
      // clients would have no peer.
      if (!host || peers > ENET_PROTOCOL_MAXIMUM_PEER_ID) {
        std::fprintf(stderr, "cannot create a client host for %zu clients\n", peers);
        std::exit(1);
      }
      enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, 8 << 20);
      enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, 8 << 20);
      EnableSocketBatching(host->socket);
      workers[w]->hosts.push_back(host);
      address.port = port;
      for (int i = w; i < config.clients; i += threads) {
        if (portOf(i) != port) continue;
        Client c;
        c.index = i;
        c.host = host;
        // Only begins the connection; the handshake goes on once the worker services the host.
        c.peer = enet_host_connect(host, &address, 2, 0);
        workers[w]->clients.push_back(std::move(c));
        Client& placed = workers[w]->clients.back();
        // A number and not a pointer, because the vector can move its clients as it grows. After
        // the push its size is this client's index plus one.
        placed.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(workers[w]->clients.size()));
      }
    }
  // Never on the relay's core; the threads inherit this.
  if (!config.offCpus.empty())
    KeepOffCpus(config.offCpus);
  else if (config.relayCpu >= 0)
    KeepOffCpu(config.relayCpu, config.relayCpuCount);
  std::vector<std::thread> running;
  for (int i = 0; i < threads; ++i) running.emplace_back([&, i] { workers[i]->Run(); });

  LoadResult result;
  // All clients together have 30 s to connect and join.
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (readyCount.load() < config.clients && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  result.ready = readyCount.load() >= config.clients;
  if (result.ready) {
    // Sending starts as soon as startUs is set, so the relay is under load for a second plus the
    // warm-up before counting begins.
    uint64_t start = NowUs() + static_cast<uint64_t>((1.0 + config.warmup) * 1e6);
    uint64_t end = start + static_cast<uint64_t>(config.window * 1e6);
    window.endUs = end;
    window.startUs = start;
    while (NowUs() < start) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<pid_t> relays = config.relayPids;
    if (relays.empty()) relays.push_back(relayPid);
    // Process times are running totals, so a reading at each end of the window gives the use
    // within it. The generator's figure covers this whole process.
    double cpu0 = 0, own0 = CpuSeconds(getpid());
    for (pid_t p : relays) cpu0 += CpuSeconds(p);
    std::vector<Schedule> relay0, worker0;
    for (pid_t p : relays) relay0.push_back(ScheduleOf("/proc/" + std::to_string(p) + "/schedstat"));
    for (auto& w : workers) worker0.push_back(ScheduleOf(TaskSchedstat(w->tid)));
    while (NowUs() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The CPU time is summed over the relays, while the waiting below is that of the worst one.
    // Two servers busy throughout a 4 s window give 8 s.
    for (pid_t p : relays) result.relayCpu += CpuSeconds(p);
    result.relayCpu -= cpu0;
    result.generatorCpu = CpuSeconds(getpid()) - own0;
    for (size_t i = 0; i < relays.size(); ++i) {
      Schedule s = ScheduleOf("/proc/" + std::to_string(relays[i]) + "/schedstat");
      // Nanoseconds turned into a share of the window: 0.2e9 ns of waiting in 4 s is 0.05.
      result.relayWaited = std::max(result.relayWaited, (s.waitNs - relay0[i].waitNs) / 1e9 / config.window);
    }
    for (size_t i = 0; i < workers.size(); ++i) {
      Schedule s = ScheduleOf(TaskSchedstat(workers[i]->tid));
      result.busiestWorker =
          std::max(result.busiestWorker, (s.runNs - worker0[i].runNs) / 1e9 / config.window);
      result.workerWaited =
          std::max(result.workerWaited, (s.waitNs - worker0[i].waitNs) / 1e9 / config.window);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the last deliveries land
  }
  stop = true;
  // The workers' tallies are plain fields, complete and readable only after this join.
  for (auto& t : running) t.join();
  for (auto& w : workers) {
    result.sent += w->sent;
    result.expected += w->expected;
    result.delivered += w->delivered;
    result.waitingKey += w->waitingKey;
    result.bytesUp += w->bytesUp;
    result.bytesDown += w->bytesDown;
    result.packetsUp += w->packetsUp;
    result.packetsDown += w->packetsDown;
    result.sendLateUs.insert(result.sendLateUs.end(), w->lateUs.begin(), w->lateUs.end());
    result.records += w->records;
    result.recordBytes += w->recordBytes;
    result.latencyUs.insert(result.latencyUs.end(), w->latencies.begin(), w->latencies.end());
    result.rpcLatencyUs.insert(result.rpcLatencyUs.end(), w->rpcLatencies.begin(), w->rpcLatencies.end());
    // The host owns its peers, so each client disconnects before its host is destroyed. After
    // that, c.peer and c.host must not be used.
    for (auto& c : w->clients) enet_peer_disconnect_now(c.peer, 0);
    for (ENetHost* host : w->hosts) enet_host_destroy(host);
  }
  // A copy, as QuantileMs reorders what it is given.
  std::vector<uint32_t> late = result.sendLateUs;
  double lateP99 = QuantileMs(late, 0.99);
  // Either a nearly full thread or late sends mean the load was not the one asked for. The text
  // doubles as a flag: empty means the generator kept up, and callers test it before blaming the
  // relay.
  if (result.ready && (result.busiestWorker > GENERATOR_BUSY || lateP99 > GENERATOR_LATE_MS)) {
    char why[160];
    std::snprintf(why, sizeof why, "busiest generator thread %.0f %% busy, sends %.1f ms late at p99",
                  100 * result.busiestWorker, lateP99);
    result.generatorLimited = why;
  }
  return result;
}

}  // namespace fray::bench
