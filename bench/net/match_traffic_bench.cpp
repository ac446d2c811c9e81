// bench_match_traffic [--seconds S] [--runs N] [--bots N] [--map NAME]
//
// What one client of a real match receives and sends. A real fraybox-server, `fraybox --bots 11` in a process
// of its own (real play: RPCs, streams, spawns, vehicles) and one observer client in this process, a bot
// itself, all in one named room. The observer's datagrams pass a counting forwarder on loopback, which reads
// the transport's framing (datagram headers, acknowledgements, pings, command headers); the observer's
// transport end is wrapped so that every packet it hands on or gets is split into its messages (each message
// kind, stream records, each RPC by name). Prints each run's breakdown, the medians of the runs and last
// `match traffic down per client: X B/s`.
#include <arpa/inet.h>
#include <enet/protocol.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bots/bot_brain.h"
#include "frontend/quick_match.h"
#include "game/game_components.h"
#include "load.h"
#include "match/game_manager.h"
#include "platform/core/application.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/enet_transport.h"
#include "platform/net/network_client.h"
#include "platform/net/protocol.h"
#include "platform/platform_components.h"

using namespace fray;
using namespace fray::net;
using namespace fray::bench;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int UDP_IP_HEADER = 28;
constexpr const char* ROOM = "TrafficRoom";

// Bytes and counts by what they carry, for one direction.
struct Tally {
  std::map<std::string, double> bytes;
  std::map<std::string, double> count;
  double datagrams = 0;
  double wire = 0;  // every byte on the wire, IP and UDP headers included

  void Add(const std::string& what, double n, double times = 1) {
    bytes[what] += n;
    count[what] += times;
  }
  Tally Minus(const Tally& before) const {
    Tally d = *this;
    for (auto& [k, v] : d.bytes) v -= before.bytes.count(k) ? before.bytes.at(k) : 0;
    for (auto& [k, v] : d.count) v -= before.count.count(k) ? before.count.at(k) : 0;
    d.datagrams -= before.datagrams;
    d.wire -= before.wire;
    return d;
  }
};

struct Traffic {
  std::mutex mutex;
  Tally down, up;                  // wire side: the forwarder's
  Tally downMessages, upMessages;  // payload side: the observer's transport end

  void Snapshot(Tally& d, Tally& u, Tally& dm, Tally& um) {
    std::lock_guard lock(mutex);
    d = down;
    u = up;
    dm = downMessages;
    um = upMessages;
  }
};

uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Splits one datagram into the transport's own parts and the payload its send commands carry.
void CountDatagram(const uint8_t* data, size_t size, Tally& t) {
  t.datagrams += 1;
  t.wire += static_cast<double>(size) + UDP_IP_HEADER;
  t.Add("ip+udp headers", UDP_IP_HEADER);
  if (size < 2) return;
  uint16_t peer = Be16(data);
  size_t header = (peer & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader) : 2;
  t.Add("transport: datagram headers", static_cast<double>(header));
  if (peer & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) {
    t.Add("transport: compressed", static_cast<double>(size - header));
    return;
  }
  size_t at = header;
  static const size_t SIZES[ENET_PROTOCOL_COMMAND_COUNT] = {
      0,
      sizeof(ENetProtocolAcknowledge),
      sizeof(ENetProtocolConnect),
      sizeof(ENetProtocolVerifyConnect),
      sizeof(ENetProtocolDisconnect),
      sizeof(ENetProtocolPing),
      sizeof(ENetProtocolSendReliable),
      sizeof(ENetProtocolSendUnreliable),
      sizeof(ENetProtocolSendFragment),
      sizeof(ENetProtocolSendUnsequenced),
      sizeof(ENetProtocolBandwidthLimit),
      sizeof(ENetProtocolThrottleConfigure),
      sizeof(ENetProtocolSendFragment),
  };
  while (at + sizeof(ENetProtocolCommandHeader) <= size) {
    uint8_t command = data[at] & ENET_PROTOCOL_COMMAND_MASK;
    if (command == 0 || command >= ENET_PROTOCOL_COMMAND_COUNT || at + SIZES[command] > size) {
      t.Add("transport: unreadable", static_cast<double>(size - at));
      return;
    }
    size_t fixed = SIZES[command];
    size_t payload = 0;
    switch (command) {
      case ENET_PROTOCOL_COMMAND_ACKNOWLEDGE:
        t.Add("transport: acknowledgements", static_cast<double>(fixed));
        break;
      case ENET_PROTOCOL_COMMAND_PING:
        t.Add("transport: pings", static_cast<double>(fixed));
        break;
      case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
        payload = Be16(data + at + sizeof(ENetProtocolCommandHeader));
        break;
      case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
      case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
        payload = Be16(data + at + sizeof(ENetProtocolCommandHeader) + 2);
        break;
      case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
      case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
        payload = Be16(data + at + sizeof(ENetProtocolCommandHeader) + 2);
        break;
      default:
        t.Add("transport: connection control", static_cast<double>(fixed));
        break;
    }
    if (payload) {
      t.Add("transport: send command headers", static_cast<double>(fixed));
      t.Add("payload", static_cast<double>(payload));
    }
    at += fixed + payload;
  }
}

// Names what one encoded message carries: its kind, or its method for an RPC.
void CountPacket(std::span<const uint8_t> packet, Tally& t) {
  std::vector<std::span<const uint8_t>> messages;
  std::string error;
  t.datagrams += 1;  // packets here, not datagrams
  if (!SplitPacket(packet, packet.size() + 1, messages, error)) {
    t.Add("unreadable packets", static_cast<double>(packet.size()));
    return;
  }
  size_t inMessages = 0;
  for (auto m : messages) {
    inMessages += m.size();
    uint8_t type = m.empty() ? 0 : m[0];
    std::string what = MessageName(type);
    if (type == static_cast<uint8_t>(MessageType::Rpc) ||
        type == static_cast<uint8_t>(MessageType::RpcRelay)) {
      Message decoded;
      if (DecodeMessage(m, decoded, error)) {
        if (auto* r = std::get_if<Rpc>(&decoded)) what = "rpc " + DescribeRpcMethod(r->method);
        if (auto* r = std::get_if<RpcRelay>(&decoded)) what = "rpc " + DescribeRpcMethod(r->method);
      }
    } else if (type == static_cast<uint8_t>(MessageType::Stream) ||
               type == static_cast<uint8_t>(MessageType::StreamRelay)) {
      std::vector<StreamRecordView> records;
      if (DecodeStreamView(m, records, error)) {
        size_t data = 0;
        for (const auto& r : records) data += r.data.size();
        t.Add("stream records: data", static_cast<double>(data), static_cast<double>(records.size()));
        t.Add("stream records: headers", static_cast<double>(m.size() - data));
        continue;
      }
    }
    t.Add(what, static_cast<double>(m.size()));
  }
  t.Add("message framing", static_cast<double>(packet.size() - inMessages));
}

// The observer's transport end, with every packet counted on its way.
class CountingTransport : public Transport {
 public:
  CountingTransport(std::unique_ptr<Transport> inner, Traffic& traffic)
      : inner_(std::move(inner)), traffic_(traffic) {}
  void Poll(double now, std::vector<TransportEvent>& out, double waitSeconds) override {
    size_t from = out.size();
    inner_->Poll(now, out, waitSeconds);
    std::lock_guard lock(traffic_.mutex);
    for (size_t i = from; i < out.size(); ++i)
      if (out[i].kind == TransportEvent::Kind::RECEIVED) CountPacket(out[i].data, traffic_.downMessages);
  }
  void Recycle(std::vector<TransportEvent>& events) override { inner_->Recycle(events); }
  void Send(PeerId peer, Channel channel, std::span<const uint8_t> data) override {
    {
      std::lock_guard lock(traffic_.mutex);
      CountPacket(data, traffic_.upMessages);
    }
    inner_->Send(peer, channel, data);
  }
  void Flush() override { inner_->Flush(); }
  void Disconnect(PeerId peer) override { inner_->Disconnect(peer); }
  void Drop(PeerId peer) override { inner_->Drop(peer); }
  size_t Backlog(PeerId peer) const override { return inner_->Backlog(peer); }
  std::string Describe(PeerId peer) const override { return inner_->Describe(peer); }

 private:
  std::unique_ptr<Transport> inner_;
  Traffic& traffic_;
};

int LoopbackSocket(uint16_t port = 0) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return fd;
}

uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

// Forwards the observer's datagrams to the server and back, counting each as it passes.
class Forwarder {
 public:
  Forwarder(uint16_t serverPort, Traffic& traffic) : traffic_(traffic) {
    clientSide_ = LoopbackSocket();
    serverSide_ = LoopbackSocket();
    server_.sin_family = AF_INET;
    server_.sin_port = htons(serverPort);
    server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    port_ = PortOf(clientSide_);
    thread_ = std::thread([this] { Run(); });
  }
  ~Forwarder() {
    stop_ = true;
    thread_.join();
    close(clientSide_);
    close(serverSide_);
  }
  uint16_t Port() const { return port_; }

 private:
  void Run() {
    uint8_t buffer[65536];
    sockaddr_in client{};
    bool haveClient = false;
    pollfd fds[2] = {{clientSide_, POLLIN, 0}, {serverSide_, POLLIN, 0}};
    while (!stop_) {
      if (poll(fds, 2, 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        socklen_t n = sizeof client;
        ssize_t got =
            recvfrom(clientSide_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&client), &n);
        if (got > 0) {
          haveClient = true;
          {
            std::lock_guard lock(traffic_.mutex);
            CountDatagram(buffer, static_cast<size_t>(got), traffic_.up);
          }
          sendto(serverSide_, buffer, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&server_),
                 sizeof server_);
        }
      }
      if (fds[1].revents & POLLIN) {
        ssize_t got = recv(serverSide_, buffer, sizeof buffer, 0);
        if (got > 0 && haveClient) {
          {
            std::lock_guard lock(traffic_.mutex);
            CountDatagram(buffer, static_cast<size_t>(got), traffic_.down);
          }
          sendto(clientSide_, buffer, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&client),
                 sizeof client);
        }
      }
    }
  }

  Traffic& traffic_;
  int clientSide_ = -1, serverSide_ = -1;
  sockaddr_in server_{};
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

pid_t StartBots(int bots, uint16_t port, const std::string& map, double seconds, int cpuFrom) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // never left playing by a bench that is killed
  KeepOffCpu(cpuFrom, 1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  std::string server = "127.0.0.1:" + std::to_string(port),
              duration = std::to_string(static_cast<int>(seconds));
  std::string count = std::to_string(bots);
  execl(FRAY_CLIENT_BINARY, "fraybox", "--bots", count.c_str(), "--server", server.c_str(), "--room", ROOM,
        "--quick-match", map.c_str(), "--duration", duration.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

struct RunResult {
  Tally down, up, downMessages, upMessages;
  double seconds = 0;
  int players = 0;
};

bool MeasureOnce(int bots, const std::string& map, double seconds, int run, RunResult& out) {
  double idle = 0;
  int serverCpu = IdlestCpu(0.3, idle);
  RelayProcess relay;
  if (!StartRelay(RelayKind::OURS, "", 20, serverCpu, 64, relay)) {
    std::printf("cannot start fraybox-server\n");
    return false;
  }
  Traffic traffic;
  auto forwarder = std::make_unique<Forwarder>(relay.port, traffic);

  WorldSettings ws;
  ws.name = "Observer";
  ws.seed = 1000 + static_cast<uint64_t>(run);
  World world(ws);
  World::Scope scope(world);
  world.System<Input>().SetTouchMode(TouchMode::Off);
  world.GetPreferences().SetString("Nickname", "Observer");
  auto& client = world.System<NetworkClient>();
  client.SetNickname("Observer");
  std::string error;
  auto enet = EnetTransport::Connect("127.0.0.1", forwarder->Port(), error);
  if (!enet) {
    std::printf("cannot connect: %s\n", error.c_str());
    return false;
  }
  enet->HoldSendsForFlush();  // as NetworkClient::Connect has it
  ConnectionSettings settings;
  settings.port = forwarder->Port();
  client.ConnectWith(std::make_unique<CountingTransport>(std::move(enet), traffic), settings,
                     Application::Version());
  auto& quick = world.CreateEntity("QuickMatch").AddComponent<QuickMatch>();
  quick.map = map;
  quick.roomName = ROOM;
  quick.maxPlayers = bots + 1;  // whoever creates the room, all of them fit
  world.CreateEntity("Bot").AddComponent<BotBrain>();

  // Frames at 60 per second, as a player's client runs them.
  const auto frame = std::chrono::microseconds(16667);
  auto next = Clock::now();
  auto step = [&] {
    world.Frame(1.0f / 60);
    next += frame;
    std::this_thread::sleep_until(next);
    if (Clock::now() - next > std::chrono::milliseconds(100)) next = Clock::now();
  };
  // The observer makes the room, sized for everyone, and the bots come in after it.
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline && !client.InRoom()) step();
  pid_t botsPid = StartBots(bots, relay.port, map, seconds + 60, serverCpu);
  // Everyone in and playing, then a few seconds to settle.
  deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    step();
    GameManager* gm = world.GetInstance<GameManager>();
    if (gm && gm->player && static_cast<int>(client.Players().size()) >= bots + 1) break;
  }
  out.players = static_cast<int>(client.Players().size());
  for (int i = 0; i < 5 * 60; ++i) step();

  Tally d0, u0, dm0, um0, d1, u1, dm1, um1;
  traffic.Snapshot(d0, u0, dm0, um0);
  auto start = Clock::now();
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) step();
  traffic.Snapshot(d1, u1, dm1, um1);
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  out.down = d1.Minus(d0);
  out.up = u1.Minus(u0);
  out.downMessages = dm1.Minus(dm0);
  out.upMessages = um1.Minus(um0);

  client.Disconnect();
  for (int i = 0; i < 10; ++i) world.Frame(1.0f / 60);
  kill(botsPid, SIGTERM);
  waitpid(botsPid, nullptr, 0);
  forwarder.reset();
  StopRelay(relay);
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Lines of one direction, largest first: bytes per second, share, and items per second.
void PrintBreakdown(const char* title, const std::vector<RunResult>& runs, Tally RunResult::*wire,
                    Tally RunResult::*messages) {
  std::map<std::string, std::vector<double>> rates, counts;
  std::vector<double> totals, datagrams;
  for (const RunResult& r : runs) {
    const Tally& w = r.*wire;
    const Tally& m = r.*messages;
    totals.push_back(w.wire / r.seconds);
    datagrams.push_back(w.datagrams / r.seconds);
    for (const auto& [k, v] : w.bytes)
      if (k != "payload") rates[k].push_back(v / r.seconds);
    for (const auto& [k, v] : m.bytes) {
      rates["  " + k].push_back(v / r.seconds);
      counts["  " + k].push_back(m.count.at(k) / r.seconds);
    }
  }
  double total = Median(totals);
  std::printf("%s: %.0f B/s in %.1f datagrams/s (median of %zu runs)\n", title, total, Median(datagrams),
              runs.size());
  std::vector<std::pair<double, std::string>> lines;
  for (const auto& [k, v] : rates) lines.emplace_back(Median(v), k);
  std::sort(lines.begin(), lines.end(), std::greater<>());
  std::printf("  transport and headers:\n");
  for (const auto& [rate, k] : lines)
    if (k[0] != ' ')
      std::printf("    %-44s %8.0f B/s %5.1f %%\n", k.c_str(), rate, total > 0 ? 100 * rate / total : 0);
  std::printf("  payload, by what it carries:\n");
  for (const auto& [rate, k] : lines)
    if (k[0] == ' ' && rate >= 0.5)
      std::printf("    %-44s %8.0f B/s %5.1f %% %7.1f/s\n", k.c_str() + 2, rate,
                  total > 0 ? 100 * rate / total : 0, Median(counts[k]));
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  int runs = 3, bots = 11;
  std::string map = "SkiFi_City";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (a == "--runs" && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--bots" && i + 1 < argc)
      bots = std::max(1, std::atoi(argv[++i]));
    else if (a == "--map" && i + 1 < argc)
      map = argv[++i];
    else {
      std::printf("usage: bench_match_traffic [--seconds S] [--runs N] [--bots N] [--map NAME]\n");
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  RegisterPlatformComponents();
  RegisterGameComponents();
  std::printf(
      "%d bots (their own process) and one observer bot (here) in one room on %s, a real fraybox-server, "
      "%g s a run; load %s\n",
      bots, map.c_str(), seconds, LoadAverage().c_str());
  std::vector<RunResult> results;
  for (int run = 0; run < runs; ++run) {
    RunResult r;
    if (!MeasureOnce(bots, map, seconds, run, r)) return 1;
    std::printf(
        "run %d: %d players in the room, down %.0f B/s (%.1f datagrams/s), up %.0f B/s (%.1f datagrams/s)\n",
        run + 1, r.players, r.down.wire / r.seconds, r.down.datagrams / r.seconds, r.up.wire / r.seconds,
        r.up.datagrams / r.seconds);
    std::fflush(stdout);
    results.push_back(r);
  }
  PrintBreakdown("down", results, &RunResult::down, &RunResult::downMessages);
  PrintBreakdown("up", results, &RunResult::up, &RunResult::upMessages);
  std::vector<double> down, up;
  for (const RunResult& r : results) {
    down.push_back(r.down.wire / r.seconds);
    up.push_back(r.up.wire / r.seconds);
  }
  std::printf("match traffic up per client: %.0f B/s\n", Median(up));
  std::printf("match traffic down per client: %.0f B/s\n", Median(down));
  return 0;
}
