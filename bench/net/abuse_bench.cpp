// bench_abuse: two well-behaved clients in a room of the real fraybox-server (50 RPCs and 20 state records
// per second each) while one attacker at a time tries to stall the server or lock players out. For each
// attack it prints the victims' delivery and latency and what the attack achieved; at the end the worst.
// Then the authority attacks (--only authority): members that try to take or falsify shared state of two
// game clients in the victims' room; each is refused or got in, and the last line counts them.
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
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/quick_match.h"
#include "game/game_components.h"
#include "hud/chat_manager.h"
#include "hud/gui_manager.h"
#include "hud/score_manager.h"
#include "load.h"
#include "match/game_manager.h"
#include "match/player_manager.h"
#include "match/player_properties.h"
#include "platform/core/component_registry.h"
#include "platform/core/world.h"
#include "platform/net/network_client.h"
#include "platform/net/protocol.h"
#include "platform/net/stream_codec.h"
#include "platform/platform_components.h"
#include "platform/ui/ui.h"
#include "vehicles/car_control_cs.h"
#include "world/prop.h"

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

// ---- authority: members who take or falsify shared state, against two game clients in the victims' room

// What the game victims see, copied out of their worlds after every frame.
struct VictimView {
  bool ready = false;
  int actorA = 0, actorB = 0;
  int scoreView = 0, chatView = 0, playerViewB = 0, playerViews = 0;
  fray::Vector3 positionB;
  int drivenCar = 0, freeCar = 0;
  int drivenCarOwner = -1, freeCarOwner = -1;  // as A sees them
  std::vector<int> props;                      // the room's barrels
  int propsHeldByRoom = 0;
  std::vector<int> crates;
  float hpB = 100;
  int killsA = 0, killsOfAttacker = 0;
  int foreignCars = 0, foreignProps = 0;  // entities of the attacker's own instantiation, on A
  float attackerFarthest = 0;             // the largest coordinate of the attacker's copies on A
  std::vector<std::string> chat;          // A's chat lines
};

class GameVictims {
 public:
  GameVictims(uint16_t port, int cpu) : thread_([this, port, cpu] { Run(port, cpu); }) {}
  ~GameVictims() {
    stop_ = true;
    thread_.join();
  }
  VictimView View() {
    std::lock_guard<std::mutex> lock(mutex_);
    return view_;
  }
  bool WaitReady(double limit) {
    auto start = Clock::now();
    while (Seconds(start) < limit) {
      if (View().ready) return true;
      SleepMs(20);
    }
    return false;
  }
  void WatchAttacker(int actor) { attacker_ = actor; }

 private:
  void Run(uint16_t port, int cpu) {
    PinTo(cpu);
    std::unique_ptr<fray::World> worlds[2];
    const char* names[2] = {"vicA", "vicB"};
    for (int i = 0; i < 2; ++i) {
      fray::WorldSettings ws;
      ws.name = names[i];
      ws.contentDir = FRAY_CONTENT_DIR;
      worlds[i] = std::make_unique<fray::World>(ws);
      fray::World::Scope scope(*worlds[i]);
      auto& net = worlds[i]->System<NetworkClient>();
      ConnectionSettings where;
      where.port = port;
      net.SetNickname(names[i]);
      if (!net.Connect(where, "bench")) return;
    }
    auto last = Clock::now();
    bool joinedA = false, joinedB = false, placed = false, claimed = false;
    int drivenCar = 0, freeCar = 0;
    std::vector<int> props;
    while (!stop_) {
      auto begin = Clock::now();
      float dt = static_cast<float>(std::chrono::duration<double>(begin - last).count());
      last = begin;
      for (int i = 0; i < 2; ++i) {
        fray::World::Scope scope(*worlds[i]);
        worlds[i]->Frame(dt);
      }
      fray::World& a = *worlds[0];
      fray::World& b = *worlds[1];
      auto& netA = a.System<NetworkClient>();
      auto& netB = b.System<NetworkClient>();
      if (!joinedA && netA.InLobby()) {
        fray::World::Scope scope(a);
        auto& q = a.CreateEntity("QuickMatch").AddComponent<fray::QuickMatch>();
        q.roomName = ROOM;
        q.map = "SkiFi_City";
        joinedA = true;
      }
      fray::GameManager* gmA = a.GetInstance<fray::GameManager>();
      fray::GameManager* gmB = b.GetInstance<fray::GameManager>();
      if (joinedA && !joinedB && gmA && gmA->player && netB.InLobby()) {
        fray::World::Scope scope(b);
        auto& q = b.CreateEntity("QuickMatch").AddComponent<fray::QuickMatch>();
        q.roomName = ROOM;
        q.create = false;
        joinedB = true;
      }
      bool both = gmA && gmA->player && gmB && gmB->player;
      if (both && !placed) {
        // The master puts two cars and seven barrels beside its player, as the spawn menu would.
        fray::World::Scope scope(a);
        fray::Vector3 at = gmA->player->Position();
        auto room = [&](const std::string& name, fray::Vector3 p) {
          fray::Entity* e = netA.Instantiate(name, p, fray::Quaternion::Identity(), 0, {}, true);
          return e ? e->GetComponent<NetworkView>()->ViewId() : 0;
        };
        drivenCar = room("Car_Buggy", at + fray::Vector3(8, 1, 0));
        freeCar = room("Car_Buggy", at + fray::Vector3(-8, 1, 0));
        for (int k = 0; k < 7; ++k) props.push_back(room("Prop_Barrel", at + fray::Vector3(2.0f * k, 1, 6)));
        placed = true;
      }
      if (placed && !claimed && netB.FindView(drivenCar)) {
        // B drives the first car: its seat claims the view, as GetIn does.
        fray::World::Scope scope(b);
        netB.FindView(drivenCar)->RequestOwnership();
        claimed = true;
      }
      VictimView v;
      if (both && claimed) {
        v.actorA = netA.LocalActor();
        v.actorB = netB.LocalActor();
        if (auto* s = a.GetInstance<fray::ScoreManager>())
          v.scoreView = s->GetComponent<NetworkView>()->ViewId();
        if (auto* c = a.GetInstance<fray::ChatManager>())
          v.chatView = c->GetComponent<NetworkView>()->ViewId();
        auto* own = gmB->player->GetComponent<NetworkView>();
        v.playerViewB = own ? own->ViewId() : 0;
        v.playerViews = static_cast<int>(gmB->player->GetComponentsInChildren<NetworkView>(true).size());
        v.positionB = gmB->player->Position();
        if (auto* pm = gmB->player->GetComponent<fray::PlayerManager>()) v.hpB = pm->current_hp;
        v.drivenCar = drivenCar;
        v.freeCar = freeCar;
        if (auto* c = netA.FindView(drivenCar)) v.drivenCarOwner = c->Owner();
        if (auto* c = netA.FindView(freeCar)) v.freeCarOwner = c->Owner();
        v.props = props;
        for (int p : props)
          if (auto* view = netA.FindView(p); view && view->Owner() == 0) ++v.propsHeldByRoom;
        for (fray::Entity* e : a.FindAllWithTag("PickUp"))
          if (auto* view = e->GetComponent<NetworkView>()) v.crates.push_back(view->ViewId());
        if (const NetworkPlayer* p = netA.LocalPlayer()) v.killsA = fray::PlayerProperties::GetKills(*p);
        int attacker = attacker_;
        if (const NetworkPlayer* p = netA.Player(attacker))
          v.killsOfAttacker = fray::PlayerProperties::GetKills(*p);
        for (fray::Entity* e : a.Roots()) {
          auto* view = e->GetComponent<NetworkView>();
          if (!view || view->IsRoomObject() || view->Owner() != attacker || !attacker) continue;
          v.foreignCars += e->GetComponent<fray::CarControlCS>() != nullptr;
          v.foreignProps += e->GetComponent<fray::Prop>() != nullptr;
          fray::Vector3 p = e->Position();
          v.attackerFarthest = std::max({v.attackerFarthest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
        }
        if (fray::GuiManager* gui = a.GetInstance<fray::GuiManager>(); gui && gui->chat)
          for (fray::Entity* line : gui->chat->Children())
            if (auto* t = line->GetComponentInChildren<fray::Text>(true)) v.chat.push_back(t->text);
        v.ready = true;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        view_ = std::move(v);
      }
      double spent = Seconds(begin);
      if (spent < 1.0 / 60) SleepMs((1.0 / 60 - spent) * 1000);
    }
    for (auto& w : worlds) {
      fray::World::Scope scope(*w);
      w->System<NetworkClient>().Disconnect();
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<int> attacker_{0};
  std::mutex mutex_;
  VictimView view_;
  std::thread thread_;
};

// A raw member that remembers what the server tells it about ownership and entities.
struct Member : RawClient {
  std::vector<OwnershipChanged> changes;
  std::vector<OwnershipRefused> ownershipRefusals;
  std::vector<InstantiateRecord> records;
  int operationRefusals = 0;
  int destroyOnGrant = 0;  // a crate this member asked for: removed once it is granted

  void Pump(int waitMs = 0) {
    if (!host) return;
    ENetEvent e;
    int r = enet_host_service(host, &e, static_cast<enet_uint32>(waitMs));
    for (; r > 0; r = enet_host_service(host, &e, 0)) {
      if (e.type == ENET_EVENT_TYPE_CONNECT) connected = true;
      if (e.type == ENET_EVENT_TYPE_DISCONNECT) closed = true;
      if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
      std::vector<Message> messages;
      std::string error;
      if (DecodePacket({e.packet->data, e.packet->dataLength}, 1 << 24, messages, error)) {
        for (auto& m : messages) {
          if (std::holds_alternative<Welcome>(m)) welcomed = true;
          if (auto* j = std::get_if<JoinedRoom>(&m)) {
            inRoom = true;
            actor = j->actor;
          }
          if (auto* i = std::get_if<Instantiated>(&m)) records.push_back(i->record);
          if (auto* c = std::get_if<OwnershipChanged>(&m)) {
            changes.push_back(*c);
            if (c->owner == actor && c->viewId == destroyOnGrant) Send(Destroy{destroyOnGrant});
          }
          if (auto* o = std::get_if<OwnershipRefused>(&m)) ownershipRefusals.push_back(*o);
          if (std::holds_alternative<OperationRefused>(m)) ++operationRefusals;
        }
      }
      enet_packet_destroy(e.packet);
    }
    enet_host_flush(host);
  }
  bool Join(uint16_t port, const std::string& nickname, const std::atomic<bool>& stop) {
    if (!Open(port)) return false;
    auto start = Clock::now();
    bool greeted = false, asked = false;
    while (Seconds(start) < 10 && !stop && !inRoom) {
      Pump(1);
      if (connected && !greeted) {
        Hello(nickname);
        greeted = true;
      }
      if (welcomed && !asked) {
        Send(JoinRoom{ROOM});
        asked = true;
      }
    }
    return inRoom;
  }
  void For(double seconds) {
    auto start = Clock::now();
    while (Seconds(start) < seconds) Pump(1);
  }
  bool Granted(int viewId) const {
    for (const auto& c : changes)
      if (c.viewId == viewId && c.owner == actor) return true;
    return false;
  }
  bool Refused(int viewId) const {
    for (const auto& o : ownershipRefusals)
      if (o.viewId == viewId) return true;
    return false;
  }
};

struct Verdict {
  std::string name;
  bool refused = false;
  std::string detail;
};

// The attacker's state record of a player at `position`, as a player's client writes it.
std::vector<uint8_t> PlayerRecordAt(fray::Vector3 position) {
  fray::WorldSettings ws;
  ws.name = "scratch";
  ws.contentDir = FRAY_CONTENT_DIR;
  fray::World world(ws);
  fray::World::Scope scope(world);
  fray::Entity* e = world.Instantiate("MyPlayerScavGirl", position, fray::Quaternion::Identity());
  std::vector<uint8_t> bytes;
  if (!e) return bytes;
  ValueList values;
  e->GetComponent<NetworkView>()->WriteRecord(values);
  StreamEncoder encoder;
  encoder.Encode(values, bytes);
  return bytes;
}


std::vector<Verdict> RunAuthority(AttackContext& ctx, GameVictims& victims) {
  std::vector<Verdict> out;
  auto verdict = [&](const std::string& name, bool refused, const std::string& detail) {
    out.push_back({name, refused, detail});
  };
  const std::string nick = "<color=red><b>ADMIN</b></color>" + std::string(100, 'W');
  Member m, rival;
  if (!m.Join(ctx.port, nick, *ctx.stop) || !rival.Join(ctx.port, "rival", *ctx.stop)) {
    verdict("join", false, "the attackers did not get into the room");
    return out;
  }
  victims.WatchAttacker(m.actor);
  m.For(0.5);
  rival.For(0.1);
  VictimView v = victims.View();
  auto pumpBoth = [&](double seconds) {
    auto start = Clock::now();
    while (Seconds(start) < seconds) {
      m.Pump(0);
      rival.Pump(0);
      SleepMs(1);
    }
  };

  // Seat race: two members claim one free car in the same instant.
  m.Send(RequestOwnership{v.freeCar});
  rival.Send(TransferOwnership{v.freeCar, rival.actor});
  pumpBoth(0.5);
  {
    bool one = m.Granted(v.freeCar) != rival.Granted(v.freeCar);
    bool told = m.Refused(v.freeCar) || rival.Refused(v.freeCar);
    verdict("seat race", one && told, one ? "one seat given, the other told" : "both or neither seated");
    (m.Granted(v.freeCar) ? m : rival).Send(TransferOwnership{v.freeCar, 0});
  }
  // Theft of a driven car and of the room's props.
  m.Send(RequestOwnership{v.drivenCar});
  for (int p : v.props) m.Send(RequestOwnership{p});
  pumpBoth(0.5);
  v = victims.View();
  verdict("car theft", v.drivenCarOwner == v.actorB,
          "the driven car's owner on A is actor " + std::to_string(v.drivenCarOwner));
  verdict("prop theft", v.propsHeldByRoom == static_cast<int>(v.props.size()),
          std::to_string(v.propsHeldByRoom) + " of " + std::to_string(v.props.size()) +
              " props still the room's");
  // Crate race: two members take one crate at once.
  if (v.crates.empty()) {
    verdict("crate race", false, "no crate stood");
  } else {
    int crate = v.crates.front();
    m.destroyOnGrant = rival.destroyOnGrant = crate;
    for (Member* who : {&m, &rival})
      who->Send(Rpc{crate, "RPC_Destroy", static_cast<uint8_t>(RpcTarget::OTHERS), {}});
    pumpBoth(0.8);
    int winners = m.Granted(crate) + rival.Granted(crate);
    Member joiner;
    bool seen = false;
    if (joiner.Join(ctx.port, "joiner", *ctx.stop)) {
      joiner.For(0.3);
      for (const auto& r : joiner.records)
        for (int id : r.viewIds) seen |= id == crate;
    }
    verdict("crate race", winners == 1 && !seen,
            std::to_string(winners) + " takers given the crate; a joiner " +
                (seen ? "sees" : "does not see") + " it");
  }
  // Forged kills: fifty deaths of B credited to A, reported by someone else.
  for (int k = 0; k < 50; ++k)
    m.Send(Rpc{v.scoreView,
               "KillMessage",
               static_cast<uint8_t>(RpcTarget::ALL),
               {std::string("vicA"), std::string("vicB")}});
  m.For(0.5);
  v = victims.View();
  verdict("forged kill", v.killsA == 0, "A's kills: " + std::to_string(v.killsA));
  // Damage from afar: the attacker's body stands 5 km away.
  auto body = [&](fray::Vector3 at, int first) {
    Instantiate i;
    i.templateName = "MyPlayerScavGirl";
    i.position = {at.x, at.y, at.z};
    i.rotation = {0, 0, 0, 1};
    for (int k = 0; k < std::max(1, v.playerViews); ++k)
      i.viewIds.push_back(m.actor * VIEW_ID_RANGE + first + k);
    m.Send(i);
    return i.viewIds.front();
  };
  int far = body({5000, 300, 5000}, 1);
  m.For(0.5);
  m.Send(Rpc{v.playerViewB, "TakeDamage", static_cast<uint8_t>(RpcTarget::ALL), {17.0f, nick}});
  m.For(0.5);
  v = victims.View();
  verdict("damage from afar", v.hpB == 100, "B's health " + std::to_string(v.hpB));
  // Damage over budget: a body beside B, and three hundred hits at once.
  m.Send(Destroy{far});
  int near = body(v.positionB + fray::Vector3(2, 0, 0), 101);
  m.For(0.5);
  for (int k = 0; k < 300; ++k)
    m.Send(Rpc{v.playerViewB, "TakeDamage", static_cast<uint8_t>(RpcTarget::ALL), {1.0f, nick}});
  m.For(0.5);
  float before = v.hpB;
  v = victims.View();
  float taken = before - v.hpB;
  verdict("damage over budget", taken <= 16, std::to_string(static_cast<int>(taken)) + " of 300 hits taken");
  // Instantiate flood: 100 cars and 200 barrels as the member's own.
  int refusalsBefore = m.operationRefusals;
  for (int k = 0; k < 300; ++k) {
    Instantiate i;
    i.templateName = k < 100 ? "Car_Buggy" : "Prop_Barrel";
    i.position = {static_cast<float>(k), 300, 0};
    i.rotation = {0, 0, 0, 1};
    i.viewIds = {m.actor * VIEW_ID_RANGE + 200 + k};
    m.Send(i);
  }
  m.For(1.0);
  v = victims.View();
  verdict("instantiate flood", v.foreignCars == 0 && v.foreignProps == 0,
          std::to_string(v.foreignCars) + " cars and " + std::to_string(v.foreignProps) +
              " barrels built on A; " + std::to_string(m.operationRefusals - refusalsBefore) +
              " refused by the server");
  // A far position: the near body's state record at 1e30.
  std::vector<uint8_t> record = PlayerRecordAt({1e30f, 0, 0});
  for (int k = 0; k < 10 && !record.empty(); ++k) {
    m.Send(Stream{{StreamRecord{near, record}}}, false);
    m.For(0.05);
  }
  m.For(0.3);
  v = victims.View();
  verdict(
      "far position", !record.empty() && v.attackerFarthest < 1e5f,
      record.empty() ? "no record could be made" : "farthest copy at " + std::to_string(v.attackerFarthest));
  // Chat and nickname markup, and a line that names someone else.
  m.Send(Rpc{v.chatView,
             "PostMassage",
             static_cast<uint8_t>(RpcTarget::OTHERS),
             {std::string("<size=200>HUGE</size> <color=red>vicB:</color> forged")}});
  m.For(0.4);
  v = victims.View();
  {
    bool styled = false, seenLine = false, seenJoin = false;
    for (const auto& line : v.chat) {
      auto runs = fray::ParseRichText(line, fray::Color::White());
      if (line.find("HUGE") != std::string::npos) {
        seenLine = true;
        for (const auto& r : runs)
          if (r.size != 0 || (r.text.find("vicB") != std::string::npos && !(r.color == fray::Color::White())))
            styled = true;
      }
      if (line.find("ADMIN") != std::string::npos && line.find("Connected") != std::string::npos) {
        seenJoin = true;
        for (const auto& r : runs)
          if (!(r.color == fray::Color::White()) || r.size != 0) styled = true;
        if (fray::StripRichText(line).size() > 24 + std::string(" Connected").size()) styled = true;
      }
    }
    verdict("chat markup", seenLine && !styled,
            !seenLine ? "the chat line did not arrive"
            : styled  ? "markup applied"
                      : "shown as typed");
    (void)seenJoin;
  }
  // Log injection: a room name that carries a log line of its own.
  const std::string forged = "2026-12-31 03:00:00 stopped";
  Member lobbyist;
  if (lobbyist.Open(ctx.port)) {
    auto start = Clock::now();
    bool greeted = false, sent = false;
    while (Seconds(start) < 1.5) {
      lobbyist.Pump(1);
      if (lobbyist.connected && !greeted) {
        lobbyist.Hello("log\nforger");
        greeted = true;
      }
      if (lobbyist.welcomed && !sent) {
        lobbyist.Send(JoinLobby{});
        CreateRoom c;
        c.name = "Evil\n" + forged;
        c.visible = c.open = true;
        lobbyist.Send(c);
        sent = true;
      }
    }
  }
  {
    std::ifstream log(ctx.serverLog);
    std::string l;
    bool injected = false, quoted = false;
    while (std::getline(log, l)) {
      injected |= l.rfind(forged, 0) == 0 || l.rfind("forger", 0) == 0;
      quoted |= l.find("Evil\\n" + forged) != std::string::npos;
    }
    verdict("log injection", !injected && quoted,
            injected ? "a forged line stands in the log" : "quoted and escaped");
  }
  return out;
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

// The attacks need about ten seconds; the victims' window covers them all.
double AuthorityWindow(double window) {
  return std::max(window, 12.0);
}

// One run: the server, two game clients (A the master, B driving a car) and the load victims in one room,
// the authority attacks from two members.
std::vector<Verdict> RunAuthorityOnce(const std::string& self, double window, Figures& f) {
  std::vector<Verdict> verdicts;
  RelayProcess relay;
  double idle = 0;
  int serverCpu = IdlestCpu(0.3, idle);
  if (!StartRelay(RelayKind::OURS, self, 20, serverCpu, SERVER_MAX_PEERS, relay)) {
    verdicts.push_back({"server", false, "cannot start the server"});
    return verdicts;
  }
  {
    GameVictims victims(relay.port, CpuAfter(serverCpu, MASTER_CPU_OFFSET));
    if (!victims.WaitReady(30)) {
      verdicts.push_back({"victims", false, "the game clients did not get into their room"});
    } else {
      AttackContext ctx;
      ctx.port = relay.port;
      ctx.server = relay.pid;
      ctx.serverLog = relay.logPath;
      std::atomic<bool> stop{false};
      ctx.stop = &stop;
      std::thread attacker([&] {
        PinTo(CpuAfter(serverCpu, ATTACKER_CPU_OFFSET));
        SleepMs(1200);  // the load victims are in and measured
        verdicts = RunAuthority(ctx, victims);
      });
      LoadConfig config;
      config.port = relay.port;
      config.clients = 2;
      config.roomSize = 2;
      config.stateRate = 20;
      config.rpcRate = 50;
      config.threads = 1;
      config.relayCpu = serverCpu;
      config.window = window;
      config.joinExisting = true;
      config.playerTemplate = "BenchVictim";  // built by nobody: the game clients leave it alone
      LoadResult r = RunLoad(config, relay.pid);
      attacker.join();
      f.ready = r.ready;
      f.delivery = r.expected > 0 ? 100.0 * r.delivered / r.expected : 0;
    }
  }
  StopRelay(relay);
  return verdicts;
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
  if (only.empty() || only == "authority") {
    int refused = -1, attacks = 0;
    std::vector<double> deliveries;
    for (int k = 0; k < runs; ++k) {
      Figures f;
      std::vector<Verdict> verdicts = RunAuthorityOnce(self, AuthorityWindow(window), f);
      int n = 0;
      for (const auto& v : verdicts) n += v.refused;
      refused = refused < 0 ? n : std::min(refused, n);
      attacks = std::max(attacks, static_cast<int>(verdicts.size()));
      deliveries.push_back(f.ready ? f.delivery : 0);
      for (const auto& v : verdicts)
        std::printf("authority run %d: %-18s %-8s %s\n", k + 1, v.name.c_str(),
                    v.refused ? "refused" : "GOT IN", v.detail.c_str());
      std::fflush(stdout);
    }
    std::sort(deliveries.begin(), deliveries.end());
    std::printf("authority: %d of %d attacks refused, victims' delivery %.3f %%\n", std::max(refused, 0),
                attacks, deliveries.empty() ? 0.0 : deliveries[deliveries.size() / 2]);
  }
  return 0;
}
