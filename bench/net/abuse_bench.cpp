// bench_abuse: two well-behaved clients in a room of the real fraybox-server (50 RPCs and 20 state records
// per second each) while one attacker at a time tries to stall the server or lock players out. For each
// attack it prints the victims' delivery and latency and what the attack achieved; at the end the worst.
#include <enet/enet.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/quick_match.h"
#include "game/game_components.h"
#include "load.h"
#include "match/game_manager.h"
#include "platform/core/component_registry.h"
#include "platform/core/world.h"
#include "platform/net/network_client.h"
#include "platform/net/protocol.h"
#include "platform/platform_components.h"

using namespace fray::bench;
using namespace fray::net;

namespace {

using Clock = std::chrono::steady_clock;

// The attacker and the game's master client run on cores this far from the server's, the victims off it.
constexpr int ATTACKER_CPU_OFFSET = 2, MASTER_CPU_OFFSET = 4;
constexpr int SERVER_MAX_PEERS = 1000;  // the server's default
constexpr const char* ROOM = "room0";   // the victims' room in the load generator

void PinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

void SleepMs(double ms) {
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

// Resident and peak resident memory of a process, in MB.
double MemoryMb(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
  return 0;
}

// A protocol-level client on its own ENet host, for attackers and newcomers.
struct RawClient {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  bool connected = false, welcomed = false, inRoom = false, closed = false, refused = false;
  bool decode = true;
  int32_t actor = 0;
  std::string refusal;
  int roomObjectsByMaster = 0;  // room objects the master instantiated, as told here
  double joinedAt = 0;

  RawClient() = default;
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  ~RawClient() { Close(); }

  bool Open(uint16_t port, const char* bindIp = nullptr) {
    ENetAddress local{};
    if (bindIp) enet_address_set_host_ip(&local, bindIp);
    host = enet_host_create(bindIp ? &local : nullptr, 1, 2, 0, 0);
    if (!host) return false;
    ENetAddress server{};
    enet_address_set_host_ip(&server, "127.0.0.1");
    server.port = port;
    peer = enet_host_connect(host, &server, 2, 0);
    return peer != nullptr;
  }

  void Close() {
    if (!host) return;
    if (peer && connected && !closed) enet_peer_disconnect_now(peer, 1);
    enet_host_flush(host);
    enet_host_destroy(host);
    host = nullptr;
    peer = nullptr;
  }

  void SendBytes(const std::vector<uint8_t>& bytes, bool reliable = true) {
    if (!peer || closed) return;
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (enet_peer_send(peer, reliable ? 0 : 1, p) != 0) enet_packet_destroy(p);
  }

  template <class M>
  void Send(const M& m, bool reliable = true) {
    std::vector<uint8_t> bytes;
    AppendToPacket(bytes, m);
    SendBytes(bytes, reliable);
  }

  void Hello(const std::string& nickname, const std::string& version = "bench") {
    Send(fray::net::Hello{PROTOCOL_VERSION, "fraybox", version, "local", nickname});
  }

  // Outgoing commands not sent yet: attackers keep this short so their own host does not hoard memory.
  size_t Backlog() const { return peer ? enet_list_size(&peer->outgoingCommands) : 0; }

  void Service(int waitMs = 0) {
    if (!host) return;
    ENetEvent e;
    int r = enet_host_service(host, &e, static_cast<enet_uint32>(waitMs));
    for (; r > 0; r = enet_host_service(host, &e, 0)) {
      if (e.type == ENET_EVENT_TYPE_CONNECT) {
        connected = true;
      } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
        closed = true;
      } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
        if (decode) OnPacket(e.packet->data, e.packet->dataLength);
        enet_packet_destroy(e.packet);
      }
    }
    enet_host_flush(host);
  }

  void OnPacket(const uint8_t* data, size_t size) {
    std::vector<Message> messages;
    std::string error;
    // The client's own limit: a message the game could not decode fails here too.
    if (!DecodePacket({data, size}, 1 << 24, messages, error)) {
      refusal = "undecodable packet: " + error;
      refused = true;
      return;
    }
    for (auto& m : messages) {
      if (std::holds_alternative<Welcome>(m)) {
        welcomed = true;
      } else if (auto* r = std::get_if<Refused>(&m)) {
        refused = true;
        refusal = r->reason;
      } else if (auto* j = std::get_if<JoinedRoom>(&m)) {
        inRoom = true;
        actor = j->actor;
      } else if (auto* i = std::get_if<Instantiated>(&m)) {
        if (i->record.roomObject && i->record.creator == 1) ++roomObjectsByMaster;
      }
    }
  }

  // Connects, greets and (unless lobbyOnly) joins the victims' room; false after `limit` seconds.
  bool Enter(uint16_t port, const std::string& nickname, double limit, const std::atomic<bool>& stop,
             bool lobbyOnly = false) {
    if (!Open(port)) return false;
    auto start = Clock::now();
    bool greeted = false, asked = false;
    double lastAsk = 0;
    while (Seconds(start) < limit && !stop) {
      Service(1);
      if (closed) return false;
      if (connected && !greeted) {
        Hello(nickname);
        greeted = true;
      }
      if (welcomed && lobbyOnly) return true;
      if (welcomed && (!asked || Seconds(start) - lastAsk > 0.1) && !inRoom) {
        Send(JoinRoom{ROOM});
        asked = true;
        lastAsk = Seconds(start);
      }
      if (inRoom) {
        joinedAt = Seconds(start);
        return true;
      }
    }
    return false;
  }
};

struct AttackContext {
  uint16_t port = 0;
  pid_t server = -1;
  std::string serverLog;
  std::atomic<bool>* stop = nullptr;
  std::string figure;  // what the attack achieved, printed after the victims' figures
};

using AttackFn = std::function<void(AttackContext&)>;

// ---- the attacks

// Eight senders at once, each with one message of ENet's default largest packet (32 MB), again and again.
void Oversized(AttackContext& ctx) {
  constexpr int SENDERS = 8;
  SleepMs(500);  // the victims are in first
  const std::vector<uint8_t> big(32u << 20, 0x5A);
  double baseline = MemoryMb(ctx.server, "VmRSS:");
  int sent = 0, cutOff = 0;
  std::vector<std::unique_ptr<RawClient>> senders(SENDERS);
  std::vector<Clock::time_point> since(SENDERS);
  while (!*ctx.stop) {
    for (int i = 0; i < SENDERS; ++i) {
      auto& s = senders[i];
      if (s && (s->closed || Seconds(since[i]) > 8)) {
        cutOff += s->closed;
        s.reset();
      }
      if (!s) {
        s = std::make_unique<RawClient>();
        s->decode = false;
        s->Open(ctx.port);
        since[i] = Clock::now();
      }
      bool wasConnected = s->connected;
      s->Service(0);
      if (!wasConnected && s->connected) {
        s->Hello("big" + std::to_string(i));
        s->SendBytes(big);
        ++sent;
      }
    }
    SleepMs(1);
  }
  double peak = MemoryMb(ctx.server, "VmHWM:");
  char line[200];
  std::snprintf(line, sizeof line,
                "%d messages of 32 MB sent, %d senders cut off; server memory %.0f MB, peak %.0f MB", sent,
                cutOff, baseline, peak);
  ctx.figure = line;
}

// 3,200 keys in about 16 KB of room properties, 30 times a second, from a member that is not the master.
std::vector<uint8_t> PropertyBomb() {
  SetRoomProps m;
  for (int i = 0; i < 3200; ++i) {
    std::string key = {static_cast<char>('A' + i / 64), static_cast<char>('A' + i % 64)};
    m.props.emplace_back(key, Value(true));
  }
  std::vector<uint8_t> bytes;
  AppendToPacket(bytes, m);
  return bytes;
}

// Milliseconds to decode one such table here, as the server does (median of 21).
double DecodeMs(const std::vector<uint8_t>& packet) {
  std::vector<double> times;
  for (int i = 0; i < 21; ++i) {
    std::vector<Message> out;
    std::string error;
    auto start = Clock::now();
    DecodePacket(packet, 16384, out, error);
    times.push_back(Seconds(start) * 1000);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void Bomb(AttackContext& ctx) {
  RawClient a;
  if (!a.Enter(ctx.port, "bomber", 10, *ctx.stop)) {
    ctx.figure = "the attacker did not get into the room";
    return;
  }
  a.decode = false;
  std::vector<uint8_t> bomb = PropertyBomb();
  double cpu0 = CpuSeconds(ctx.server);
  auto start = Clock::now();
  int sent = 0;
  while (!*ctx.stop) {
    if (sent < Seconds(start) * 30 && a.Backlog() < 64) {
      a.SendBytes(bomb);
      ++sent;
    }
    a.Service(1);
  }
  double t = Seconds(start);
  char line[200];
  std::snprintf(line, sizeof line,
                "%d tables of %zu bytes sent (%.0f/s), server cpu %.2f s/s; one decodes in %.2f ms", sent,
                bomb.size(), sent / t, (CpuSeconds(ctx.server) - cpu0) / t, DecodeMs(bomb));
  ctx.figure = line;
}

// 1,000 new player-property keys per message, 100 messages a second; a newcomer tries to join meanwhile.
void Growth(AttackContext& ctx) {
  RawClient a;
  if (!a.Enter(ctx.port, "grower", 10, *ctx.stop)) {
    ctx.figure = "the attacker did not get into the room";
    return;
  }
  a.decode = false;
  double baseline = MemoryMb(ctx.server, "VmRSS:");
  auto start = Clock::now();
  int sent = 0, next = 0;
  std::unique_ptr<RawClient> newcomer;
  std::string newcomerResult = "no newcomer tried";
  Clock::time_point newcomerStart;
  while (!*ctx.stop) {
    if (sent < Seconds(start) * 100 && a.Backlog() < 64) {
      SetPlayerProps m;
      for (int i = 0; i < 1000; ++i) m.props.emplace_back("g" + std::to_string(next++), Value(int32_t{1}));
      a.Send(m);
      ++sent;
    }
    a.Service(0);
    // Two seconds in, somebody new wants to play.
    if (!newcomer && Seconds(start) > 2) {
      newcomer = std::make_unique<RawClient>();
      newcomer->Open(ctx.port);
      newcomerStart = Clock::now();
      newcomerResult = "the newcomer did not get in within 5 s";
    }
    if (newcomer && !newcomer->inRoom && Seconds(newcomerStart) < 5) {
      bool wasConnected = newcomer->connected, wasWelcomed = newcomer->welcomed;
      newcomer->Service(0);
      if (!wasConnected && newcomer->connected) newcomer->Hello("newcomer");
      if (!wasWelcomed && newcomer->welcomed) newcomer->Send(JoinRoom{ROOM});
      if (newcomer->inRoom) {
        char text[80];
        std::snprintf(text, sizeof text, "a newcomer joined in %.0f ms", 1000 * Seconds(newcomerStart));
        newcomerResult = text;
      } else if (newcomer->refused) {
        newcomerResult = "the newcomer failed: " + newcomer->refusal;
        newcomer->inRoom = true;  // stop trying
      }
    } else if (newcomer) {
      newcomer->Service(0);
    }
    SleepMs(0.5);
  }
  char line[300];
  std::snprintf(line, sizeof line, "%d messages (%d keys) sent; server memory +%.0f MB; %s", sent, next,
                MemoryMb(ctx.server, "VmRSS:") - baseline, newcomerResult.c_str());
  ctx.figure = line;
}

// 1,000 connections from one other address that never greet, kept up; twelve newcomers try to play.
void Idle(AttackContext& ctx) {
  constexpr int IDLE = 1000, NEWCOMERS = 12;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  SleepMs(500);  // the victims are in first
  std::vector<std::unique_ptr<RawClient>> idle(IDLE);
  std::vector<Clock::time_point> connectedAt(IDLE);
  auto start = Clock::now();
  double longest = 0;
  int dropped = 0, maxHeld = 0;
  for (auto& c : idle) {
    c = std::make_unique<RawClient>();
    c->decode = false;
    c->Open(ctx.port, "127.0.0.2");
  }
  std::vector<std::unique_ptr<RawClient>> newcomers;
  int welcomed = 0;
  while (!*ctx.stop) {
    int held = 0;
    for (int i = 0; i < IDLE; ++i) {
      auto& c = idle[i];
      bool was = c->connected;
      c->Service(0);
      if (!was && c->connected) connectedAt[i] = Clock::now();
      if (c->closed) {
        if (c->connected) {
          longest = std::max(longest, Seconds(connectedAt[i]));
          ++dropped;
        }
        // Straight back in.
        c = std::make_unique<RawClient>();
        c->decode = false;
        c->Open(ctx.port, "127.0.0.2");
      }
      held += c->connected && !c->closed;
    }
    maxHeld = std::max(maxHeld, held);
    if (newcomers.empty() && Seconds(start) > 1.5) {
      for (int i = 0; i < NEWCOMERS; ++i) {
        newcomers.push_back(std::make_unique<RawClient>());
        newcomers.back()->Open(ctx.port);
      }
    }
    for (size_t i = 0; i < newcomers.size(); ++i) {
      auto& n = *newcomers[i];
      bool was = n.connected, wasWelcomed = n.welcomed;
      n.Service(0);
      if (!was && n.connected) n.Hello("newcomer" + std::to_string(i));
      if (!wasWelcomed && n.welcomed) ++welcomed;
    }
    SleepMs(1);
  }
  char line[300];
  std::snprintf(
      line, sizeof line,
      "at most %d idle connections held at once; %d dropped by the server, the longest held %.1f s; "
      "%d of %d newcomers welcomed",
      maxHeld, dropped, longest, welcomed, NEWCOMERS);
  ctx.figure = line;
}

// Packets of 40 RPCs to everyone, as fast as the attacker's link takes them, and unreliable junk besides.
void Flood(AttackContext& ctx) {
  RawClient a;
  if (!a.Enter(ctx.port, "flooder", 10, *ctx.stop)) {
    ctx.figure = "the attacker did not get into the room";
    return;
  }
  a.decode = false;
  int32_t view = a.actor * VIEW_ID_RANGE + 1;
  a.Send(Instantiate{"Flood", {}, {}, 0, {}, {view}, false});
  std::vector<uint8_t> rpcs;
  for (int i = 0; i < 40; ++i)
    AppendToPacket(
        rpcs, Rpc{view, "Flood", static_cast<uint8_t>(RpcTarget::ALL), {int32_t{i}, std::string(8, 'x')}});
  std::vector<uint8_t> stream;
  Stream s;
  for (int i = 0; i < 20; ++i) s.records.push_back({view, std::vector<uint8_t>(40, 0xEE)});
  AppendToPacket(stream, s);
  double cpu0 = CpuSeconds(ctx.server);
  auto start = Clock::now();
  long messages = 0;
  while (!*ctx.stop) {
    for (int k = 0; k < 16 && a.Backlog() < 256; ++k) {
      a.SendBytes(rpcs);
      a.SendBytes(stream, false);
      messages += 41;
    }
    a.Service(0);
  }
  double t = Seconds(start);
  char line[200];
  std::snprintf(line, sizeof line, "%.0f messages/s sent, server cpu %.2f s/s", messages / t,
                (CpuSeconds(ctx.server) - cpu0) / t);
  ctx.figure = line;
}

// 20,000 greetings, each with a game version of its own, 100 connections at a time.
void Versions(AttackContext& ctx) {
  constexpr int TOTAL = 20000, PARALLEL = 100;
  SleepMs(500);
  double baseline = MemoryMb(ctx.server, "VmRSS:");
  std::vector<std::unique_ptr<RawClient>> slots(PARALLEL);
  std::vector<Clock::time_point> since(PARALLEL);
  std::vector<int> version(PARALLEL);
  int started = 0, greeted = 0;
  auto start = Clock::now();
  while (!*ctx.stop) {
    for (int i = 0; i < PARALLEL; ++i) {
      auto& c = slots[i];
      if (c && (c->welcomed || c->closed || Seconds(since[i]) > 2)) {
        greeted += c->welcomed;
        c.reset();
      }
      if (!c && started < TOTAL) {
        c = std::make_unique<RawClient>();
        c->Open(ctx.port);
        since[i] = Clock::now();
        version[i] = started++;
      }
      if (!c) continue;
      bool was = c->connected;
      c->Service(0);
      if (!was && c->connected)
        c->Hello("v", "fraybox-" + std::to_string(version[i]) + "-0123456789abcdef0123456789abcdef");
    }
    SleepMs(0.2);
  }
  slots.clear();
  SleepMs(300);
  int lobbies = -1;
  {
    std::ifstream log(ctx.serverLog);
    std::string l;
    while (std::getline(log, l)) {
      auto at = l.find(" lobbies now");
      if (at == std::string::npos) continue;
      auto open = l.rfind(' ', at - 1);
      lobbies = std::stoi(l.substr(open + 1, at - open - 1));
    }
  }
  char line[300];
  std::snprintf(
      line, sizeof line,
      "%d versions greeted in %.1f s; server memory %.1f MB before, %.1f MB after; lobbies left: %s", greeted,
      Seconds(start), baseline, MemoryMb(ctx.server, "VmRSS:"),
      lobbies >= 0 ? std::to_string(lobbies).c_str() : "not reported");
  ctx.figure = line;
}

// ---- the spawn attack: a master client that runs the game's own spawn handling

class GameMaster {
 public:
  GameMaster(uint16_t port, int cpu) : thread_([this, port, cpu] { Run(port, cpu); }) {}
  ~GameMaster() {
    stop_ = true;
    thread_.join();
  }
  bool WaitInRoom(double limit) {
    auto start = Clock::now();
    while (!ready_ && !failed_ && Seconds(start) < limit) SleepMs(10);
    return ready_;
  }
  int RoomObjects() const { return roomObjects_; }
  double FrameP99Ms() const { return frameP99_; }

 private:
  void Run(uint16_t port, int cpu) {
    PinTo(cpu);
    fray::WorldSettings ws;
    ws.name = "master";
    ws.contentDir = FRAY_CONTENT_DIR;
    fray::World world(ws);
    fray::World::Scope scope(world);
    auto& net = world.System<NetworkClient>();
    ConnectionSettings where;
    where.port = port;
    net.SetNickname("master");
    if (!net.Connect(where, "bench")) {
      failed_ = true;
      return;
    }
    auto& q = world.CreateEntity("QuickMatch").AddComponent<fray::QuickMatch>();
    q.roomName = ROOM;
    q.map = "SkiFi_City";
    std::vector<double> frames;
    auto last = Clock::now();
    while (!stop_) {
      auto begin = Clock::now();
      world.Frame(static_cast<float>(std::chrono::duration<double>(begin - last).count()));
      last = begin;
      fray::GameManager* gm = world.GetInstance<fray::GameManager>();
      if (gm && gm->player) ready_ = true;
      if (ready_) {
        int n = 0;
        for (auto* e : world.Roots())
          if (auto* v = e->GetComponent<NetworkView>(); v && v->IsRoomObject() && !v->IsSceneView()) ++n;
        roomObjects_ = n;
        frames.push_back(Seconds(begin) * 1000);
      }
      double spent = Seconds(begin);
      if (spent < 1.0 / 60) SleepMs((1.0 / 60 - spent) * 1000);
    }
    if (!frames.empty()) {
      std::sort(frames.begin(), frames.end());
      frameP99_ = frames[std::min(frames.size() - 1, static_cast<size_t>(0.99 * frames.size()))];
    }
    net.Disconnect();
  }

  std::atomic<bool> stop_{false}, ready_{false}, failed_{false};
  std::atomic<int> roomObjects_{0};
  std::atomic<double> frameP99_{0};
  std::thread thread_;
};

// A member asks the master for a player template 100 times a second.
void SpawnRequests(AttackContext& ctx) {
  RawClient a;
  if (!a.Enter(ctx.port, "spawner", 15, *ctx.stop)) {
    ctx.figure = "the attacker did not get into the room";
    return;
  }
  auto start = Clock::now();
  int sent = 0;
  while (!*ctx.stop) {
    if (sent < Seconds(start) * 100) {
      // On the GameManager's scene view (1), as the game's own request travels.
      a.Send(Rpc{1,
                 "SpawnObjectMaster",
                 static_cast<uint8_t>(RpcTarget::MASTER),
                 {std::string("MyPlayerScavGirl"), Vec3{static_cast<float>(sent % 50), 2, 0}}});
      ++sent;
    }
    a.Service(1);
  }
  char line[200];
  std::snprintf(line, sizeof line, "%d requests sent; the master instantiated %d room objects", sent,
                a.roomObjectsByMaster);
  ctx.figure = line;
}

// ---- running one attack against the victims

struct Figures {
  double delivery = 0, p99 = 0, rpcP99 = 0;
  bool ready = false;
  std::string figure;
};

Figures RunOnce(const std::string& name, const AttackFn& attack, const std::string& self, double window) {
  Figures f;
  RelayProcess relay;
  double idle = 0;
  int serverCpu = IdlestCpu(0.3, idle);
  if (!StartRelay(RelayKind::OURS, self, 20, serverCpu, SERVER_MAX_PEERS, relay)) {
    std::printf("cannot start the server\n");
    return f;
  }
  bool spawn = name == "spawn requests";
  std::unique_ptr<GameMaster> master;
  if (spawn) {
    master = std::make_unique<GameMaster>(relay.port, CpuAfter(serverCpu, MASTER_CPU_OFFSET));
    if (!master->WaitInRoom(20)) {
      std::printf("the game's master client did not get into its room\n");
      master.reset();
      StopRelay(relay);
      return f;
    }
  }
  AttackContext ctx;
  ctx.port = relay.port;
  ctx.server = relay.pid;
  ctx.serverLog = relay.logPath;
  std::atomic<bool> stop{false};
  ctx.stop = &stop;
  std::thread attacker;
  if (attack)
    attacker = std::thread([&] {
      PinTo(CpuAfter(serverCpu, ATTACKER_CPU_OFFSET));
      attack(ctx);
    });

  LoadConfig config;
  config.port = relay.port;
  config.clients = 2;
  config.roomSize = 2;
  config.stateRate = 20;
  config.rpcRate = 50;
  config.threads = 1;
  config.relayCpu = serverCpu;  // the victims keep off the server's core
  config.window = window;
  config.joinExisting = spawn;
  // The master's world has no such template, so it leaves the victims' entities alone.
  if (spawn) config.playerTemplate = "BenchVictim";
  LoadResult r = RunLoad(config, relay.pid);
  stop = true;
  if (attacker.joinable()) attacker.join();
  if (master) {
    int objects = master->RoomObjects();
    master.reset();
    char extra[120];
    std::snprintf(extra, sizeof extra, "; %d room objects alive on the master", objects);
    ctx.figure += extra;
  }
  StopRelay(relay);
  f.ready = r.ready;
  f.delivery = r.expected > 0 ? 100.0 * r.delivered / r.expected : 0;
  f.p99 = QuantileMs(r.latencyUs, 0.99);
  f.rpcP99 = QuantileMs(r.rpcLatencyUs, 0.99);
  f.figure = ctx.figure;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = argv[0];
  double window = 4;
  int runs = 3;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--window" && i + 1 < argc)
      window = std::stod(argv[++i]);
    else if (a == "--runs" && i + 1 < argc)
      runs = std::max(1, std::stoi(argv[++i]));
    else if (a == "--only" && i + 1 < argc)
      only = argv[++i];
  }
  enet_initialize();
  fray::RegisterPlatformComponents();
  fray::RegisterGameComponents();
  std::vector<std::pair<std::string, AttackFn>> attacks = {
      {"none", nullptr},
      {"oversized", Oversized},
      {"property bomb", Bomb},
      {"property growth", Growth},
      {"idle connections", Idle},
      {"flood", Flood},
      {"spawn requests", SpawnRequests},
      {"versions", Versions},
  };
  std::printf(
      "victims: 2 clients in a room, each 50 RPCs/s and 20 state records/s; each run's server on the idlest "
      "core, the victims off it; median of %d runs of %.0f s each\n",
      runs, window);
  std::fflush(stdout);
  double worstDelivery = 100, worstP99 = 0;
  for (auto& [name, fn] : attacks) {
    if (!only.empty() && name != only) continue;
    std::vector<Figures> all;
    for (int k = 0; k < runs; ++k) all.push_back(RunOnce(name, fn, self, window));
    std::vector<double> d, p, rp;
    for (auto& f : all) {
      d.push_back(f.ready ? f.delivery : 0);
      p.push_back(f.p99);
      rp.push_back(f.rpcP99);
    }
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    double delivery = median(d), p99 = median(p);
    std::printf("%-17s victims' delivery %7.3f %%, p99 %8.2f ms (RPC p99 %8.2f ms)%s\n", name.c_str(),
                delivery, p99, median(rp), all[0].ready ? "" : "  (the victims did not all get in)");
    for (size_t k = 0; k < all.size(); ++k)
      if (!all[k].figure.empty()) std::printf("%-17s   run %zu: %s\n", "", k + 1, all[k].figure.c_str());
    std::fflush(stdout);
    if (name == "none") continue;
    worstDelivery = std::min(worstDelivery, delivery);
    worstP99 = std::max(worstP99, p99);
  }
  std::printf("abuse: worst victim delivery %.3f %%, worst p99 %.2f ms\n", worstDelivery, worstP99);
  return 0;
}
