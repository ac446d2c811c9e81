#pragma once
// One room server and N client worlds in one process over the in-process transport, stepped together
// with fixed frames. Each client has its own world: preferences, log, random source and scripted input.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/inproc_transport.h"
#include "platform/net/network_client.h"
#include "platform/net/server/room_server.h"

namespace fray::test {

struct ClusterOptions {
  int clients = 2;
  std::string contentDir;  // content folder of every client world
  net::ServerSettings server{.appIds = {"fraybox"}, .flushInterval = 0};
  net::LinkConditions link;  // every client's link; change one with SetLink
  float frame = 1.0f / 50;   // seconds per frame
  uint64_t seed = 1;
  std::string gameVersion = "1.0";
};

class Cluster {
 public:
  explicit Cluster(ClusterOptions options);
  ~Cluster();

  /// Runs frames of every client world and server steps for `seconds` of simulated time, in whole frames
  /// (a part frame counts as one).
  void Step(double seconds);
  /// Steps frame by frame until `done` holds or `limit` seconds pass; false on time-out.
  bool StepUntil(const std::function<bool()>& done, double limit = 5);

  World& Client(int i) { return *clients_[i].world; }
  net::NetworkClient& Net(int i) { return clients_[i].world->System<net::NetworkClient>(); }
  /// Client i's input, for scripted axes and buttons (`Input(1).SetAxis("Horizontal", 1)`).
  Input& InputOf(int i) { return clients_[i].world->System<Input>(); }
  int Size() const { return static_cast<int>(clients_.size()); }
  /// Connects client i (all clients are connected at construction; use after a disconnect).
  void Connect(int i);
  /// Changes one client's link conditions (its server peer id is i + 1 for the first connection).
  void SetLink(int i, net::LinkConditions link);
  /// Scripted input: called for each client at the start of each of its frames.
  std::function<void(int client, World& world)> script;

  net::RoomServer& Server() { return *server_; }
  net::InProcessNetwork& Network() { return network_; }
  const std::vector<std::string>& ServerLog() const { return serverLog_; }
  bool ServerLogHas(const std::string& part) const;
  /// Simulated seconds: the frames run so far times the frame time.
  double Now() const { return static_cast<double>(frames_) * options_.frame; }

 private:
  int64_t FramesIn(double seconds) const;
  void StepFrame();
  struct ClientSlot {
    std::unique_ptr<World> world;
    net::PeerId peer = 0;
  };
  ClusterOptions options_;
  net::InProcessNetwork network_;
  std::vector<std::string> serverLog_;
  std::unique_ptr<net::RoomServer> server_;
  std::vector<ClientSlot> clients_;
  net::PeerId nextPeer_ = 1;
  // Counted in frames, never summed in seconds, so spans do not drift.
  int64_t frames_ = 0;
};

}  // namespace fray::test
