#pragma once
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
  /// Creates a room object (the master client's side of a spawn request).
  void SpawnObjectMaster(const std::string& name, Vector3 position);
  Sequence SpawnObjectTimer();
  Sequence SpawnPickUpWeapons();
  Sequence SpawnPickUpWeaponsEveryMinute();

  /// Losing the connection ends the match.
  void OnDisconnectedFromService(net::DisconnectCause cause, const std::string& reason) override;

  /// "MyPlayer" followed by the stored character.
  std::string PlayerTemplateName() const;

 private:
  void SpawnAtRandomPoint();
  void SpawnCrateAt(Entity& point);
};

}  // namespace fray
