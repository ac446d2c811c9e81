#include "bots/bot_brain.h"

#include <cstdio>

#include "bots/bot_buttons.h"
#include "bots/bot_look.h"
#include "hud/gui_manager.h"
#include "match/game_manager.h"
#include "match/network_vocabulary.h"
#include "match/player_manager.h"
#include "match/player_properties.h"
#include "match/propierties_keys.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/network_client.h"
#include "platform/net/network_view.h"
#include "platform/ui/ui.h"

namespace fray {

namespace {

constexpr float WAYPOINT_REACHED = 2.2f;
constexpr float TARGET_RADIUS = 0.35f;
// Within this of its objective a bot walks straight there; an objective that moved this far gets a new route.
constexpr float OBJECTIVE_NEAR = 14;
constexpr float OBJECTIVE_MOVED = 8;
// Within this of its objective a bot stands still.
constexpr float OBJECTIVE_THERE = 1.0f;
// Seconds between two looks at whether the way straight to a close objective is clear, and between two new
// routes while it has none; how long a bot that got stuck going straight keeps to its route instead.
constexpr float NEAR_CHECK_EVERY = 0.5f;
constexpr float REROUTE_EVERY = 1.0f;
constexpr float STRAIGHT_BLOCKED_FOR = 4.0f;
constexpr float CARRIER_REROUTE_EVERY = 2.0f;
// How much a leg near an enemy costs extra: a carrier keeps well away, the others lean away a little.
constexpr float CARRIER_ENEMY_COST = 8;
constexpr float ENEMY_COST = 0.5f;
// The middle of a map, where the ways between the bases squeeze together and both teams meet: a carrier and
// its escort take the outer streets round it, each metre inside costing this many more.
constexpr float MIDDLE_RADIUS = 40;
constexpr float MIDDLE_COST = 6;
// The outer streets run past spawn points: going by the enemy's, a carrier meets them fresh from spawning.
constexpr float SPAWN_COST = 1.5f;
// A carrier keeps out of the enemies' sight: a leg ending where one of them can see costs this much more.
constexpr float CARRIER_EXPOSED_COST = 4;
// A carrier looking again keeps its way unless another is this much cheaper: turning back costs more than it saves.
constexpr float CARRIER_KEEPS_ROUTE = 0.3f;
// Half the carriers keep to one side of the middle, half to the other (by actor number).
constexpr float SIDE_COST = 1;
// Seconds between two lines of a carrier's trail in the log.
constexpr float TRAIL_EVERY = 3;
// A carrier's death line counts the enemies this near.
constexpr float DEATH_CROWD = 25;

void LogAt(World& w, const char* what, Vector3 at) {
  char line[288];
  std::snprintf(line, sizeof line, "%s%s at (%.0f, %.0f), %.0f m up, actor %d", bots::FLAG_LOG, what, at.x,
                at.z, at.y, w.System<net::NetworkClient>().LocalActor());
  LogLine(line);
}

}  // namespace

void BotBrain::Fields(FieldVisitor& v) {
  v("engageRange", engageRange);
}

void BotBrain::Awake() {
  // The brain outlives scene changes; Update notices a new scene name and rebuilds the waypoint
  // graph.
  GetWorld().DontDestroyOnLoad(GetEntity());
}

BotStats& BotBrain::Stats() {
  if (!stats_) stats_ = &GetWorld().State<BotStats>();
  return *stats_;
}

bots::RouteBias BotBrain::Bias() const {
  bots::RouteBias bias;
  // The flank picks the side below: set first, or every carrier keeps to the same side.
  bias.flank = static_cast<unsigned>(GetWorld().System<net::NetworkClient>().LocalActor()) + 1;
  bias.enemies = objective_.Enemies();
  bias.enemyCost = objective_.Carrying() ? CARRIER_ENEMY_COST : ENEMY_COST;
  if (objective_.Carrying()) {
    bias.exposedCost = CARRIER_EXPOSED_COST;
    bias.keepRoute = CARRIER_KEEPS_ROUTE;
  }
  if (objective_.Carrying() || objective_.Escorting()) {
    bias.spawns = objective_.EnemySpawns();
    bias.spawnCost = SPAWN_COST;
    bias.middle = objective_.Middle();
    bias.middleRadius = MIDDLE_RADIUS;
    bias.middleCost = MIDDLE_COST;
    Vector3 across = objective_.Across();
    bias.side = bias.flank % 2 ? across : across * -1.0f;
    bias.sideCost = SIDE_COST;
  }
  return bias;
}

bots::CarRideTimes BotBrain::RideTimes() const {
  return {carEveryMin, carEveryMax, driveMin, driveMax, carAlertRange};
}

// Axes and held buttons have to be put back explicitly. "Fire" is the only button the brain holds
// down; the others are tapped.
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
  routedTo_.reset();
}

std::optional<Vector3> BotBrain::WalkGoal() const {
  if (auto door = ride_.Door()) return door;
  if (Entity* item = pickups_.Item()) return item->Position();
  if (const auto& goal = objective_.Goal();
      goal && (near_ || !routes_.HasWaypoint()) && GetWorld().Time() >= detourUntil_) {
    // There: it stands (guarding, holding a point, waiting at its base for its own flag) instead of
    // treading on the spot.
    if (near_ && lastPlayer_ &&
        Vector3::Distance(bots::Flat(lastPlayer_->Position()), bots::Flat(*goal)) < OBJECTIVE_THERE)
      return std::nullopt;
    return goal;
  }
  if (routes_.HasWaypoint()) return routes_.Waypoint();
  return std::nullopt;
}

void BotBrain::Update() {
  World& w = GetWorld();
  // The report names the room the bot played in, even after it has left it.
  if (auto& client = w.System<net::NetworkClient>(); client.InRoom()) {
    Stats().room = client.RoomName();
    if (markedRoom_ != client.RoomName()) {
      markedRoom_ = client.RoomName();
      client.SetLocalPlayerProperties({{PropiertiesKeys::Bot, net::Value(int32_t(1))}});
    }
  }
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
      if (objective_.Carrying()) {
        // How long it carried, and who stood round it: to tell an ambush from a chase.
        float nearest = -1;
        int round = 0;
        for (const Vector3& e : objective_.Enemies()) {
          float d = Vector3::Distance(self.Position(), e);
          if (nearest < 0 || d < nearest) nearest = d;
          if (d < DEATH_CROWD) ++round;
        }
        // The killer, and how far off it stood (its copy here; -1 when it has none, or the carrier was its
        // own killer).
        auto& net = w.System<net::NetworkClient>();
        int killer = net.LocalPlayer() ? PlayerProperties::GetKillerActor(*net.LocalPlayer()) : 0;
        float killerAt = -1;
        for (Entity* e : w.FindAllWithTag(Vocabulary::TAG_PLAYER))
          if (auto* view = e->GetComponent<net::NetworkView>(); view && view->Owner() == killer && !view->IsMine())
            killerAt = Vector3::Distance(self.Position(), e->Position());
        char what[160];
        std::snprintf(what, sizeof what,
                      "flag carrier died after %.0f s, killed by actor %d from %.0f m, nearest enemy %.0f m, "
                      "%d within %.0f m",
                      w.Time() - tookAt_, killer, killerAt, nearest, round, DEATH_CROWD);
        LogAt(w, what, self.Position());
      }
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
  int captured = Stats().captures;
  bool wasCarrying = objective_.Carrying();
  objective_.Update(w, self, Stats());
  // Where carriers go and where they fall, to tune their routes by.
  if (Stats().captures > captured) LogAt(w, "captured the flag", self.Position());
  if (objective_.Carrying() && !wasCarrying) tookAt_ = w.Time();
  if (objective_.Carrying() && (!wasCarrying || w.Time() >= trailAt_)) {
    LogAt(w, wasCarrying ? "flag carrier" : "took the flag", self.Position());
    trailAt_ = w.Time() + TRAIL_EVERY;
  }
  Entity* camera = me->look_camera.Get();
  if (!camera) return;
  const bots::Target& target = senses_.target;
  // A target lost from sight is hunted where it was last seen, unless the team match's objective has the
  // route: a fight on the way never takes a bot off it.
  if (senses_.Update(w, self, *camera, skill, engageRange) && !objective_.Goal())
    routes_.ChooseGoal(w, self, target);
  bool fighting = senses_.Fighting();
  // A carrier runs home: it fights an enemy ahead, and runs from one behind instead of backing away slowly.
  if (fighting && objective_.Carrying() && target.entity)
    if (auto way = WalkGoal(); way && !bots::CarrierFights(self.Position(), *way, target.entity->Position()))
      fighting = false;

  // Not fighting, the camera turns to where the bot walks, or to where it last saw its target.
  std::optional<Vector3> heading = WalkGoal();
  if (!heading && target.entity) heading = target.entity->Position();
  bots::AimLeft aim = bots::Look(w, self, *camera, skill, target, fighting, heading);
  bool reacted = fighting && w.Time() >= target.seenAt;
  bool onTarget = reacted && bots::OnTarget(aim.yawError, aim.pitchError, aim.distance, TARGET_RADIUS);

  if (const auto& goal = objective_.Goal(); goal && w.Time() >= detourUntil_) {
    // A team match: the objective sets the route; a car would drop the flag and leave the points. Close by,
    // the bot walks straight there when nothing fixed stands between (a crater rim, a low wall).
    float now = w.Time();
    bool close = Vector3::Distance(bots::Flat(self.Position()), bots::Flat(*goal)) < OBJECTIVE_NEAR;
    if (!close) {
      near_ = false;
    } else if (now >= nearCheckAt_) {
      near_ = bots::Walkable(w, self.Position(), *goal);
      nearCheckAt_ = now + NEAR_CHECK_EVERY;
    }
    // A carrier looks for a way round the enemies again every few seconds, as they move.
    bool carrierReroute = objective_.Carrying() && now >= rerouteAt_ + CARRIER_REROUTE_EVERY;
    if (!routedTo_ || Vector3::Distance(*routedTo_, *goal) > OBJECTIVE_MOVED || carrierReroute ||
        (!routes_.HasWaypoint() && !near_ && now >= rerouteAt_)) {
      routes_.RouteTo(w, self, *goal, Bias());
      routedTo_ = goal;
      rerouteAt_ = now + REROUTE_EVERY;
    }
  } else {
    near_ = false;
    routedTo_.reset();
    if (!objective_.Active())
      ride_.OnFoot(w, self, fighting, target.entity.Get() != nullptr, routes_, RideTimes());
    routes_.ChooseGoalWhenDone(w, self, target);
  }
  routes_.Advance(self.Position(), WAYPOINT_REACHED);
  // In a team match the objective comes first: the bot shoots on the way instead of standing to fight.
  bool keepGoing = fighting && objective_.Goal() && w.Time() >= detourUntil_;
  if (walker_.Walk(w, self, *camera, fighting && !keepGoing ? target.entity.Get() : nullptr, WalkGoal(),
                   fighting)) {
    pickups_.Forget();
    if (const auto& goal = objective_.Goal(); goal && w.Time() >= detourUntil_) {
      // Stuck on the way to the objective: that leg stays out of its routes, and a new route goes round it;
      // only when there is none does it wander a few seconds before trying again.
      if (near_) {
        near_ = false;
        nearCheckAt_ = w.Time() + STRAIGHT_BLOCKED_FOR;
      } else {
        routes_.BlockAhead(w.Time());
      }
      if (routes_.RouteTo(w, self, *goal, Bias())) {
        routedTo_ = goal;
        rerouteAt_ = w.Time() + REROUTE_EVERY;
      } else {
        routes_.ChooseGoal(w, self, target);
        detourUntil_ = w.Time() + w.GetRandom().Range(2.0f, 5.0f);
        routedTo_.reset();
      }
    } else {
      routes_.ChooseGoal(w, self, target);
      routedTo_.reset();
    }
  }

  // Firing would end the spawn protection: a fresh bot uses it to get its aim on first.
  weapons_.Use(w, self, fighting, onTarget && !me->SpawnProtected(), aim.distance, Stats());
  // A flag carrier, or a bot holding a point, does not wander off to a crate.
  pickups_.Update(w, self, fighting || objective_.Urgent(), Stats());
  if (objective_.Urgent()) pickups_.Forget();
  shots_.Count(Stats());
}

}  // namespace fray
