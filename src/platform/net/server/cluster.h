#pragma once
// The cluster directory: which rooms exist on which server, shared by every server of a cluster through
// Redis. The relay thread only hands requests over and picks answers up; the store is reached on a thread of
// its own, so a slow or absent Redis never holds the relay loop.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/protocol.h"
#include "platform/net/server/metrics.h"

namespace fray::net {

/// One room as the cluster sees it. lobby is the application id and game version joined by a newline.
struct ClusterRoom {
  std::string lobby;
  RoomEntry entry;
  bool visible = true;
  std::string address;  // HOST:PORT of the server that holds it
};

/// The other servers' rooms: per lobby, in name order.
using RemoteRooms = std::map<std::string, std::vector<ClusterRoom>>;

struct ClaimResult {
  uint64_t ticket = 0;
  bool ok = false;
  bool unavailable = false;  // the store could not be asked: not a name clash
};

struct ClusterStatus {
  bool connected = false;
  uint64_t errors = 0;
  Histogram roundTrips;  // seconds from a command's send to its answer (a pipelined batch counts once)
  size_t ownedRooms = 0;
  size_t remoteRooms = 0;
};

struct ClusterSettings {
  std::string host = "127.0.0.1";
  uint16_t port = 6379;
  std::string password;       // from the environment; never logged
  std::string publicAddress;  // HOST:PORT clients are sent to for this server's rooms
  double ttl = 3.0;           // seconds a published room lives without renewal
  double readInterval = 0.5;  // seconds between two reads of the others' rooms
  double connectTimeout = 0.3;
  double commandTimeout = 0.5;
  double retryInterval = 0.5;
};

/// What the room server needs of a directory; the Redis one below, or a stand-in in tests.
class Cluster {
 public:
  virtual ~Cluster() = default;
  /// Whether the store answered lately; new rooms need it.
  virtual bool Available() const = 0;
  /// Asks for the room's name across the cluster; the answer comes back through TakeClaims.
  virtual void Claim(uint64_t ticket, const ClusterRoom& room) = 0;
  /// Gives a name back (the room closed, or its creator left before the claim came back).
  virtual void Release(const std::string& lobby, const std::string& name) = 0;
  /// This server's rooms now; published (and renewed) for the names this server holds.
  virtual void Publish(std::vector<ClusterRoom> rooms) = 0;
  /// The claims answered since the last call.
  virtual void TakeClaims(std::vector<ClaimResult>& out) = 0;
  /// Counts up each time the others' rooms change.
  virtual uint64_t RemoteGeneration() const = 0;
  virtual std::shared_ptr<const RemoteRooms> Remote() const = 0;
  virtual ClusterStatus Status() const = 0;
};

using LogFunction = std::function<void(const std::string&)>;

/// The directory on Redis (hiredis), with a thread of its own started by Start.
class RedisCluster : public Cluster {
 public:
  RedisCluster(ClusterSettings settings, LogFunction log);
  ~RedisCluster() override;
  RedisCluster(const RedisCluster&) = delete;
  RedisCluster& operator=(const RedisCluster&) = delete;

  /// Sets the address clients are sent to, if not set yet (the bound port is known only after listening).
  void SetDefaultAddress(const std::string& address);
  void Start();
  /// Stops the thread and takes this server's rooms out of the directory.
  void Stop();

  bool Available() const override { return connected_; }
  void Claim(uint64_t ticket, const ClusterRoom& room) override;
  void Release(const std::string& lobby, const std::string& name) override;
  void Publish(std::vector<ClusterRoom> rooms) override;
  void TakeClaims(std::vector<ClaimResult>& out) override;
  uint64_t RemoteGeneration() const override { return generation_; }
  std::shared_ptr<const RemoteRooms> Remote() const override;
  ClusterStatus Status() const override;
  const std::string& ServerId() const { return serverId_; }

  struct Impl;

 private:
  void Run();

  ClusterSettings settings_;
  LogFunction log_;
  std::string serverId_;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  std::atomic<uint64_t> generation_{0};
  std::atomic<uint64_t> errors_{0};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  // Under mutex_: requests from the relay thread and answers to it.
  struct Request {
    enum Kind { CLAIM, RELEASE } kind;
    uint64_t ticket = 0;
    ClusterRoom room;
    std::string name;
  };
  std::vector<Request> requests_;
  std::unique_ptr<std::vector<ClusterRoom>> snapshot_;
  std::vector<ClaimResult> answers_;
  std::shared_ptr<const RemoteRooms> remote_;
  size_t owned_ = 0;
  Histogram roundTrips_;
};

}  // namespace fray::net
