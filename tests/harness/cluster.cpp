#include "harness/cluster.h"

#include <algorithm>
#include <cmath>

#include "frontend/service_connection.h"

namespace fray::test {

Cluster::Cluster(ClusterOptions options) : options_(std::move(options)), network_(options_.seed) {
  if (options_.server.appIds.empty()) options_.server.appIds = {"fraybox"};
  server_ = std::make_unique<net::RoomServer>(
      network_.Server(), options_.server, [this](const std::string& line) { serverLog_.push_back(line); });
  for (int i = 0; i < options_.clients; ++i) {
    WorldSettings s;
    s.name = "client" + std::to_string(i);
    s.contentDir = options_.contentDir;
    s.seed = options_.seed * 1000 + static_cast<uint64_t>(i);
    ClientSlot slot;
    slot.world = std::make_unique<World>(s);
    slot.world->State<ServiceConnection>().connect = [this, i](std::string&) {
      Connect(i);
      return true;
    };
    clients_.push_back(std::move(slot));
    Connect(i);
  }
}

void Cluster::KillServer(double timeoutSeconds) {
  server_.reset();
  for (auto& slot : clients_) network_.Sever(slot.peer, timeoutSeconds);
}

void Cluster::StartServer() {
  server_ = std::make_unique<net::RoomServer>(
      network_.Server(), options_.server, [this](const std::string& line) { serverLog_.push_back(line); });
}

Cluster::~Cluster() {
  // Worlds hold transport ends of the network; they go first.
  clients_.clear();
}

void Cluster::Connect(int i) {
  ClientSlot& slot = clients_[i];
  World::Scope scope(*slot.world);
  // A reconnect takes a new id, so SetLink then acts on the newest link.
  slot.peer = nextPeer_++;
  net::ConnectionSettings settings;
  slot.world->System<net::NetworkClient>().ConnectWith(network_.Connect(options_.link), settings,
                                                       options_.gameVersion);
}

void Cluster::SetLink(int i, net::LinkConditions link) {
  network_.SetConditions(clients_[i].peer, link);
}

// At 50 frames a second 0.5 s gives 25 frames and 0.05 s gives 3; a negative span gives none.
int64_t Cluster::FramesIn(double seconds) const {
  // A span that is a whole number of frames, give or take rounding, is that number; any more starts one more.
  return std::max<int64_t>(0, static_cast<int64_t>(std::ceil(seconds / options_.frame - 1e-3)));
}

void Cluster::StepFrame() {
  for (int i = 0; i < Size(); ++i) {
    World& w = *clients_[i].world;
    World::Scope scope(w);
    if (script) script(i, w);
    w.Frame(options_.frame);
  }
  ++frames_;
  if (server_) server_->Step(Now());
}

void Cluster::Step(double seconds) {
  for (int64_t n = FramesIn(seconds); n > 0; --n) StepFrame();
}

// A condition that already holds costs no frame, and it is tested once more after the last one.
bool Cluster::StepUntil(const std::function<bool()>& done, double limit) {
  for (int64_t n = FramesIn(limit); n > 0; --n) {
    if (done()) return true;
    StepFrame();
  }
  return done();
}

bool Cluster::ServerLogHas(const std::string& part) const {
  for (const auto& l : serverLog_)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace fray::test
