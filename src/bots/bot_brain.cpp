/*
 * Plays the game as one bot through the same virtual axes, keys and HUD buttons that a player's
 * input uses. Each Update picks one path: driving, waiting for respawn, or acting on foot. On
 * foot, Sense chooses an enemy, and then Aim, CarOnFoot, Navigate, Weapons and Pickups act on it
 * in that order. They share the target, the route through the waypoint graph, the wanted item and
 * the phase of a car trip. A negative time in `lostAt`, `deadSince_` or `nextCarAt_` means that
 * the moment has not been set.
 */
#include "bots/bot_brain.h"

#include <algorithm>
#include <cmath>

#include "hud/gui_manager.h"
#include "match/game_manager.h"
#include "match/player_manager.h"
#include "match/rpc.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/ui/ui.h"
#include "player/camera_rig.h"
#include "player/player_my_controller.h"
#include "util/find_object.h"
#include "vehicles/car_control_cs.h"
#include "weapons/weapon_manager.h"
#include "world/bonus.h"
#include "world/pick_up_weapon.h"

namespace fray {

namespace {

// Heights above a character's feet: where a bot aims and where its rays between waypoints run (above the
// street barriers and the plaza's low walls, which a person jumps or walks round).
constexpr float CHEST = 1.1f;
constexpr float WAYPOINT_RAY_HEIGHT = 1.4f;
constexpr float MAX_LINK = 48;
// Measured on the ground plane, so height differences between the character and the waypoint do
// not matter; cars use the wider CAR_WAYPOINT_REACHED.
constexpr float WAYPOINT_REACHED = 2.2f;
// Half the angle of view a bot notices enemies in, degrees: the picture plus a glance aside.
constexpr float NOTICE_ANGLE = 75;
// Seconds a bot keeps an enemy it lost sight of in mind, heading for where it last saw it.
constexpr float MEMORY = 4;
// Sensing casts a ray to each living enemy within the notice angle, so it runs about ten times a
// second and not every frame.
constexpr float SENSE_INTERVAL = 0.1f;
constexpr float ITEM_RANGE = 22;
constexpr float TARGET_RADIUS = 0.35f;
// The driver's door of a car, in the car's own frame: where a person walks up to get in.
const Vector3 CAR_DOOR(-1.6f, 0.2f, 0);
constexpr float CAR_WAYPOINT_REACHED = 6;
constexpr float CAR_WALK_TIMEOUT = 15;

Vector3 Flat(Vector3 v) {
  return Vector3(v.x, 0, v.z);
}

// A ray may hit a child of the character or car, or a parent of the entity asked about, so both
// directions of the hierarchy count as the same thing.
bool SameOrInside(const Entity* hit, const Entity* wanted) {
  return hit && wanted && (hit == wanted || hit->IsChildOf(*wanted) || wanted->IsChildOf(*hit));
}

}  // namespace

void BotHitCounter::Rpcs(net::RpcRegistry& rpc) {
  CatalogueRpc(rpc, "ParticleHit", &BotHitCounter::ParticleHit);
}

void BotHitCounter::ParticleHit(Vector3, Vector3, int type) {
  // The RPC comes through the character's own view: these are the bot's own shots, type 1 the blood of a
  // player hit.
  auto* view = GetComponent<net::NetworkView>();
  if (type == 1 && view && view->IsMine()) ++GetWorld().State<BotStats>().hits;
}

void BotBrain::Fields(FieldVisitor& v) {
  v("engageRange", engageRange);
}

void BotBrain::Awake() {
  // The brain outlives scene changes; Update notices a new scene name and rebuilds the waypoint
  // graph.
  GetWorld().DontDestroyOnLoad(GetEntity());
}

BotStats& BotBrain::Stats() {
  return GetWorld().State<BotStats>();
}

// Axes and held buttons have to be put back explicitly. "Fire" is the only button the brain holds
// down; the others are tapped.
void BotBrain::ReleaseAll() {
  Input& input = GetWorld().System<Input>();
  for (const char* axis : {"Horizontal", "Vertical", "Mouse X", "Mouse Y"}) input.SetAxis(axis, 0);
  input.SetButton("Fire", false);
}

// Answers two questions. With `wanted` null it asks whether the way is free; with `wanted` given
// it asks whether the ray reaches that entity first, so hitting nothing is then a no. Hits on
// `ignore` are stepped over once.
bool BotBrain::Clear(Vector3 from, Vector3 to, const Entity* ignore, const Entity* wanted) const {
  Vector3 d = to - from;
  float distance = d.Magnitude();
  if (distance < 1e-3f) return true;
  Vector3 dir = d * (1.0f / distance);
  RaycastHit hit;
  // Start a little out, so the ray does not begin inside the bot's own capsule when it looks past itself.
  Vector3 origin = from;
  for (int tries = 0; tries < 2; ++tries) {
    float left = Vector3::Distance(origin, to);
    if (!Physics::Raycast(GetWorld(), origin, dir, left, hit)) return wanted == nullptr;
    if (SameOrInside(hit.entity, wanted)) return true;
    // For a free way, a hit in the last half metre is tolerated. With 10 metres to go, a wall at
    // 9.7 passes and one at 9.0 blocks.
    if (!ignore || !SameOrInside(hit.entity, ignore)) return wanted == nullptr && hit.distance > left - 0.5f;
    // The ray met the entity to be ignored: go on from 0.7 past that hit for the second and last
    // try.
    origin = hit.point + dir * 0.7f;
  }
  return false;
}

// True means that the click was delivered, not that the game did what was asked.
bool BotBrain::Press(Button* button) {
  if (!button || !button->interactable || !button->IsActiveAndEnabled()) return false;
  button->onClick.Invoke(GetWorld());
  return true;
}

// The button only shows whether the action is on offer; the action itself goes through the key.
bool BotBrain::PressKey(Button* button, const std::string& key) {
  if (!button || !button->interactable || !button->IsActiveAndEnabled()) return false;
  GetWorld().System<Input>().TapButton(key);
  return true;
}

void BotBrain::BuildGraph() {
  World& w = GetWorld();
  // Noted first, because Update compares this name with the active scene to decide whether to
  // build again.
  graphScene_ = w.ActiveSceneName();
  std::vector<Vector3> points;
  for (BotWaypoint* p : w.FindObjectsOfType<BotWaypoint>()) points.push_back(p->GetEntity().Position());
  Vector3 up(0, WAYPOINT_RAY_HEIGHT, 0);
  graph_.Build(points, MAX_LINK,
               [&](Vector3 a, Vector3 b) { return Clear(a + up, b + up, nullptr, nullptr); });
  // A route holds indices into the graph, so it means nothing once the graph has been rebuilt.
  route_.clear();
  routeStep_ = 0;
}

// Replaces the route with one from the nearest waypoint the bot has a free way to. The goal is, in
// order: the waypoint nearest a lost enemy, often one in the middle, else a random one.
void BotBrain::ChooseGoal(Entity& self) {
  route_.clear();
  routeStep_ = 0;
  if (graph_.Size() == 0) return;
  World& w = GetWorld();
  Random& random = w.GetRandom();
  Vector3 up(0, WAYPOINT_RAY_HEIGHT, 0);
  int start = graph_.Nearest(self.Position(),
                             [&](Vector3 p, Vector3 wp) { return Clear(p + up, wp + up, &self, nullptr); });
  int goal = -1;
  if (target_.entity && target_.lostAt >= 0) {
    goal = graph_.Nearest(target_.entity->Position());
  } else if (random.Value() < 0.55f) {
    // Fights happen in the middle of a map: more often than not, head there.
    std::vector<int> middle;
    for (int i = 0; i < graph_.Size(); ++i)
      if (Flat(graph_.Point(i)).Magnitude() < 30) middle.push_back(i);
    if (!middle.empty()) goal = middle[random.Range(0, static_cast<int>(middle.size()))];
  }
  // Also catches a map with no waypoint in the middle, where `goal` is still -1.
  if (goal < 0) goal = random.Range(0, graph_.Size());
  route_ = graph_.Route(start, goal);
  // Start and goal can be the same waypoint, or no way may join them. A step to a random neighbour
  // keeps the bot moving instead of standing on a finished route.
  if (route_.size() <= 1 && !graph_.Links(start).empty()) {
    const auto& links = graph_.Links(start);
    route_ = {start, links[random.Range(0, static_cast<int>(links.size()))]};
  }
}

// `deadSince_` holds the moment the respawn button was first seen pressable, not the moment of
// death. If the button goes away, the wait begins again with a new random delay.
void BotBrain::WhileDead(PlayerManager&) {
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
  // Clearing the time after a press means that a bot still dead on the next frame draws a new
  // delay before it presses again.
  if (w.Time() - deadSince_ >= respawnAfter_ && Press(respawn)) deadSince_ = -1;
}

// Refreshes the target from what the camera can see. A target still in sight is kept even when
// another enemy is nearer, which stops the bot from flicking between two; only without one is the
// nearest visible enemy taken.
void BotBrain::Sense(Entity& self, Entity& camera) {
  World& w = GetWorld();
  Vector3 eye = camera.Position();
  Vector3 look = camera.Forward();
  std::vector<bots::Seen> seen;
  std::vector<Entity*> entities;
  bool keepSeen = false;
  for (PlayerManager* other : w.FindObjectsOfType<PlayerManager>()) {
    Entity& e = other->GetEntity();
    if (&e == &self || other->death) continue;
    auto* view = other->GetComponent<net::NetworkView>();
    if (!view || view->IsMine()) continue;
    Vector3 chest = e.Position() + Vector3(0, CHEST, 0);
    bool inView = Vector3::Angle(look, chest - eye) <= NOTICE_ANGLE;
    // The angle is tested first, so no ray is cast for players outside the noticed cone.
    bool visible = inView && Clear(eye, chest, &self, &e);
    if (visible && target_.entity.Get() == &e) keepSeen = true;
    // The id is the index into `entities`, which turns the answer of NearestVisible back into an
    // entity.
    seen.push_back({static_cast<int>(entities.size()), e.Position(), visible});
    entities.push_back(&e);
  }
  float now = w.Time();
  if (keepSeen) {
    if (target_.lostAt >= 0) {
      // Seen again: the aim settles anew but the reaction is that of someone who expected it.
      target_.lostAt = -1;
      // With the default reactionMin of 0.22 the bot may fire again after 0.11 seconds.
      target_.seenAt = now + skill.reactionMin * 0.5f;
    }
    return;
  }
  if (auto best = bots::NearestVisible(self.Position(), seen, engageRange)) {
    Random& r = w.GetRandom();
    target_.entity = entities[*best];
    target_.seenAt = now;
    target_.lostAt = -1;
    // The time set from this lies in the future until the reaction is over. Update holds fire
    // until then, and Aim treats the negative tracking time as 0, which leaves the error at its
    // full size.
    float reaction = bots::ReactionDelay(skill, r.Value());
    // The reaction is kept as a shift of the first-sight time, so `now - seenAt` counts from the reaction.
    target_.seenAt = now + reaction;
    target_.errorYaw = r.Range(-skill.errorDegrees, skill.errorDegrees);
    // The vertical error is kept smaller: 4 degrees of skill error give at most 2.4 here.
    target_.errorPitch = r.Range(-skill.errorDegrees, skill.errorDegrees) * 0.6f;
    return;
  }
  if (target_.entity && target_.lostAt < 0) {
    // Set before ChooseGoal, which heads for the enemy only when `lostAt` is no longer negative.
    target_.lostAt = now;
    ChooseGoal(self);
  }
  if (target_.entity && target_.lostAt >= 0 && now - target_.lostAt > MEMORY) target_.entity = nullptr;
}

// Turns the camera one step toward the enemy, or toward where the bot is walking, and reports the
// error that remains. Without a controller or rig it returns early and leaves the three outputs as
// the caller set them.
void BotBrain::Aim(Entity& self, Entity& camera, float& yawError, float& pitchError, float& distance) {
  World& w = GetWorld();
  Input& input = w.System<Input>();
  auto* controller = self.GetComponent<PlayerMyController>();
  auto* me = self.GetComponent<PlayerManager>();
  FreeLookCam* rig = me && me->camera ? me->camera->GetComponent<FreeLookCam>() : nullptr;
  if (!controller || !rig) return;
  // Starting from the present yaw means no sideways turn when there is nothing to look at.
  bots::LookAngles wanted{rig->lookAngle, 0};
  bool fighting = target_.entity && target_.lostAt < 0;
  if (fighting) {
    Vector3 chest = target_.entity->Position() + Vector3(0, CHEST, 0);
    wanted = bots::LookAnglesTo(camera.Position(), chest);
    distance = Vector3::Distance(camera.Position(), chest);
    float scale = bots::AimErrorScale(skill, std::max(0.0f, w.Time() - target_.seenAt));
    wanted.yaw += target_.errorYaw * scale;
    wanted.pitch += target_.errorPitch * scale;
  } else {
    Vector3 heading;
    // The same order of car, item and route as in Navigate, so that the bot faces the way it
    // walks. A remembered enemy comes last, once the route is used up.
    if (carPhase_ == CarPhase::Spawned && car_) {
      heading = car_->TransformPoint(CAR_DOOR) - self.Position();
    } else if (item_) {
      heading = item_->Position() - self.Position();
    } else if (routeStep_ < static_cast<int>(route_.size())) {
      heading = graph_.Point(route_[routeStep_]) - self.Position();
    } else if (target_.entity) {
      heading = target_.entity->Position() - self.Position();
    }
    // Close to the goal the direction swings wildly with small steps, so within half a metre the
    // present yaw is kept.
    if (Flat(heading).Magnitude() > 0.5f) wanted.yaw = bots::LookAnglesTo(Vector3(), Flat(heading)).yaw;
    wanted.pitch = 4;
  }
  yawError = bots::AngleDelta(rig->lookAngle, wanted.yaw);
  pitchError = wanted.pitch - controller->V_LookAngle;
  float dt = w.DeltaTime();
  // Example with the default skill at 60 frames a second: an error of 30 degrees gives a share of
  // 0.15, so a step of 4.5, under the limit of 7. An error of 90 would ask for 13.5 and is held to
  // 7.
  float yawStep = bots::TurnStep(skill, yawError, dt);
  float pitchStep = bots::TurnStep(skill, pitchError, dt);
  // The rig turns by the smoothed "Mouse X" times its turn speed each frame; the look angle moves by
  // "Mouse Y" times the controller's sensitivity, downwards for negative values.
  input.SetAxis("Mouse X", rig->turnSpeed > 0 ? yawStep / rig->turnSpeed : 0);
  input.SetAxis("Mouse Y", controller->mouseYSens > 0 ? -pitchStep / controller->mouseYSens : 0);
  // What is left after this frame's turn is what the next shot would miss by.
  yawError -= yawStep;
  pitchError -= pitchStep;
}

// Sets the two walking axes, relative to the camera. In a fight the bot strafes and keeps its
// distance; otherwise it walks to the car, the item or the next waypoint. A check about once a
// second frees it when it is stuck.
void BotBrain::Navigate(Entity& self, Entity& camera, bool fighting) {
  World& w = GetWorld();
  Input& input = w.System<Input>();
  Random& random = w.GetRandom();
  float now = w.Time();
  if (graph_.Size() > 0 && routeStep_ >= static_cast<int>(route_.size()) && now >= nextGoalAt_) {
    ChooseGoal(self);
    // At most one new goal every half second from here, even when the chosen route is empty or
    // already walked.
    nextGoalAt_ = now + 0.5f;
  }
  while (routeStep_ < static_cast<int>(route_.size()) &&
         Vector3::Distance(Flat(self.Position()), Flat(graph_.Point(route_[routeStep_]))) < WAYPOINT_REACHED)
    ++routeStep_;

  Vector3 forward = Flat(camera.Forward()).Normalized();
  // The forward vector turned a quarter to the right: forward (0, 0, 1) gives right (1, 0, 0).
  Vector3 right(forward.z, 0, -forward.x);
  float h = 0, v = 0;
  if (fighting) {
    if (now >= nextStrafe_) {
      strafe_ = random.Value() < 0.5f ? -1.0f : 1.0f;
      // The second draw overrides the first, so the bot stands still a quarter of the time and
      // goes left or right three eighths each.
      if (random.Value() < 0.25f) strafe_ = 0;
      nextStrafe_ = now + random.Range(0.6f, 1.8f);
    }
    float d = Vector3::Distance(self.Position(), target_.entity->Position());
    h = strafe_;
    // Close in beyond 25, back off at half speed under 6, and hold the distance in between.
    v = d > 25 ? 1.0f : (d < 6 ? -0.5f : 0.0f);
  } else {
    Vector3 goal;
    bool moving = false;
    if (carPhase_ == CarPhase::Spawned && car_) {
      goal = car_->TransformPoint(CAR_DOOR);
      moving = true;
    } else if (item_) {
      goal = item_->Position();
      moving = true;
    } else if (routeStep_ < static_cast<int>(route_.size())) {
      goal = graph_.Point(route_[routeStep_]);
      moving = true;
    }
    if (moving) {
      Vector3 dir = Flat(goal - self.Position()).Normalized();
      h = Vector3::Dot(dir, right);
      v = Vector3::Dot(dir, forward);
      // Dividing by the larger part pushes one axis to its full value while keeping the direction:
      // a diagonal of 0.71 and 0.71 becomes 1 and 1.
      float m = std::max(std::abs(h), std::abs(v));
      if (m > 1e-3f) {
        h /= m;
        v /= m;
      }
      // Walking backwards toward a goal behind the camera would keep the body facing away; turn first.
      if (v < 0.1f) v = 0.1f;
    }
  }
  input.SetAxis("Horizontal", h);
  input.SetAxis("Vertical", v);

  // Stuck against something: jump, and after a few tries go somewhere else.
  if (now - lastMoveCheck_ >= 1.0f) {
    // The forward value of 0.1 that is used while turning round does not count as an attempt to
    // walk.
    bool wantsToMove = h != 0 || v > 0.2f;
    if (wantsToMove && Vector3::Distance(Flat(self.Position()), Flat(lastPos_)) < 0.6f) {
      stuckFor_ += now - lastMoveCheck_;
      input.TapButton("Jump");
      // Checks are at least a second apart, so this takes about three failed ones in a row. The
      // item is dropped as well, or it would go on taking precedence over the new route.
      if (stuckFor_ >= 3) {
        stuckFor_ = 0;
        item_ = nullptr;
        ChooseGoal(self);
      }
    } else {
      stuckFor_ = 0;
    }
    lastPos_ = self.Position();
    lastMoveCheck_ = now;
  }
}

// Works the trigger and the weapon keys. A grenade throw spans several frames and returns early
// while it runs, so gun handling cannot disturb it.
void BotBrain::Weapons(Entity& self, bool fighting, bool onTarget, float distance) {
  World& w = GetWorld();
  Input& input = w.System<Input>();
  auto* wm = self.GetComponent<WeaponManager>();
  Weapon* current = wm ? wm->CurrentWeapon() : nullptr;
  float now = w.Time();
  if (!wm || !current) {
    input.SetButton("Fire", false);
    return;
  }
  // A grenade: pick it, throw it, go back to the gun held before.
  if (grenadePhase_ > 0) {
    input.SetButton("Fire", false);
    if (grenadePhase_ == 1 && now >= grenadeAt_) {
      if (current->type == WeaponType::Grenade) {
        input.TapButton("Fire");
        // Counted here because CountShots leaves grenades out.
        ++Stats().shots;
      }
      grenadePhase_ = 2;
      // Phase 1 gave the weapon change 0.35 seconds; phase 2 gives the throw 1.3 seconds before
      // the gun comes back.
      grenadeAt_ = now + 1.3f;
    } else if (grenadePhase_ == 2 && now >= grenadeAt_) {
      // Slots count from 0 and the keys from 1, so slot 0 is "Weapon1". If the bot no longer holds
      // a grenade, there is nothing to switch back from.
      if (current->type == WeaponType::Grenade) input.TapButton("Weapon" + std::to_string(gunSlot_ + 1));
      grenadePhase_ = 0;
    }
    return;
  }
  if (fighting && onTarget && distance > 9 && distance < 28 && now >= nextGrenade_) {
    // Set before the search, so a bot without grenades does not go through its weapons again on
    // each frame.
    nextGrenade_ = now + w.GetRandom().Range(12.0f, 22.0f);
    for (size_t i = 0; i < wm->weapons.size() && i < 4; ++i) {
      Weapon* g = wm->weapons[i].Get();
      if (g && g->type == WeaponType::Grenade && (g->AMMO_IN_CLIP > 0 || g->HAS_AMMO > 0)) {
        input.SetButton("Fire", false);
        gunSlot_ = std::clamp(wm->current_local_weapon, 0, 3);
        input.TapButton("Weapon" + std::to_string(i + 1));
        grenadePhase_ = 1;
        grenadeAt_ = now + 0.35f;
        return;
      }
    }
  }
  // Holding a grenade outside a throw, or a gun with nothing left: the next weapon, as a person presses Q.
  bool empty = current->AMMO_IN_CLIP <= 0;
  bool spent = current->type == WeaponType::Grenade || (empty && !current->HasReserve());
  if (spent) {
    input.SetButton("Fire", false);
    if (now >= nextSwitch_) {
      input.TapButton("NextWeapon");
      nextSwitch_ = now + 0.5f;
    }
    return;
  }
  // Held down while the aim is on target, and let go on an empty clip.
  input.SetButton("Fire", onTarget && !empty);
  // Outside a fight a clip less than half full is topped up: with a size of 30, from 14 rounds
  // down.
  if (!fighting && current->AMMO_IN_CLIP < current->CLIP_SIZE / 2 && current->HasReserve() &&
      !wm->IS_RELOADING())
    input.TapButton("Reload");
}

// Does three jobs in turn: takes what an open crate offers, counts the bonuses the bot has picked
// up, and chooses the next item to walk to.
void BotBrain::Pickups(Entity& self) {
  World& w = GetWorld();
  // The HUD offers what an open crate holds: take it, once, as a person would; it counts when the offer goes
  // with the press (a refused or stale offer stays on the screen).
  GuiManager* gui = GuiManager::Instance();
  bool offered = gui && gui->pickup_button && gui->pickup_button->ActiveInHierarchy();
  float now = w.Time();
  if (pickupPressed_ && !offered) {
    ++Stats().pickups;
    item_ = nullptr;
  }
  // A press that has not made the offer go away within a second is forgotten without being
  // counted, and the bot may press again.
  if (!offered || now - pickupPressedAt_ > 1.0f) pickupPressed_ = false;
  if (offered && !pickupPressed_ && now >= nextPickupPress_ &&
      Press(gui->pickup_button->GetComponent<Button>())) {
    pickupPressed_ = true;
    pickupPressedAt_ = now;
    nextPickupPress_ = now + 1.0f;
  }
  // A bonus the bot stood on that has gone or is taken was its own (the game decides between two at once).
  if (nearBonus_) {
    auto* bonus = nearBonus_->GetComponent<Bonus>();
    if (!bonus || bonus->got || !nearBonus_->ActiveInHierarchy()) {
      ++Stats().pickups;
      nearBonus_ = nullptr;
    }
  } else if (nearBonusHad_) {
    // The bot stood by a bonus on the last pass, yet the reference is now empty: the entity itself
    // has gone, so this counts as a pickup too.
    ++Stats().pickups;
  }
  nearBonusHad_ = false;
  nearBonus_ = nullptr;
  for (Bonus* bonus : w.FindObjectsOfType<Bonus>())
    if (!bonus->got && Vector3::Distance(Flat(self.Position()), Flat(bonus->GetEntity().Position())) < 1.6f) {
      nearBonus_ = &bonus->GetEntity();
      nearBonusHad_ = true;
    }
  if (item_ && !item_->ActiveInHierarchy()) item_ = nullptr;
  if (item_)
    if (auto* bonus = item_->GetComponent<Bonus>(); bonus && bonus->got) item_ = nullptr;
  // An item already chosen is kept, and no search is made while an enemy is in sight.
  if (item_ || (target_.entity && target_.lostAt < 0)) return;
  Entity* best = nullptr;
  float bestDistance = ITEM_RANGE;
  Vector3 eye = self.Position() + Vector3(0, WAYPOINT_RAY_HEIGHT, 0);
  auto consider = [&](Entity& e) {
    float d = Vector3::Distance(self.Position(), e.Position());
    // The distance test spares the ray for anything no nearer than the best so far; it starts at
    // ITEM_RANGE, which also serves as the limit.
    if (d >= bestDistance) return;
    if (!Clear(eye, e.Position() + Vector3(0, 0.3f, 0), &self, &e)) return;
    best = &e;
    bestDistance = d;
  };
  for (PickUpWeapon* crate : w.FindObjectsOfType<PickUpWeapon>()) consider(crate->GetEntity());
  for (Bonus* bonus : w.FindObjectsOfType<Bonus>())
    if (!bonus->got) consider(bonus->GetEntity());
  item_ = best;
}

// Infers shots from the drop in the clip between two frames: from 30 to 27 adds 3. A reload raises
// the number and adds nothing, and a change of weapon only sets a new starting point.
void BotBrain::CountShots() {
  GameManager* gm = GameManager::Instance();
  auto* wm = gm && gm->player ? gm->player->GetComponent<WeaponManager>() : nullptr;
  Weapon* current = wm ? wm->CurrentWeapon() : nullptr;
  if (!current || current->type == WeaponType::Grenade) {
    shotsWeapon_ = nullptr;
    return;
  }
  if (shotsWeapon_.Get() == &current->GetEntity() && current->AMMO_IN_CLIP < shotsClip_)
    Stats().shots += shotsClip_ - current->AMMO_IN_CLIP;
  shotsWeapon_ = &current->GetEntity();
  shotsClip_ = current->AMMO_IN_CLIP;
}

Button* BotBrain::HudButton(const std::string& name) const {
  GuiManager* gui = GuiManager::Instance();
  Entity* e = gui ? FindObject::Find(&gui->GetEntity(), name) : nullptr;
  return e ? e->GetComponent<Button>() : nullptr;
}

// Looks all round from above the car, with no limit on the angle of view, and passes over the
// car's own body.
bool BotBrain::EnemyNear(Entity& car) const {
  Vector3 eye = car.Position() + Vector3(0, WAYPOINT_RAY_HEIGHT, 0);
  for (PlayerManager* other : GetWorld().FindObjectsOfType<PlayerManager>()) {
    if (other->death) continue;
    auto* view = other->GetComponent<net::NetworkView>();
    if (!view || view->IsMine()) continue;
    Entity& e = other->GetEntity();
    Vector3 chest = e.Position() + Vector3(0, CHEST, 0);
    if (Vector3::Distance(eye, chest) <= carAlertRange && Clear(eye, chest, &car, &e)) return true;
  }
  return false;
}

// Takes a car trip step by step: wait for the time, open the spawn menu, choose a tile, walk to
// the new car and get in. Each call advances at most one phase, and a failed step goes through
// `later`, which drops the trip and draws a new waiting time.
void BotBrain::CarOnFoot(Entity& self, bool fighting) {
  World& w = GetWorld();
  Random& random = w.GetRandom();
  float now = w.Time();
  GameManager* gm = GameManager::Instance();
  GuiManager* gui = GuiManager::Instance();
  // Drawn on the first call, so the bot does not go for a car straight away.
  if (nextCarAt_ < 0) nextCarAt_ = now + random.Range(carEveryMin, carEveryMax);
  auto later = [&] {
    carPhase_ = CarPhase::None;
    car_ = nullptr;
    nextCarAt_ = now + random.Range(carEveryMin, carEveryMax);
  };
  // An enemy in sight ends the trip in any phase. The menu is closed first, so that it does not
  // stay open during the fight.
  if (fighting && carPhase_ != CarPhase::None) {
    if (gui && gui->spawn_menu && gui->spawn_menu->ActiveSelf()) Press(HudButton("Close"));
    later();
    return;
  }
  switch (carPhase_) {
    case CarPhase::None:
      // A car only when the room's cap leaves one and nobody is about.
      if (fighting || target_.entity || now < nextCarAt_ || !gm || !gui || !gui->spawn_menu) return;
      // With the cap reached or a spawn under way, ask again in 5 to 15 seconds and not after the
      // full interval.
      if (gm->curCarAmount >= gm->playerCarLimit || gm->spawn_process) {
        nextCarAt_ = now + random.Range(5.0f, 15.0f);
        return;
      }
      // The cars that exist before the choice; the new one is recognised later by not being among
      // these.
      carsBefore_.clear();
      for (CarControlCS* c : w.FindObjectsOfType<CarControlCS>()) carsBefore_.push_back(&c->GetEntity());
      if (!gui->spawn_menu->ActiveSelf() && !Press(HudButton("SpawnMenuButton"))) {
        later();
        return;
      }
      carPhase_ = CarPhase::MenuOpen;
      carPhaseAt_ = now;
      return;
    case CarPhase::MenuOpen: {
      // A person looks over the menu for a moment before choosing.
      if (now - carPhaseAt_ < 0.4f) return;
      Button* tile = HudButton(random.Value() < 0.7f ? "Car_Buggy" : "Car_Truck");
      if (!Press(tile)) tile = nullptr;
      // Closed whether or not the tile could be pressed.
      if (gui && gui->spawn_menu && gui->spawn_menu->ActiveSelf()) Press(HudButton("Close"));
      if (!tile) {
        later();
        return;
      }
      carPhase_ = CarPhase::Spawned;
      carPhaseAt_ = now;
      return;
    }
    case CarPhase::Spawned: {
      if (!car_) {
        // The car that appeared in front of the bot since it chose one.
        float best = 12;
        for (CarControlCS* c : w.FindObjectsOfType<CarControlCS>()) {
          Entity& e = c->GetEntity();
          bool known = false;
          for (const Ref<Entity>& b : carsBefore_) known = known || b.Get() == &e;
          float d = Vector3::Distance(e.Position(), self.Position());
          if (!known && !c->carOccupied && d < best) {
            best = d;
            car_ = &e;
          }
        }
      }
      auto* seat = car_ ? car_->GetComponent<CarControlCS>() : nullptr;
      // Covers a car that never appeared as well as one that could not be reached or was taken.
      if (now - carPhaseAt_ > CAR_WALK_TIMEOUT || (seat && seat->carOccupied)) {
        later();
        return;
      }
      // The car must name this bot as its current player and the HUD must offer the keys; until
      // both hold, Navigate goes on walking to the door.
      if (seat && seat->curPlayer.Get() == &self && PressKey(HudButton("CarKeys"), "Vehicle")) {
        carPhase_ = CarPhase::Driving;
        carPhaseAt_ = now;
        driveUntil_ = now + random.Range(driveMin, driveMax);
        carLastPos_ = car_->Position();
        carMoveCheck_ = now;
        reverseUntil_ = 0;
        route_.clear();
        routeStep_ = 0;
      }
      return;
    }
    // Reached only while Update does not hand over to Drive, that is until the car reports that it
    // can be driven.
    case CarPhase::Driving:
      // Tapped the enter button but still on foot: the seat went to someone else.
      if (now - carPhaseAt_ > 1.5f) later();
      return;
  }
}

// Drives along random routes until the time is up or an enemy comes near. Needs `car_` to be set,
// which Update checks before calling.
void BotBrain::Drive() {
  World& w = GetWorld();
  Input& input = w.System<Input>();
  Random& random = w.GetRandom();
  float now = w.Time();
  Entity& car = *car_;
  // Axes keep their last value, so what Aim and Weapons set on foot has to be cleared here.
  input.SetAxis("Mouse X", 0);
  input.SetAxis("Mouse Y", 0);
  input.SetButton("Fire", false);
  Button* leave = HudButton("Leave Car");
  if (now >= driveUntil_ || EnemyNear(car)) {
    input.SetAxis("Horizontal", 0);
    input.SetAxis("Vertical", 0);
    PressKey(leave, "Vehicle");
    carPhase_ = CarPhase::None;
    car_ = nullptr;
    route_.clear();
    routeStep_ = 0;
    nextCarAt_ = now + random.Range(carEveryMin, carEveryMax);
    return;
  }
  if (graph_.Size() > 0 && routeStep_ >= static_cast<int>(route_.size())) {
    // The graph is the one used on foot; the goal is simply any waypoint, with no preference for
    // the middle.
    route_ = graph_.Route(graph_.Nearest(car.Position()), random.Range(0, graph_.Size()));
    routeStep_ = 0;
  }
  while (routeStep_ < static_cast<int>(route_.size()) &&
         Vector3::Distance(Flat(car.Position()), Flat(graph_.Point(route_[routeStep_]))) <
             CAR_WAYPOINT_REACHED)
    ++routeStep_;
  float steer = 0, throttle = 1;
  if (routeStep_ < static_cast<int>(route_.size())) {
    Vector3 to = Flat(graph_.Point(route_[routeStep_]) - car.Position());
    Vector3 forward = Flat(car.Forward());
    float angle =
        bots::AngleDelta(bots::LookAnglesTo(Vector3(), forward).yaw, bots::LookAnglesTo(Vector3(), to).yaw);
    // Proportional up to 30 degrees: 15 to the right gives 0.5, and anything beyond 30 gives full
    // lock.
    steer = std::clamp(angle / 30.0f, -1.0f, 1.0f);
    // Slow down for a sharp turn.
    if (std::abs(angle) > 60) throttle = 0.5f;
  }
  // Stuck against something: back off with the wheels turned the other way, then try again.
  if (now - carMoveCheck_ >= 1.5f) {
    // Less than a metre in 1.5 seconds counts as stuck. The first test keeps a reversal already
    // under way from being extended.
    if (now >= reverseUntil_ && Vector3::Distance(Flat(car.Position()), Flat(carLastPos_)) < 1.0f)
      reverseUntil_ = now + 1.5f;
    carLastPos_ = car.Position();
    carMoveCheck_ = now;
  }
  if (now < reverseUntil_) {
    steer = -steer;
    throttle = -1;
  }
  input.SetAxis("Horizontal", steer);
  input.SetAxis("Vertical", throttle);
}

// Driving is settled first and returns, so none of the steps on foot run in a moving car. On foot
// the order matters: Sense sets the target that Aim uses, Aim gives the errors that decide on
// firing, and CarOnFoot sets the car that Navigate walks to.
void BotBrain::Update() {
  World& w = GetWorld();
  GameManager* gm = GameManager::Instance();
  if (carPhase_ == CarPhase::Driving && car_) {
    auto* seat = car_->GetComponent<CarControlCS>();
    if (seat && seat->canDrive) {
      Drive();
      return;
    }
  }
  if (!gm || !gm->player) {
    ReleaseAll();
    return;
  }
  Entity& self = *gm->player;
  auto* me = self.GetComponent<PlayerManager>();
  if (!me) return;
  // A changed player entity marks a respawn or a new match; whatever referred to the old character
  // is dropped.
  if (lastPlayer_.Get() != &self) {
    // A new life: a fresh character with a fresh inventory.
    lastPlayer_ = &self;
    if (!self.GetComponent<BotHitCounter>()) self.AddComponent<BotHitCounter>();
    target_ = Target{};
    item_ = nullptr;
    route_.clear();
    routeStep_ = 0;
    grenadePhase_ = 0;
    shotsWeapon_ = nullptr;
    lastPos_ = self.Position();
    // Position and time are reset together, or the first stuck check would measure from where the
    // old character stood.
    lastMoveCheck_ = w.Time();
  }
  if (me->death) {
    WhileDead(*me);
    return;
  }
  deadSince_ = -1;
  if (graphScene_ != w.ActiveSceneName()) BuildGraph();
  Entity* camera = me->look_camera.Get();
  if (!camera) return;
  if (w.Time() >= nextSense_) {
    Sense(self, *camera);
    nextSense_ = w.Time() + SENSE_INTERVAL;
  }
  float yawError = 180, pitchError = 90, distance = 0;
  // Read after Sense, which may just have found or lost the enemy.
  bool fighting = target_.entity && target_.lostAt < 0;
  Aim(self, *camera, yawError, pitchError, distance);
  // `seenAt` includes the reaction delay, so an enemy is aimed at from the first moment but not
  // fired on until that time has come.
  bool reacted = fighting && w.Time() >= target_.seenAt;
  bool onTarget = reacted && bots::OnTarget(yawError, pitchError, distance, TARGET_RADIUS);
  CarOnFoot(self, fighting);
  Navigate(self, *camera, fighting);
  Weapons(self, fighting, onTarget, distance);
  Pickups(self);
  CountShots();
}

}  // namespace fray
