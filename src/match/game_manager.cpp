#include "match/game_manager.h"

#include <algorithm>
#include <optional>

#include "hud/chat_manager.h"
#include "hud/gui_manager.h"
#include "match/lost_match.h"
#include "match/match_mode.h"
#include "match/match_vehicle.h"
#include "match/network_vocabulary.h"
#include "match/player_manager.h"
#include "match/player_properties.h"
#include "match/rpc.h"
#include "match/spawn_choice.h"
#include "match/stream_interest.h"
#include "match/vehicle_spawn_place.h"
#include "platform/core/world.h"
#include "platform/net/network_client.h"
#include "platform/net/network_transform.h"
#include "platform/render/camera.h"
#include "platform/ui/ui.h"
#include "util/translation.h"
#include "weapons/weapon_manager.h"
#include "world/pick_up_weapon_can_spawn.h"

namespace fray {

namespace {
constexpr float SPAWN_LOCK_SECONDS = 0.6f;
// Requests the master lets one sender make back to back: the requester's lock spaces them, the network may
// bunch two of them up.
constexpr double SPAWN_REQUEST_BURST = 2;
constexpr double TEAM_WAIT_SECONDS = 3;

// Looks for the text anywhere in the name and minds upper and lower case, so the naming of a
// template decides whether it counts against playerCarLimit.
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
  auto& net = GetWorld().System<net::NetworkClient>();
  net.SetBuildFilter([this](const net::InstantiateRecord& record) { return MayBuildHere(record); });
  net.SetStreamInterest([this](const net::NetworkView& view) { return StreamEveryOf(view); });
}

void GameManager::OnDestroy() {
  auto& net = GetWorld().System<net::NetworkClient>();
  net.SetBuildFilter({});
  net.SetStreamInterest({});
}

uint8_t GameManager::StreamEveryOf(const net::NetworkView& view) const {
  // From the camera, which the player aims along; from the player where there is none.
  Entity* me = player.Get();
  Camera* camera = Camera::Main(GetWorld());
  Entity* eye = camera ? &camera->GetEntity() : me;
  if (!eye) return 1;
  StreamSight sight{eye->Position(), eye->Forward(), me ? me->Position() : eye->Position()};
  Entity& e = view.GetEntity();
  StreamSubject subject{e.Position()};
  auto* vehicle = e.GetComponent<MatchVehicle>();
  auto* vitals = e.GetComponent<PlayerManager>();
  subject.carriesPlayer = vitals || (vehicle && vehicle->Occupied());
  auto hit = hitAt_.find(view.Owner());
  bool hitLately = hit != hitAt_.end() && GetWorld().Time() - hit->second < STREAM_HIT_SECONDS;
  // A fresh player's first shot ends its spawn protection, and the shot's flag may stand for a single
  // record, which a thinned copy would miss: it would shimmer on for the rest of the two seconds.
  bool fresh = vitals && vitals->SpawnProtected();
  subject.busyWith = (vehicle && vehicle->canDrive) || (subject.carriesPlayer && hitLately) || fresh;
  return StreamEvery(sight, subject);
}

void GameManager::HitBy(int actor) {
  hitAt_[actor] = GetWorld().Time();
}

std::string GameManager::MayBuild(const net::InstantiateRecord& record) {
  // Room objects come from the master client alone (the server checks), spawn-menu objects among them.
  if (record.roomObject) return {};
  const std::string& name = record.templateName;
  if (name.starts_with(PLAYER_TEMPLATE_PREFIX) || name == EXPLOSION_TEMPLATE) return {};
  return "a member instantiates only its player and its effects";
}

std::string GameManager::MayBuildHere(const net::InstantiateRecord& record) const {
  if (std::string why = MayBuild(record); !why.empty()) return why;
  // A master that made more than the room allows is not followed.
  if (IsSpawnMenuObject(record)) return RoomLimitRefuses(record.templateName);
  return {};
}

bool GameManager::IsSpawnMenuObject(const net::InstantiateRecord& record) {
  return record.roomObject && record.data.size() == 1 && std::holds_alternative<int32_t>(record.data[0]);
}

int GameManager::SpawnMenuObjects(bool vehicles) const {
  int n = 0;
  for (Entity* e : GetWorld().Roots()) {
    auto* view = e->GetComponent<net::NetworkView>();
    if (!view || view->IsSceneView() || !view->IsRoomObject()) continue;
    const net::ValueList& data = view->InstantiationData();
    if (data.size() != 1 || !std::holds_alternative<int32_t>(data[0])) continue;
    if (FootprintOf(e->Name()).has_value() == vehicles) ++n;
  }
  return n;
}

std::string GameManager::RoomLimitRefuses(const std::string& name) const {
  bool vehicle = FootprintOf(name).has_value();
  const net::Value* v = net::FindProperty(GetWorld().System<net::NetworkClient>().RoomProperties(),
                                          vehicle ? VEHICLE_LIMIT_KEY : PROP_LIMIT_KEY);
  const auto* limit = v ? std::get_if<int32_t>(v) : nullptr;
  if (!limit || SpawnMenuObjects(vehicle) < *limit) return {};
  return "the room's limit of " + std::to_string(*limit) + (vehicle ? " vehicles" : " props") + " is reached";
}

void GameManager::Rpcs(net::RpcRegistry& rpc) {
  // SpawnObject sends under this same string.
  CatalogueRpc(rpc, "SpawnObjectMaster", &GameManager::SpawnObjectMaster);
}

std::string GameManager::PlayerTemplateName() const {
  // With no saved choice the name is "MyPlayerScavGirl".
  return "MyPlayer" + GetWorld().GetPreferences().GetString("curCharacter", "ScavGirl");
}

void GameManager::Start() {
  auto& net = GetWorld().System<net::NetworkClient>();
  std::string mode;
  if (const net::Value* v = net::FindProperty(net.RoomProperties(), "GameMode"))
    if (auto* text = std::get_if<std::string>(v)) mode = *text;
  LogLine("Mode = " + mode);
  roomName_ = net.RoomName();
  roomProps_ = net.RoomProperties();
  StartSequence("SpawnPlayer", SpawnPlayer(0));
  net.SetLocalPlayerProperties({{"curVehicleViewId", net::Value(int32_t(0))}});
  if (net.IsMasterClient()) {
    StartSequence("SpawnPickUpWeapons", SpawnPickUpWeapons());
    StartSequence("SpawnPickUpWeaponsEveryMinute", SpawnPickUpWeaponsEveryMinute());
  }
}

std::vector<Vector3> GameManager::LivingEnemyPositions() const {
  std::vector<Vector3> out;
  // In "Normal" everyone else is an enemy: players on foot that this client has not seen die, and the
  // drivers of vehicles, who have no player entity while they sit.
  for (Entity* e : GetWorld().FindAllWithTag(Vocabulary::TAG_PLAYER)) {
    auto* view = e->GetComponent<net::NetworkView>();
    auto* vitals = e->GetComponent<PlayerManager>();
    if (!view || view->IsMine() || !vitals || !vitals->Alive()) continue;
    // In a team mode a teammate is no danger.
    if (MatchMode* mode = MatchMode::Instance();
        mode && mode->TeamPlay() && mode->TeamOf(view->Owner()) == mode->LocalTeam())
      continue;
    out.push_back(e->Position());
  }
  for (MatchVehicle* seat : GetWorld().FindObjectsOfType<MatchVehicle>())
    if (seat->Occupied() && !seat->canDrive) out.push_back(seat->GetEntity().Position());
  return out;
}

std::vector<Vector3> GameManager::OtherPeoplePositions() const {
  std::vector<Vector3> out;
  auto& net = GetWorld().System<net::NetworkClient>();
  if (const net::NetworkPlayer* me = net.Player(net.LocalActor()); me && PlayerProperties::IsBot(*me))
    return out;
  for (Entity* e : GetWorld().FindAllWithTag(Vocabulary::TAG_PLAYER)) {
    auto* view = e->GetComponent<net::NetworkView>();
    auto* vitals = e->GetComponent<PlayerManager>();
    if (!view || view->IsMine() || !vitals || !vitals->Alive()) continue;
    const net::NetworkPlayer* owner = net.Player(view->Owner());
    if (owner && !PlayerProperties::IsBot(*owner)) out.push_back(e->Position());
  }
  return out;
}

void GameManager::SpawnAtSafestPoint() {
  std::vector<Vector3> points;
  for (auto& p : spawn_points)
    if (p) points.push_back(p->Position());
  if (points.empty()) {
    LogLine("GameManager: the scene has no spawn points");
    return;
  }
  const std::vector<Vector3> people = OtherPeoplePositions();
  int index = FarthestSpawnPoint(points, LivingEnemyPositions(), GetWorld().GetRandom(), people);
  Entity* point = nullptr;
  MatchMode* mode = MatchMode::Instance();
  if (mode && mode->TeamPlay()) {
    // A team spawns on its own half, farthest from the other team.
    std::vector<Entity*> half = mode->SpawnPointsFor(mode->LocalTeam(), spawn_points);
    std::vector<Vector3> at;
    for (Entity* e : half) at.push_back(e->Position());
    index = FarthestSpawnPoint(at, LivingEnemyPositions(), GetWorld().GetRandom(), people);
    if (index >= 0 && index < static_cast<int>(half.size())) point = half[index];
  } else {
    for (auto& p : spawn_points)
      if (p && index-- == 0) point = p.Get();
  }
  if (!point) return;
  player = GetWorld().System<net::NetworkClient>().Instantiate(
      PlayerTemplateName(), point->Position(), point->Rotation(), 0,
      {net::Value(int32_t(PlayerManager::SPAWNED_MARK))});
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
  SpawnAtSafestPoint();
  if (scene_camera) scene_camera->SetActive(false);
}

void GameManager::Respawn(float respawnTime) {
  StartSequence("RespawnIE", RespawnIE(respawnTime));
}

Sequence GameManager::RespawnIE(float respawnTime) {
  co_await Wait(respawnTime);
  if (player) GetWorld().System<net::NetworkClient>().Destroy(*player);
  if (GuiManager* gui = GuiManager::Instance()) gui->ResetTouchpads();
  SpawnAtSafestPoint();
  if (player)
    if (auto* wm = player->GetComponent<WeaponManager>()) wm->UpdateBulletText();
}

void GameManager::SpawnOjectGui(const std::string& name) {
  if (!player) return;
  Vector3 position = player->Position() + Vector3(0, 2, 0) + player->Forward() * 4;
  // A refused vehicle is refused before anything is searched for it.
  if (!spawn_process && !RoomLimitRefuses(name).empty()) return SpawnObject(name, position);
  if (IsCarOrHeli(name) && !spawn_process && !VehicleQuotaAllows(position)) {
    if (ChatManager* chat = ChatManager::Instance())
      chat->PostGreenMessage(Translation::Text("Car Limit Reached!"));
    return;
  }
  if (std::optional<VehicleFootprint> footprint = FootprintOf(name)) {
    // A vehicle needs clear ground: in front of the player along its view, or wider around when blocked.
    Camera* camera = Camera::Main(GetWorld());
    Vector3 view = camera ? camera->GetEntity().Forward() : player->Forward();
    std::optional<VehicleSpawnPlace> place = FindVehicleSpawnPlace(GetWorld(), *player, view, *footprint);
    if (!place) {
      if (!spawn_process)
        if (ChatManager* chat = ChatManager::Instance())
          chat->PostGreenMessage(
              Translation::Fill(Translation::Text("No clear place for {0} here: try an open street"), name));
      return;
    }
    position = place->position;
  }
  SpawnObject(name, position);
}

void GameManager::SpawnObject(const std::string& name, Vector3 position) {
  if (spawn_process) return;
  auto& net = GetWorld().System<net::NetworkClient>();
  if (std::string why = RoomLimitRefuses(name); !why.empty()) {
    // As the quota, the refusal starts no lock.
    if (ChatManager* chat = ChatManager::Instance()) chat->PostGreenMessage("Room limit reached: " + why);
    return;
  }
  if (IsCarOrHeli(name)) {
    // The limit counts the vehicles this player has in the match now, and those asked for and not yet
    // made; an earlier one left empty far away makes room.
    Entity* spare = nullptr;
    if (!VehicleQuotaAllows(position, &spare)) {
      if (ChatManager* chat = ChatManager::Instance())
        chat->PostGreenMessage(Translation::Text("Car Limit Reached!"));
      return;
    }
    // The master client owns an empty vehicle and removes it itself; another client's request has the
    // master remove it when it honours the request.
    if (spare && net.IsMasterClient()) net.Destroy(*spare);
    curCarAmount += 1;
    pendingVehicles_.push_back(GetWorld().Time());
  }
  StartSequence("SpawnObjectTimer", SpawnObjectTimer());
  if (net.IsMasterClient()) {
    SpawnObjectMaster(name, position);
  } else {
    SendRpc(*this, "SpawnObjectMaster", name, position);
  }
}

void GameManager::SpawnObjectMaster(const std::string& name, Vector3 position) {
  auto& net = GetWorld().System<net::NetworkClient>();
  // The requester's own lock and quota are its side of the rules; a request sent around them stops here.
  int sender = net.CurrentRpc().sender;
  bool remote = sender != 0 && sender != net.LocalActor();
  if (remote && !HonoursSpawnRequest(name, sender, position)) return;
  // Every spawn-menu object carries the requester's actor number: every client knows whose it is, and
  // that it counts against the room's limits.
  int requester = remote ? sender : net.LocalActor();
  if (!FootprintOf(name)) {
    net.Instantiate(name, position, Quaternion::Identity(), 0, {net::Value(int32_t(requester))}, true);
    return;
  }
  // A vehicle faces away from the player who asked for it, along that player's view when it stands
  // straight ahead. From the requester's newest pose, not the one its copy shows: a far player's copy
  // here runs a quarter of a second behind.
  Quaternion rotation = Quaternion::Identity();
  if (Entity* who = remote ? PlayerEntityOf(requester) : player.Get()) {
    auto* pose = who->GetComponent<net::NetworkTransform>();
    rotation = YawRotation(YawFromTo(pose ? pose->NewestPosition() : who->Position(), position));
  }
  net.Instantiate(name, position, rotation, 0, {net::Value(int32_t(requester))}, true);
}

bool GameManager::VehicleQuotaAllows(Vector3 position, Entity** spare) {
  if (spare) *spare = nullptr;
  std::vector<Entity*> live = VehiclesOf(GetWorld().System<net::NetworkClient>().LocalActor());
  int pending = PendingVehicles();
  if (static_cast<int>(live.size()) + pending < playerCarLimit) return true;
  if (pending > 0 || static_cast<int>(live.size()) > playerCarLimit) return false;
  Entity* found = SpareVehicle(live, player ? player->Position() : position, position);
  if (spare) *spare = found;
  return found != nullptr;
}

Entity* GameManager::PlayerEntityOf(int actor) const {
  for (Entity* e : GetWorld().FindAllWithTag(Vocabulary::TAG_PLAYER))
    if (auto* view = e->GetComponent<net::NetworkView>(); view && view->Owner() == actor) return e;
  return nullptr;
}

int GameManager::VehicleRequester(const Entity& vehicle) {
  auto* view = vehicle.GetComponent<net::NetworkView>();
  int32_t actor = 0;
  if (!view || view->InstantiationData().empty() || !net::FromValue(view->InstantiationData()[0], actor))
    return 0;
  return actor;
}

std::vector<Entity*> GameManager::VehiclesOf(int actor) {
  std::vector<Entity*> out;
  for (MatchVehicle* seat : GetWorld().FindObjectsOfType<MatchVehicle>()) {
    Entity& e = seat->GetEntity();
    if (!IsCarOrHeli(e.Name()) || VehicleRequester(e) != actor) continue;
    out.push_back(&e);
  }
  return out;
}

void GameManager::VehicleAppeared(const Entity& vehicle) {
  // A request counts as pending until its vehicle shows up here.
  if (IsCarOrHeli(vehicle.Name()) &&
      VehicleRequester(vehicle) == GetWorld().System<net::NetworkClient>().LocalActor() &&
      !pendingVehicles_.empty())
    pendingVehicles_.erase(pendingVehicles_.begin());
}

int GameManager::PendingVehicles() {
  // A request the master dropped never comes back; after a while it stops counting.
  float now = GetWorld().Time();
  std::erase_if(pendingVehicles_, [&](float at) { return now - at > PENDING_VEHICLE_SECONDS; });
  return static_cast<int>(pendingVehicles_.size());
}

Entity* GameManager::SpareVehicle(const std::vector<Entity*>& vehicles, Vector3 owner, Vector3 wanted) const {
  for (Entity* v : vehicles) {
    auto* seat = v->GetComponent<MatchVehicle>();
    if (!seat || seat->Occupied() || seat->canDrive) continue;
    if ((v->Position() - owner).Magnitude() >= VEHICLE_RECLAIM_DISTANCE &&
        (v->Position() - wanted).Magnitude() >= VEHICLE_RECLAIM_DISTANCE)
      return v;
  }
  return nullptr;
}

// Derives the permitted names from the menu's own buttons, so a button added there needs no second
// list. Without a HUD or menu the result is empty, and HonoursSpawnRequest then refuses every
// name.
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

bool GameManager::HonoursSpawnRequest(const std::string& name, int sender, Vector3 position) {
  double now = GetWorld().Time();
  SpawnRequester& r = requesters_[sender];
  if (r.tokens < 0) {
    r.tokens = SPAWN_REQUEST_BURST;
    r.refilledAt = now;
    // New to this master (the member, or the mastership): what it spawned under earlier masters counts.
    r.vehicles = static_cast<int>(VehiclesOf(sender).size());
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
    else if (std::string limit = RoomLimitRefuses(name); !limit.empty())
      why = limit;
    else if (IsCarOrHeli(name) && r.vehicles >= playerCarLimit) {
      // The quota counts live vehicles: the sender's destroyed ones no longer count, and one it left
      // empty far away goes to make room.
      std::vector<Entity*> live = VehiclesOf(sender);
      r.vehicles = std::min(r.vehicles, static_cast<int>(live.size()));
      if (r.vehicles >= playerCarLimit) {
        Entity* who = PlayerEntityOf(sender);
        Entity* spare = static_cast<int>(live.size()) == playerCarLimit
                            ? SpareVehicle(live, who ? who->Position() : position, position)
                            : nullptr;
        if (spare) {
          GetWorld().System<net::NetworkClient>().Destroy(*spare);
          r.vehicles -= 1;
        } else {
          why = "its quota of " + std::to_string(playerCarLimit) + " cars and helicopters is used";
        }
      }
    }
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
  // A room object, so the crates outlive the master client that placed them and its successor runs them.
  GetWorld().System<net::NetworkClient>().Instantiate("PickUpCrate", point.Position(), point.Rotation(), 0,
                                                      {}, true);
}

Sequence GameManager::SpawnPickUpWeapons() {
  co_await Wait(1);
  for (auto& point : weaponpickup_spawn_points) {
    if (!point) continue;
    auto* sensor = point->GetComponent<PickUpWeaponCanSpawn>();
    // A point without a sensor counts as free.
    if (sensor && sensor->InsideObject) continue;
    SpawnCrateAt(*point);
  }
}

Sequence GameManager::SpawnPickUpWeaponsEveryMinute() {
  // One pass a minute for the rest of the match.
  for (;;) {
    co_await Wait(crate_pass_seconds);
    for (auto& point : weaponpickup_spawn_points) {
      if (!point) continue;
      if (GetWorld().FindAllWithTag(Vocabulary::TAG_PICKUP).size() > 3) continue;
      auto* sensor = point->GetComponent<PickUpWeaponCanSpawn>();
      if (sensor && sensor->InsideObject) continue;
      SpawnCrateAt(*point);
    }
  }
}

void GameManager::OnDisconnectedFromService(net::DisconnectCause cause, const std::string& reason) {
  // The main menu, next, says why the match ended and offers the way back; leaving on purpose is no loss
  // to tell of.
  if (cause != net::DisconnectCause::LOCAL) {
    LostMatch& lost = GetWorld().State<LostMatch>();
    lost.pending = true;
    lost.cause = cause;
    lost.reason = reason;
    lost.room = roomName_;
    lost.roomProps = roomProps_;
    LogLine("GameManager: the connection to the room server ended (" +
            (reason.empty() ? std::string(net::CauseName(cause)) : reason) + ")");
  }
  GetWorld().LoadScene(std::string(Vocabulary::SCENE_MAIN_MENU));
}

void GameManager::OnMasterSwitched(const net::NetworkPlayer&) {
  if (!GetWorld().System<net::NetworkClient>().IsMasterClient()) return;
  // The crates that stood are room objects and ours now; the schedule goes on from here.
  StopSequence("SpawnPickUpWeaponsEveryMinute");
  StartSequence("SpawnPickUpWeaponsEveryMinute", SpawnPickUpWeaponsEveryMinute());
}

void GameManager::OnPlayerLeft(const net::NetworkPlayer& player) {
  // Drops the sender's tokens, vehicle count and log state; a later request under the same actor
  // number starts afresh.
  requesters_.erase(player.actor);
}

}  // namespace fray
