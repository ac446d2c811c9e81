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
  /// Connects client i (all clients are connected at construction; use after a disconnect). It is also
  /// what the client's own way back in (its ServiceConnection) does.
  void Connect(int i);
  /// The server's peer id of client i's latest connection, for the network's faults (Sever, Outage).
  net::PeerId PeerOf(int i) const { return clients_[i].peer; }
  /// The server process dies: nothing answers any more, and every link is cut (each client notices after
  /// `timeoutSeconds`). Connections made meanwhile wait for StartServer.
  void KillServer(double timeoutSeconds);
  /// A fresh server (nothing of the old one's rooms) on the same address.
  void StartServer();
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
