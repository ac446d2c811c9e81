#include "harness/cluster.h"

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
    clients_.push_back(std::move(slot));
    Connect(i);
  }
}

Cluster::~Cluster() {
  // Worlds hold transport ends of the network; they go first.
  clients_.clear();
}

void Cluster::Connect(int i) {
  ClientSlot& slot = clients_[i];
  World::Scope scope(*slot.world);
  slot.peer = nextPeer_++;
  net::ConnectionSettings settings;
  slot.world->System<net::NetworkClient>().ConnectWith(network_.Connect(options_.link), settings,
                                                       options_.gameVersion);
}

void Cluster::SetLink(int i, net::LinkConditions link) {
  network_.SetConditions(clients_[i].peer, link);
}

void Cluster::Step(double seconds) {
  for (double end = now_ + seconds - 1e-9; now_ < end; now_ += options_.frame) {
    for (int i = 0; i < Size(); ++i) {
      World& w = *clients_[i].world;
      World::Scope scope(w);
      if (script) script(i, w);
      w.Frame(options_.frame);
    }
    server_->Step(now_ + options_.frame);
  }
}

bool Cluster::StepUntil(const std::function<bool()>& done, double limit) {
  for (double end = now_ + limit; now_ < end;) {
    if (done()) return true;
    Step(options_.frame);
  }
  return done();
}

bool Cluster::ServerLogHas(const std::string& part) const {
  for (const auto& l : serverLog_)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace fray::test
