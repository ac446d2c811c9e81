#include "match/game_manager.h"

#include "hud/chat_manager.h"
#include "hud/gui_manager.h"
#include "match/network_vocabulary.h"
#include "match/rpc.h"
#include "platform/core/world.h"
#include "platform/net/network_client.h"
#include "weapons/weapon_manager.h"
#include "world/pick_up_weapon_can_spawn.h"

namespace fray {

GameManager* GameManager::Instance() {
  return World::CurrentInstance<GameManager>();
}

void GameManager::Fields(FieldVisitor& v) {
  v("spawn_points", spawn_points);
  v("weaponpickup_spawn_points", weaponpickup_spawn_points);
  v("scene_camera", scene_camera);
  v("playerCarLimit", playerCarLimit);
}

void GameManager::Awake() {
  GetWorld().SetInstance(this);
}

void GameManager::Rpcs(net::RpcRegistry& rpc) {
  CatalogueRpc(rpc, "SpawnObjectMaster", &GameManager::SpawnObjectMaster);
}

std::string GameManager::PlayerTemplateName() const {
  return "MyPlayer" + GetWorld().GetPreferences().GetString("curCharacter", "ScavGirl");
}

void GameManager::Start() {
  auto& net = GetWorld().System<net::NetworkClient>();
  std::string mode;
  if (const net::Value* v = net::FindProperty(net.RoomProperties(), "GameMode"))
    if (auto* text = std::get_if<std::string>(v)) mode = *text;
  LogLine("Mode = " + mode);
  StartSequence("SpawnPlayer", SpawnPlayer(0));
  net.SetLocalPlayerProperties({{"curVehicleViewId", net::Value(int32_t(0))}});
  if (net.IsMasterClient()) {
    StartSequence("SpawnPickUpWeapons", SpawnPickUpWeapons());
    StartSequence("SpawnPickUpWeaponsEveryMinute", SpawnPickUpWeaponsEveryMinute());
  }
}

void GameManager::SpawnAtRandomPoint() {
  if (spawn_points.empty()) {
    LogLine("GameManager: the scene has no spawn points");
    return;
  }
  int index = GetWorld().GetRandom().Range(0, static_cast<int>(spawn_points.size()));
  Entity* point = spawn_points[index].Get();
  if (!point) return;
  player = GetWorld().System<net::NetworkClient>().Instantiate(PlayerTemplateName(), point->Position(),
                                                               point->Rotation(), 0);
}

Sequence GameManager::SpawnPlayer(float respawnTime) {
  co_await Wait(respawnTime);
  GetWorld().Instantiate(std::string(Vocabulary::TAG_PLAYER_CANVAS), {}, Quaternion::Identity());
  SpawnAtRandomPoint();
  if (scene_camera) scene_camera->SetActive(false);
}

void GameManager::Respawn(float respawnTime) {
  StartSequence("RespawnIE", RespawnIE(respawnTime));
}

Sequence GameManager::RespawnIE(float respawnTime) {
  co_await Wait(respawnTime);
  if (player) GetWorld().System<net::NetworkClient>().Destroy(*player);
  if (GuiManager* gui = GuiManager::Instance()) gui->ResetTouchpads();
  SpawnAtRandomPoint();
  if (player)
    if (auto* wm = player->GetComponent<WeaponManager>()) wm->UpdateBulletText();
}

void GameManager::SpawnOjectGui(const std::string& name) {
  if (!player) return;
  Vector3 position = player->Position() + Vector3(0, 2, 0) + player->Forward() * 4;
  SpawnObject(name, position);
}

void GameManager::SpawnObject(const std::string& name, Vector3 position) {
  if (spawn_process) return;
  if (name.find("Car") != std::string::npos || name.find("Heli") != std::string::npos) {
    if (curCarAmount >= playerCarLimit) {
      if (ChatManager* chat = ChatManager::Instance()) chat->PostGreenMessage("Car Limit Reached!");
      return;
    }
    curCarAmount += 1;
  }
  StartSequence("SpawnObjectTimer", SpawnObjectTimer());
  if (GetWorld().System<net::NetworkClient>().IsMasterClient()) {
    SpawnObjectMaster(name, position);
  } else {
    SendRpc(*this, "SpawnObjectMaster", name, position);
  }
}

void GameManager::SpawnObjectMaster(const std::string& name, Vector3 position) {
  GetWorld().System<net::NetworkClient>().Instantiate(name, position, Quaternion::Identity(), 0, {}, true);
}

Sequence GameManager::SpawnObjectTimer() {
  spawn_process = true;
  co_await Wait(0.6f);
  spawn_process = false;
}

void GameManager::SpawnCrateAt(Entity& point) {
  GetWorld().System<net::NetworkClient>().Instantiate("PickUpCrate", point.Position(), point.Rotation(), 0);
}

Sequence GameManager::SpawnPickUpWeapons() {
  co_await Wait(1);
  for (auto& point : weaponpickup_spawn_points) {
    if (!point) continue;
    auto* sensor = point->GetComponent<PickUpWeaponCanSpawn>();
    if (sensor && sensor->InsideObject) continue;
    SpawnCrateAt(*point);
  }
}

Sequence GameManager::SpawnPickUpWeaponsEveryMinute() {
  // One pass a minute for the rest of the match.
  for (;;) {
    co_await Wait(60);
    for (auto& point : weaponpickup_spawn_points) {
      if (!point) continue;
      if (GetWorld().FindAllWithTag(Vocabulary::TAG_PICKUP).size() > 3) continue;
      auto* sensor = point->GetComponent<PickUpWeaponCanSpawn>();
      if (sensor && sensor->InsideObject) continue;
      SpawnCrateAt(*point);
    }
  }
}

void GameManager::OnDisconnectedFromService(net::DisconnectCause, const std::string&) {
  GetWorld().LoadScene(std::string(Vocabulary::SCENE_MAIN_MENU));
}

}  // namespace fray
