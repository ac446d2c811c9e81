#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/net/network_client.h"
#include "platform/net/network_view.h"

namespace fray {

/// Room properties (ints) that cap the spawn menu's props and vehicles standing in the room at once, set when
/// the room is made; a room without them has no cap. The master client refuses requests over them and every
/// client refuses to build what goes over them.
inline constexpr const char* PROP_LIMIT_KEY = "PropLimit";
inline constexpr const char* VEHICLE_LIMIT_KEY = "VehicleLimit";
/// The room creation dialog's defaults, also a quick match's.
inline constexpr int DEFAULT_PROP_LIMIT = 400;
inline constexpr int DEFAULT_VEHICLE_LIMIT = 50;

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
  /// Seconds between the passes of the crate schedule: a minute. Read when a wait starts, so a change
  /// made before Start (a test's shorter minute) holds from the first pass.
  float crate_pass_seconds = 60;

  /// An earlier vehicle of the player this far from both the player and the new place, and empty, is
  /// removed to make room for a new one within the limit.
  static constexpr float VEHICLE_RECLAIM_DISTANCE = 40;
  /// A vehicle request the master has not answered with a vehicle within this time stops counting.
  static constexpr float PENDING_VEHICLE_SECONDS = 5;

  void Fields(FieldVisitor& v) override;
  /// Registers the instance and what this client builds of others' instantiations (MayBuild).
  void Awake() override;
  void OnDestroy() override;
  void Rpcs(net::RpcRegistry& rpc) override;
  /// Every how many of a remote view's records this client needs (StreamEvery): asked by the network client
  /// a few times a second.
  uint8_t StreamEveryOf(const net::NetworkView& view) const;
  /// The local player was just hit by `actor`: its player and the vehicle it drives come at the full rate
  /// for a while.
  void HitBy(int actor);
  /// Why another client's networked instantiation is not built here, or empty: a member instantiates only
  /// its player ("MyPlayer..." ) and its effects ("Explosion1"); room objects come from the master client.
  static std::string MayBuild(const net::InstantiateRecord& record);
  /// MayBuild, and within the room's limits for a spawn-menu object.
  std::string MayBuildHere(const net::InstantiateRecord& record) const;
  /// A spawn-menu object: a room object made on a spawn request, which carries its requester's actor.
  static bool IsSpawnMenuObject(const net::InstantiateRecord& record);
  /// Spawn-menu vehicles (`vehicles`) or props standing in this client's world now.
  int SpawnMenuObjects(bool vehicles) const;
  /// Why one more `name` from the spawn menu would go over the room's limit, or empty.
  std::string RoomLimitRefuses(const std::string& name) const;
  static constexpr std::string_view PLAYER_TEMPLATE_PREFIX = "MyPlayer";
  static constexpr std::string_view EXPLOSION_TEMPLATE = "Explosion1";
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
  /// A new master client takes over the crate schedule (the crates themselves are room objects).
  void OnMasterSwitched(const net::NetworkPlayer& player) override;

  /// "MyPlayer" followed by the stored character.
  std::string PlayerTemplateName() const;
  /// Where the players this client sees alive stand (all others in "Normal"), drivers included.
  std::vector<Vector3> LivingEnemyPositions() const;
  /// Where the other people of the room (players no bot plays) stand alive on foot; empty on a bot's client,
  /// which has nobody to meet.
  std::vector<Vector3> OtherPeoplePositions() const;
  /// The template names of the local HUD's spawn menu entries.
  std::vector<std::string> SpawnMenuTemplates() const;

  /// The actor number a vehicle was made for (its instantiation data), 0 when it names none.
  static int VehicleRequester(const Entity& vehicle);
  /// The cars and helicopters in the match now that were made for `actor`.
  std::vector<Entity*> VehiclesOf(int actor);
  /// A vehicle came into this client's world (its seat tells): it answers one of this client's requests
  /// when it was made for this client.
  void VehicleAppeared(const Entity& vehicle);

 private:
  std::map<int, float> hitAt_;  // per actor, when it last hit the local player
  // What the master client keeps of another client's spawn requests: its own side of the quota and lock.
  struct SpawnRequester {
    int vehicles = 0;    // cars and helicopters honoured
    double tokens = -1;  // requests it may make now; refilled at one per spawn lock, a little burst allowed
    double refilledAt = 0;
    double lastLog = -1e9;
    std::string lastWhy;
    int droppedSinceLog = 0;
  };
  bool HonoursSpawnRequest(const std::string& name, int sender, Vector3 position);
  /// The player entity of a network player as this client sees it, or nullptr (none, or in a vehicle).
  Entity* PlayerEntityOf(int actor) const;
  /// Whether this client may ask for one more car or helicopter now; `spare` gets the earlier vehicle that
  /// has to go to make room, if one does.
  bool VehicleQuotaAllows(Vector3 position, Entity** spare = nullptr);
  /// This client's vehicle requests whose vehicle has not shown up yet.
  int PendingVehicles();
  /// One of `vehicles` that nobody sits in, far from both its owner and the place of the new one.
  Entity* SpareVehicle(const std::vector<Entity*>& vehicles, Vector3 owner, Vector3 wanted) const;
  /// The spawn point farthest from the living enemies (ties at random), and the player made there.
  void SpawnAtSafestPoint();
  void SpawnCrateAt(Entity& point);
  std::map<int, SpawnRequester> requesters_;
  std::vector<float> pendingVehicles_;  // times of this client's vehicle requests not yet seen made
  // The room of this match, for a way back in after a lost connection (the client forgets it then).
  std::string roomName_;
  net::PropertyTable roomProps_;
};

}  // namespace fray
