#pragma once
// The room server: lobbies, rooms, actors, properties, networked entities, ownership, RPC and stream relay.
// Written against the transport interface and stepped by the caller; it never reads a clock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/transport.h"

namespace fray::net {

class Cluster;
struct ServerCounters;

struct ServerSettings {
  std::vector<std::string> appIds;  // accepted application ids; empty accepts any
  size_t maxPeers = 1000;
  size_t maxReliableBytes = 16384;    // per packet from a client on the reliable channel
  size_t maxUnreliableBytes = 1200;   // per packet from a client on the unreliable channel
  double maxMessagesPerSecond = 200;  // per peer; bursts up to twice that pass
  double flushInterval = 0.02;        // most seconds a message waits for its batch; 0 sends at every step
  // Most seconds a state record or stream acknowledgement waits for its batch (never less than
  // flushInterval; a flushInterval of 0 sends them at every step too): one datagram of records per
  // recipient per send interval of the players.
  double streamFlushInterval = 0.05;
  double roomListInterval = 0.25;  // least seconds between two room list pushes of a lobby
  size_t maxRecordsPerRoom = 10000;
  // Live entities one member may have instantiated as its own (room objects count only for the room): a
  // player, a few effects; a flood of cars and barrels would slow every client of the room.
  size_t maxObjectsPerMember = 64;
  std::shared_ptr<Cluster> cluster = nullptr;  // the shared room directory; none for a standalone server
  std::string bindAddress = "";                // the UDP port's IPv4 address; empty for every interface
  int metricsPort = -1;  // the scrape page's TCP port; -1 for none (a summary line a minute)
  std::string metricsAddress = "127.0.0.1";
  // Limits against hostile peers; the defaults sit far above what the game needs.
  double maxBytesPerSecond = 1 << 20;  // per peer, charged before anything is decoded; bursts of twice pass
  size_t maxPropertyKeys = 512;        // in one player's properties, and in the room's
  size_t maxPropertyBytes = 32768;     // the same tables' size on the wire
  double helloTimeout = 5;             // seconds a connection may stay without its Hello
  size_t maxPeersPerAddress = 32;      // connections from one IP address at once; 0 for no cap
  std::vector<std::string> uncappedAddresses = {"127.0.0.1"};  // exempt from maxPeersPerAddress
  size_t maxLobbies = 256;  // application id and game version pairs at once
  // Bytes that may wait for one peer, queued or sent and not acknowledged; past it the peer is cut off (0: no
  // limit). A slow reader of a 12-player room has well under a kilobyte waiting (bench_send_queue); a join
  // replaying a full room's records or a cluster lobby's list of 10,000 rooms is a few hundred kilobytes.
  size_t maxSendQueueBytes = 4u << 20;
};

using LogSink = std::function<void(const std::string& line)>;

/// One lobby (an application id and game version pair) as the metrics show it.
struct LobbyFigures {
  std::string appId, gameVersion;
  size_t rooms = 0;
  size_t players = 0;  // greeted peers of the pair, in its lobby or in its rooms
};

/// The connection quality of the peers now, as the transport measures it.
struct PeerQuality {
  size_t measured = 0;                         // peers with figures
  double meanRoundTrip = 0, maxRoundTrip = 0;  // seconds
  double meanLoss = 0, maxLoss = 0;            // of packets, 0 to 1
};

class RoomServer {
 public:
  /// A server on a transport; log lines go to the sink (which may be empty).
  RoomServer(Transport& transport, ServerSettings settings, LogSink log);
  ~RoomServer();
  RoomServer(const RoomServer&) = delete;
  RoomServer& operator=(const RoomServer&) = delete;

  /// Takes in what arrived by `now` (seconds, any monotonic origin) and sends what is due.
  void Step(double now, double waitSeconds = 0);
  /// Whether a batched send is waiting, and then in how many seconds from `now` it is due (0 if already).
  bool NextDue(double now, double& seconds) const;
  /// Peers connected now.
  size_t PeerCount() const;
  /// Rooms open now, over all lobbies.
  size_t RoomCount() const;
  /// Lobbies (application id and game version pairs) held now.
  size_t LobbyCount() const;
  /// Every lobby held now, in key order.
  std::vector<LobbyFigures> Lobbies() const;
  /// Round trip and loss over the peers connected now.
  PeerQuality Quality() const;
  /// The settings in force.
  const ServerSettings& Settings() const;
  /// What the server counted since it started.
  const ServerCounters& Counters() const;

  struct State;

 private:
  std::unique_ptr<State> state;
};

}  // namespace fray::net
