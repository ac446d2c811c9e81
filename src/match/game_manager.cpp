#include "match/game_manager.h"

#include <algorithm>

#include "hud/chat_manager.h"
#include "hud/gui_manager.h"
#include "match/match_mode.h"
#include "match/network_vocabulary.h"
#include "match/rpc.h"
#include "platform/core/world.h"
#include "platform/net/network_client.h"
#include "platform/ui/ui.h"
#include "weapons/weapon_manager.h"
#include "world/pick_up_weapon_can_spawn.h"

namespace fray {

namespace {
constexpr float SPAWN_LOCK_SECONDS = 0.6f;
// Requests the master lets one sender make back to back: the requester's lock spaces them, the network may
// bunch two of them up.
constexpr double SPAWN_REQUEST_BURST = 2;
constexpr double TEAM_WAIT_SECONDS = 3;

bool IsCarOrHeli(const std::string& name) {
  return name.find("Car") != std::string::npos || name.find("Heli") != std::string::npos;
}
}  // namespace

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
  Entity* point = nullptr;
  MatchMode* mode = MatchMode::Instance();
  if (mode && mode->TeamPlay()) {
    // A team spawns on its own half.
    std::vector<Entity*> half = mode->SpawnPointsFor(mode->LocalTeam(), spawn_points);
    if (!half.empty()) point = half[GetWorld().GetRandom().Range(0, static_cast<int>(half.size()))];
  } else {
    int index = GetWorld().GetRandom().Range(0, static_cast<int>(spawn_points.size()));
    point = spawn_points[index].Get();
  }
  if (!point) return;
  player = GetWorld().System<net::NetworkClient>().Instantiate(PlayerTemplateName(), point->Position(),
                                                               point->Rotation(), 0);
}

Sequence GameManager::SpawnPlayer(float respawnTime) {
  co_await Wait(respawnTime);
  // In a team mode the first spawn waits for the master's placement (a round trip), so it is on the own half.
  if (MatchMode* mode = MatchMode::Instance(); mode && mode->TeamPlay())
    for (double until = GetWorld().Time() + TEAM_WAIT_SECONDS;
         MatchMode::Instance() && MatchMode::Instance()->LocalTeam() == Team::None &&
         GetWorld().Time() < until;)
      co_await NextFrame();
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
  if (IsCarOrHeli(name)) {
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
  auto& net = GetWorld().System<net::NetworkClient>();
  // The requester's own lock and quota are its side of the rules; a request sent around them stops here.
  int sender = net.CurrentRpc().sender;
  if (sender != 0 && sender != net.LocalActor() && !HonoursSpawnRequest(name, sender)) return;
  net.Instantiate(name, position, Quaternion::Identity(), 0, {}, true);
}

std::vector<std::string> GameManager::SpawnMenuTemplates() const {
  std::vector<std::string> names;
  GuiManager* gui = GuiManager::Instance();
  if (!gui || !gui->spawn_menu) return names;
  for (Button* b : gui->spawn_menu->GetComponentsInChildren<Button>(true))
    for (const UiCall& call : b->onClick.calls)
      if (call.method == "SpawnOject" && call.hasArgument)
        if (auto* text = std::get_if<std::string>(&call.argument)) names.push_back(*text);
  return names;
}

bool GameManager::HonoursSpawnRequest(const std::string& name, int sender) {
  double now = GetWorld().Time();
  SpawnRequester& r = requesters_[sender];
  if (r.tokens < 0) {
    r.tokens = SPAWN_REQUEST_BURST;
    r.refilledAt = now;
  }
  r.tokens = std::min(SPAWN_REQUEST_BURST, r.tokens + (now - r.refilledAt) / SPAWN_LOCK_SECONDS);
  r.refilledAt = now;
  std::string why;
  if (r.tokens < 1) {
    why = "more often than once per spawn lock";
  } else {
    // Every request within the rate costs it, honoured or not.
    r.tokens -= 1;
    std::vector<std::string> menu = SpawnMenuTemplates();
    if (std::find(menu.begin(), menu.end(), name) == menu.end())
      why = "\"" + name + "\" is not in the spawn menu";
    else if (IsCarOrHeli(name) && r.vehicles >= playerCarLimit)
      why = "its quota of " + std::to_string(playerCarLimit) + " cars and helicopters is used";
  }
  if (why.empty()) {
    if (IsCarOrHeli(name)) r.vehicles += 1;
    return true;
  }
  // A new reason is logged at once, a repeated one once a second: a flood of requests cannot flood the log.
  if (why != r.lastWhy || now - r.lastLog >= 1.0) {
    const net::NetworkPlayer* p = GetWorld().System<net::NetworkClient>().Player(sender);
    std::string more =
        r.droppedSinceLog ? " (" + std::to_string(r.droppedSinceLog) + " more dropped since)" : "";
    LogLine("SpawnObjectMaster from actor " + std::to_string(sender) + (p ? " (" + p->nickname + ")" : "") +
            " dropped: " + why + more);
    r.lastLog = now;
    r.lastWhy = why;
    r.droppedSinceLog = 0;
  } else {
    ++r.droppedSinceLog;
  }
  return false;
}

Sequence GameManager::SpawnObjectTimer() {
  spawn_process = true;
  co_await Wait(SPAWN_LOCK_SECONDS);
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

void GameManager::OnPlayerLeft(const net::NetworkPlayer& player) {
  requesters_.erase(player.actor);
}

}  // namespace fray
