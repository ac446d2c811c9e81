// bench_lossy: what a bad link does to what a player sees. A real fraybox-server, a 12-player room where
// every player is the game's own client streaming the game's player template; one of them (the lossy
// observer) reaches the server through a UDP relay of this bench's own that drops, delays and cuts
// datagrams, another (the direct observer) straight. At every frame the lossy observer's copy of each other
// player is compared with the direct observer's copy at the same moment.
//
//   bench_lossy [--port P] [--relay-port Q] [--seconds S]
//
// Prints `lossy: LINK p99 error X m, max Y m, refused Z records` for each link, then the worst p99.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/game_components.h"
#include "load.h"
#include "player_path.h"
#include "platform/core/component_registry.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/net/network_client.h"
#include "platform/net/network_view.h"
#include "platform/physics/rigidbody.h"
#include "platform/platform_components.h"

using namespace fray;
using namespace fray::bench;

namespace {

constexpr const char* PLAYER_TEMPLATE = "MyPlayerScavGirl";
constexpr const char* ROOM = "Lossy";
constexpr int PLAYERS = 12;
constexpr int LOSSY = PLAYERS - 2, DIRECT = PLAYERS - 1;  // the two observers (they play too)
constexpr float FRAME = 1.0f / 60;

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}


// A UDP relay between one client and the server that loses, delays and cuts datagrams both ways, each
// decision from a seeded random source.
class LossyRelay {
 public:
  struct Link {
    double loss = 0;
    double delay = 0;   // one way, seconds
    double jitter = 0;  // plus or minus, seconds
  };

  bool Start(uint16_t listenPort, uint16_t serverPort, std::string& error) {
    client_ = socket(AF_INET, SOCK_DGRAM, 0);
    server_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(listenPort);
    if (bind(client_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      error = "cannot bind the relay to UDP port " + std::to_string(listenPort);
      return false;
    }
    socklen_t len = sizeof a;
    getsockname(client_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    serverAddress_.sin_family = AF_INET;
    serverAddress_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    serverAddress_.sin_port = htons(serverPort);
    if (connect(server_, reinterpret_cast<sockaddr*>(&serverAddress_), sizeof serverAddress_) != 0) {
      error = "cannot reach the server's UDP port " + std::to_string(serverPort);
      return false;
    }
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  ~LossyRelay() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    if (client_ >= 0) close(client_);
    if (server_ >= 0) close(server_);
  }

  uint16_t Port() const { return port_; }

  void Set(Link link) {
    std::lock_guard lock(mutex_);
    link_ = link;
  }

  // Nothing gets through either way for `seconds` from now.
  void CutFor(double seconds) {
    std::lock_guard lock(mutex_);
    cutUntil_ = Seconds() + seconds;
  }

 private:
  struct Datagram {
    bool toServer;
    std::vector<uint8_t> bytes;
  };

  void Take(int fd, bool toServer) {
    uint8_t buffer[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return;
    double now = Seconds();
    std::lock_guard lock(mutex_);
    if (toServer) {
      clientAddress_ = from;
      haveClient_ = true;
    }
    if (now < cutUntil_) return;
    std::uniform_real_distribution<double> unit(0, 1);
    if (unit(random_) < link_.loss) return;
    double due = now + link_.delay + (2 * unit(random_) - 1) * link_.jitter;
    queue_.emplace(due, Datagram{toServer, std::vector<uint8_t>(buffer, buffer + n)});
  }

  void Run() {
    while (running_) {
      pollfd fds[2] = {{client_, POLLIN, 0}, {server_, POLLIN, 0}};
      poll(fds, 2, 1);
      if (fds[0].revents & POLLIN) Take(client_, true);
      if (fds[1].revents & POLLIN) Take(server_, false);
      double now = Seconds();
      std::lock_guard lock(mutex_);
      while (!queue_.empty() && queue_.begin()->first <= now) {
        Datagram& d = queue_.begin()->second;
        if (now >= cutUntil_) {
          if (d.toServer)
            send(server_, d.bytes.data(), d.bytes.size(), 0);
          else if (haveClient_)
            sendto(client_, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&clientAddress_),
                   sizeof clientAddress_);
        }
        queue_.erase(queue_.begin());
      }
    }
  }

  int client_ = -1, server_ = -1;
  uint16_t port_ = 0;
  sockaddr_in serverAddress_{}, clientAddress_{};
  bool haveClient_ = false;
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::mutex mutex_;
  Link link_;
  double cutUntil_ = 0;
  std::mt19937_64 random_{24};
  std::multimap<double, Datagram> queue_;
};

struct Player {
  int index = 0;
  uint64_t refused = 0;  // state records from others that did not decode here, as its log tells
  std::unique_ptr<World> world;
  Ref<Entity> entity;
  net::ConnectionSettings server;
  double nextTry = 0;
  int reconnects = 0;
};

// Connects, enters the room and puts the player's character in, again after a lost connection.
void Drive(Player& p, bool roomMade, double now) {
  World& w = *p.world;
  auto& client = w.System<net::NetworkClient>();
  if (!client.HasConnection()) {
    if (now < p.nextTry) return;
    p.nextTry = now + 1;
    if (p.reconnects++ > 0) w.GetLog().Write("bench: reconnecting");
    client.Connect(p.server, "bench-lossy");
    return;
  }
  if (client.InLobby() && !client.InRoom() && !client.OnTheWayIntoRoom() && now >= p.nextTry) {
    p.nextTry = now + 0.5;
    if (p.index == 0 && !roomMade) {
      client.CreateRoom(ROOM, net::RoomOptions{});
    } else if (roomMade) {
      client.JoinRoom(ROOM);
    }
  }
  if (client.InRoom() && !p.entity) {
    p.entity = client.Instantiate(PLAYER_TEMPLATE, PathPosition(p.index, w.Time()), Quaternion{});
    if (Entity* e = p.entity.Get())
      if (auto* body = e->GetComponent<Rigidbody>()) body->SetKinematic(true);  // the bench moves it
  }
}

// Each other player's character as one world shows it, by the actor that owns it.
std::map<int, Vector3> Copies(World& w) {
  std::map<int, Vector3> out;
  for (Entity* e : w.FindAllWithTag("Player"))
    if (auto* v = e->GetComponent<net::NetworkView>(); v && !v->IsMine()) out[v->Owner()] = e->Position();
  return out;
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  int serverPort = 0, relayPort = 0;
  double seconds = 20;
  for (int i = 1; i + 1 < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port") serverPort = std::stoi(argv[++i]);
    if (a == "--relay-port") relayPort = std::stoi(argv[++i]);
    if (a == "--seconds") seconds = std::stod(argv[++i]);
  }
  RegisterPlatformComponents();
  RegisterGameComponents();

  RelayProcess server;
  std::vector<std::string> extra;
  if (serverPort) extra = {"--port", std::to_string(serverPort)};
  if (!StartRelay(RelayKind::OURS, argv[0], 20, -1, 64, extra, server)) {
    std::printf("cannot start fraybox-server\n");
    return 1;
  }
  LossyRelay relay;
  std::string error;
  if (!relay.Start(static_cast<uint16_t>(relayPort), server.port, error)) {
    std::printf("%s\n", error.c_str());
    StopRelay(server);
    return 1;
  }

  std::vector<Player> players(PLAYERS);
  for (int i = 0; i < PLAYERS; ++i) {
    Player& p = players[i];
    p.index = i;
    WorldSettings s;
    s.name = "player" + std::to_string(i);
    s.contentDir = FRAY_CONTENT_DIR;
    s.seed = static_cast<uint64_t>(i + 1);
    p.world = std::make_unique<World>(s);
    p.server.port = i == LOSSY ? relay.Port() : server.port;
    World::Scope scope(*p.world);
    p.world->System<net::NetworkClient>().SetNickname("P" + std::to_string(i));
    // Counted from the log, whether it tells of each record or of a second's worth.
    uint64_t* refused = &p.refused;
    p.world->GetLog().SetListener([refused](const std::string& line) {
      if (line.find("state record for view ") != std::string::npos &&
          line.find(" dropped: ") != std::string::npos)
        ++*refused;
      if (auto at = line.find("net: dropped ");
          at != std::string::npos && line.find("did not decode") != std::string::npos)
        *refused += std::strtoull(line.c_str() + at + 13, nullptr, 10);
    });
  }

  // The frame loop: every world one frame, in step with the clock; the bench moves each own character.
  auto frame = [&] {
    double now = Seconds();
    bool roomMade = players[0].world->System<net::NetworkClient>().InRoom();
    for (Player& p : players) {
      World& w = *p.world;
      World::Scope scope(w);
      Drive(p, roomMade, now);
      if (Entity* e = p.entity.Get()) {
        float t = w.Time() + FRAME;
        Vector3 at = PathPosition(p.index, t), ahead = PathPosition(p.index, t + 0.05f);
        Vector3 step = ahead - at;
        float yaw = step.Magnitude() > 1e-4f ? std::atan2(step.x, step.z) : 0.0f;
        e->SetPosition(at);
        e->SetRotation(Quaternion::Euler(0, yaw * 57.2957795f, 0));
      }
      w.Frame(FRAME);
    }
  };
  double next = Seconds();
  auto runFor = [&](double span, const std::function<void()>& each) {
    double end = Seconds() + span;
    while (Seconds() < end) {
      frame();
      if (each) each();
      next += FRAME;
      double wait = next - Seconds();
      if (wait > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
      else
        next = Seconds();  // behind: do not try to catch up in a burst
    }
  };
  auto everyoneSeesEveryone = [&] {
    for (Player& p : players)
      if (!p.entity || Copies(*p.world).size() < PLAYERS - 1) return false;
    return true;
  };
  runFor(0, {});
  for (double waited = 0; !everyoneSeesEveryone(); waited += 0.5) {
    if (waited > 30) {
      std::printf("the players did not all get into the room\n");
      StopRelay(server);
      return 1;
    }
    runFor(0.5, {});
  }

  auto refused = [&] {
    uint64_t n = 0;
    for (Player& p : players) n += p.refused;
    return n;
  };
  struct Setting {
    const char* name;
    LossyRelay::Link link;
    double outage = 0;
  };
  const Setting settings[] = {
      {"0 %", {}},
      {"5 % 80 +- 20 ms", {.loss = 0.05, .delay = 0.08, .jitter = 0.02}},
      {"20 %", {.loss = 0.2}},
      {"10 s outage", {}, 10},
  };
  double worst = 0;
  for (const Setting& s : settings) {
    relay.Set(s.link);
    runFor(3, {});  // the link settles
    uint64_t refusedBefore = refused();
    std::vector<double> errors;
    auto sample = [&] {
      auto lossy = Copies(*players[LOSSY].world), direct = Copies(*players[DIRECT].world);
      // By owner's actor; the observers' actors are the same on both, as are the others'.
      for (auto& [actor, at] : direct) {
        auto it = lossy.find(actor);
        if (it != lossy.end()) errors.push_back((it->second - at).Magnitude());
      }
    };
    if (s.outage > 0) {
      runFor(seconds / 4, sample);
      relay.CutFor(s.outage);
      runFor(s.outage, {});
      // Catch-up: the lossy observer finds its connection gone, comes back and meets everyone again.
      double back = Seconds();
      while (!everyoneSeesEveryone() && Seconds() - back < 30) runFor(0.1, {});
      std::printf("lossy: after the outage the observer was back with everyone in %.1f s\n",
                  Seconds() - back);
      runFor(2, {});
      runFor(seconds / 2, sample);
    } else {
      runFor(seconds, sample);
    }
    double p99 = Quantile(errors, 0.99), max = Quantile(errors, 1.0);
    worst = std::max(worst, p99);
    std::printf("lossy: %s p99 error %.3f m, max %.3f m, refused %llu records\n", s.name, p99, max,
                static_cast<unsigned long long>(refused() - refusedBefore));
    std::fflush(stdout);
  }
  std::printf("lossy worst p99 error: %.3f m\n", worst);
  for (Player& p : players) {
    World::Scope scope(*p.world);
    p.world->System<net::NetworkClient>().Disconnect();
  }
  runFor(0.2, {});
  StopRelay(server);
  return 0;
}
