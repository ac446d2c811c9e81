#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/net/network_client.h"
#include "platform/net/network_view.h"

namespace fray {

/// The local side of a match: first spawn and respawns, spawn-menu requests, the crate schedule.
class GameManager : public Component, public net::NetworkListener, public net::RpcReceiver {
 public:
  static GameManager* Instance();

  std::vector<Ref<Entity>> spawn_points;
  std::vector<Ref<Entity>> weaponpickup_spawn_points;
  Ref<Entity> player;
  Ref<Entity> scene_camera;
  int playerCarLimit = 1;
  int curCarAmount = 0;
  bool spawn_process = false;

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void Rpcs(net::RpcRegistry& rpc) override;
  /// Match start.
  void Start() override;

  Sequence SpawnPlayer(float respawnTime);
  void Respawn(float respawnTime);
  Sequence RespawnIE(float respawnTime);
  /// A spawn-menu entry: 2 units up and 4 in front of the player.
  void SpawnOjectGui(const std::string& name);
  /// Applies the spawn lock and the car and helicopter quota, then has the master client create it.
  void SpawnObject(const std::string& name, Vector3 position);
  /// Creates a room object (the master client's side of a spawn request). A request from another client is
  /// honoured only for a spawn-menu template, within that sender's quota and lock, at a bounded rate.
  void SpawnObjectMaster(const std::string& name, Vector3 position);
  Sequence SpawnObjectTimer();
  Sequence SpawnPickUpWeapons();
  Sequence SpawnPickUpWeaponsEveryMinute();

  /// Losing the connection ends the match; the main menu is told why and which room to rejoin.
  void OnDisconnectedFromService(net::DisconnectCause cause, const std::string& reason) override;
  /// Forgets what a leaving player asked for.
  void OnPlayerLeft(const net::NetworkPlayer& player) override;

  /// "MyPlayer" followed by the stored character.
  std::string PlayerTemplateName() const;
  /// The template names of the local HUD's spawn menu entries.
  std::vector<std::string> SpawnMenuTemplates() const;

 private:
  // What the master client keeps of another client's spawn requests: its own side of the quota and lock.
  struct SpawnRequester {
    int vehicles = 0;    // cars and helicopters honoured
    double tokens = -1;  // requests it may make now; refilled at one per spawn lock, a little burst allowed
    double refilledAt = 0;
    double lastLog = -1e9;
    std::string lastWhy;
    int droppedSinceLog = 0;
  };
  bool HonoursSpawnRequest(const std::string& name, int sender);
  void SpawnAtRandomPoint();
  void SpawnCrateAt(Entity& point);
  std::map<int, SpawnRequester> requesters_;
  // The room of this match, for a way back in after a lost connection (the client forgets it then).
  std::string roomName_;
  net::PropertyTable roomProps_;
};

}  // namespace fray
