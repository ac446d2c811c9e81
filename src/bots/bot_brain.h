#pragma once
#include <string>
#include <vector>

#include "bots/bot_aim.h"
#include "bots/bot_navigation.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/net/network_view.h"

namespace fray {

class Button;
class Entity;
class PlayerManager;

/// Marks a point of a map scene that bots walk between; the links come from what stands in the way.
class BotWaypoint : public Component {
 public:
  void Fields(FieldVisitor&) override {}
};

/// What one bot did in a run, as its report lists it.
struct BotStats {
  std::string name;
  int kills = 0;
  int deaths = 0;
  int shots = 0;
  int hits = 0;
  int pickups = 0;
  int errors = 0;
};

/// On the bot's own character: counts the hits its client shows (the blood of its own shots on players).
class BotHitCounter : public Component, public net::RpcReceiver {
 public:
  void Fields(FieldVisitor&) override {}
  void Rpcs(net::RpcRegistry& rpc) override;
  void ParticleHit(Vector3 position, Vector3 normal, int type);
};

/// The player of a bot client: each frame it reads what the client's own world shows (its character, the
/// other players' characters where a ray from its camera reaches them, crates, bonuses, the HUD) and sets
/// the virtual axes and buttons a person would: move, look, fire, reload, weapon keys, jump; and it clicks
/// the HUD's respawn and pickup buttons.
class BotBrain : public Component {
 public:
  bots::AimSkill skill;
  /// Farthest an enemy is engaged, metres.
  float engageRange = 90;
  /// Seconds of play between two car rides, drawn between these.
  float carEveryMin = 60;
  float carEveryMax = 120;
  /// Seconds a ride lasts, drawn between these.
  float driveMin = 15;
  float driveMax = 30;
  /// An enemy seen this near from the car ends the ride, metres.
  float carAlertRange = 30;

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void Update() override;

 private:
  struct Target {
    Ref<Entity> entity;
    float seenAt = 0;    // world time the bot first saw it this time
    float lostAt = -1;   // world time it went out of sight, -1 while seen
    float errorYaw = 0;  // first-sight aim error, degrees
    float errorPitch = 0;
  };

  void ReleaseAll();
  void BuildGraph();
  void WhileDead(PlayerManager& me);
  void Sense(Entity& self, Entity& camera);
  void Aim(Entity& self, Entity& camera, float& yawError, float& pitchError, float& distance);
  void Navigate(Entity& self, Entity& camera, bool fighting);
  void Weapons(Entity& self, bool fighting, bool onTarget, float distance);
  void Pickups(Entity& self);
  void ChooseGoal(Entity& self);
  bool Clear(Vector3 from, Vector3 to, const Entity* ignore, const Entity* wanted) const;
  bool Press(Button* button);
  /// Taps the desktop key of a shown, clickable button (its ButtonShortcut), as a person at a keyboard would.
  bool PressKey(Button* button, const std::string& key);
  void CountShots();

  BotStats& Stats();

  enum class CarPhase { None, MenuOpen, Spawned, Driving };
  /// The car ride: open the spawn menu, take a car, walk to it, get in; true while the bot drives.
  void CarOnFoot(Entity& self, bool fighting);
  void Drive();
  bool EnemyNear(Entity& car) const;
  Button* HudButton(const std::string& name) const;

  CarPhase carPhase_ = CarPhase::None;
  float nextCarAt_ = -1;
  float carPhaseAt_ = 0;
  float driveUntil_ = 0;
  Ref<Entity> car_;
  std::vector<Ref<Entity>> carsBefore_;
  Vector3 carLastPos_;
  float carMoveCheck_ = 0;
  float reverseUntil_ = 0;

  bots::WaypointGraph graph_;
  std::string graphScene_;
  std::vector<int> route_;
  int routeStep_ = 0;
  float nextGoalAt_ = 0;
  Ref<Entity> item_;       // a crate or bonus the bot is walking to
  Ref<Entity> nearBonus_;  // the bonus it stood on last frame
  bool nearBonusHad_ = false;
  bool pickupPressed_ = false;  // the pickup button was pressed and still shows
  float pickupPressedAt_ = 0;
  float nextPickupPress_ = 0;

  Target target_;
  float nextSense_ = 0;
  float strafe_ = 0;
  float nextStrafe_ = 0;
  float nextGrenade_ = 0;
  int grenadePhase_ = 0;
  float grenadeAt_ = 0;
  int gunSlot_ = 0;  // the slot held before a grenade
  float nextSwitch_ = 0;

  Vector3 lastPos_;
  float lastMoveCheck_ = 0;
  float stuckFor_ = 0;

  float deadSince_ = -1;
  float respawnAfter_ = 0;
  Ref<Entity> shotsWeapon_;
  int shotsClip_ = -1;
  Ref<Entity> lastPlayer_;
};

}  // namespace fray
