#include "bots/bot_brain.h"

#include <cstdio>

#include "bots/bot_buttons.h"
#include "bots/bot_look.h"
#include "hud/gui_manager.h"
#include "match/game_manager.h"
#include "match/player_manager.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/network_client.h"
#include "platform/ui/ui.h"

namespace fray {

namespace {

constexpr float WAYPOINT_REACHED = 2.2f;
constexpr float TARGET_RADIUS = 0.35f;

}  // namespace

void BotBrain::Fields(FieldVisitor& v) {
  v("engageRange", engageRange);
}

void BotBrain::Awake() {
  GetWorld().DontDestroyOnLoad(GetEntity());
}

BotStats& BotBrain::Stats() {
  if (!stats_) stats_ = &GetWorld().State<BotStats>();
  return *stats_;
}

bots::CarRideTimes BotBrain::RideTimes() const {
  return {carEveryMin, carEveryMax, driveMin, driveMax, carAlertRange};
}

void BotBrain::ReleaseAll() {
  Input& input = GetWorld().System<Input>();
  for (const char* axis : {"Horizontal", "Vertical", "Mouse X", "Mouse Y"}) input.SetAxis(axis, 0);
  input.SetButton("Fire", false);
}

void BotBrain::WhileDead() {
  ReleaseAll();
  World& w = GetWorld();
  GuiManager* gui = GuiManager::Instance();
  Button* respawn = gui ? gui->respawn_button.Get() : nullptr;
  if (!respawn || !respawn->interactable || !respawn->IsActiveAndEnabled()) {
    deadSince_ = -1;
    return;
  }
  // The button has just become pressable: a person takes a moment to press it.
  if (deadSince_ < 0) {
    deadSince_ = w.Time();
    respawnAfter_ = w.GetRandom().Range(0.3f, 1.2f);
    return;
  }
  if (w.Time() - deadSince_ >= respawnAfter_ && bots::Press(w, respawn)) deadSince_ = -1;
}

void BotBrain::NewLife(Entity& self) {
  // A fresh character with a fresh inventory.
  lastPlayer_ = &self;
  auto* vitals = self.GetComponent<PlayerManager>();
  spawnedAt_ = vitals ? vitals->SpawnedAt() : -1;
  deathCounted_ = false;
  if (!self.GetComponent<BotHitCounter>()) self.AddComponent<BotHitCounter>();
  senses_.Forget();
  pickups_.Forget();
  routes_.Clear();
  weapons_.Reset();
  shots_.Reset();
  walker_.Reset(self.Position(), GetWorld().Time());
}

std::optional<Vector3> BotBrain::WalkGoal() const {
  if (auto door = ride_.Door()) return door;
  if (Entity* item = pickups_.Item()) return item->Position();
  if (routes_.HasWaypoint()) return routes_.Waypoint();
  return std::nullopt;
}

void BotBrain::Update() {
  World& w = GetWorld();
  // The report names the room the bot played in, even after it has left it.
  if (auto& client = w.System<net::NetworkClient>(); client.InRoom()) Stats().room = client.RoomName();
  GameManager* gm = GameManager::Instance();
  if (ride_.CanDrive()) {
    ride_.Drive(w, routes_, RideTimes());
    return;
  }
  if (!gm || !gm->player) {
    ReleaseAll();
    return;
  }
  Entity& self = *gm->player;
  auto* me = self.GetComponent<PlayerManager>();
  if (!me) return;
  if (lastPlayer_.Get() != &self) NewLife(self);
  if (me->death) {
    if (!deathCounted_) {
      deathCounted_ = true;
      if (spawnedAt_ >= 0 && w.Time() - spawnedAt_ <= SPAWN_DEATH_SECONDS) {
        ++Stats().spawn_deaths;
        char line[96];
        std::snprintf(line, sizeof line, "Bot: died %.1f s after spawning at (%.0f, %.0f)",
                      w.Time() - spawnedAt_, self.Position().x, self.Position().z);
        LogLine(line);
      }
    }
    WhileDead();
    return;
  }
  deadSince_ = -1;
  routes_.Update(w);
  Entity* camera = me->look_camera.Get();
  if (!camera) return;
  const bots::Target& target = senses_.target;
  if (senses_.Update(w, self, *camera, skill, engageRange)) routes_.ChooseGoal(w, self, target);
  bool fighting = senses_.Fighting();

  // Not fighting, the camera turns to where the bot walks, or to where it last saw its target.
  std::optional<Vector3> heading = WalkGoal();
  if (!heading && target.entity) heading = target.entity->Position();
  bots::AimLeft aim = bots::Look(w, self, *camera, skill, target, fighting, heading);
  bool reacted = fighting && w.Time() >= target.seenAt;
  bool onTarget = reacted && bots::OnTarget(aim.yawError, aim.pitchError, aim.distance, TARGET_RADIUS);

  ride_.OnFoot(w, self, fighting, target.entity.Get() != nullptr, routes_, RideTimes());

  routes_.ChooseGoalWhenDone(w, self, target);
  routes_.Advance(self.Position(), WAYPOINT_REACHED);
  if (walker_.Walk(w, self, *camera, fighting ? target.entity.Get() : nullptr, WalkGoal())) {
    pickups_.Forget();
    routes_.ChooseGoal(w, self, target);
  }

  // Firing would end the spawn protection: a fresh bot uses it to get its aim on first.
  weapons_.Use(w, self, fighting, onTarget && !me->SpawnProtected(), aim.distance, Stats());
  pickups_.Update(w, self, fighting, Stats());
  shots_.Count(Stats());
}

}  // namespace fray
