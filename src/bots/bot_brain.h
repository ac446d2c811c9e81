#pragma once
#include <optional>
#include <string>

#include "bots/bot_aim.h"
#include "bots/bot_car_ride.h"
#include "bots/bot_objective.h"
#include "bots/bot_pickups.h"
#include "bots/bot_routes.h"
#include "bots/bot_senses.h"
#include "bots/bot_stats.h"
#include "bots/bot_walker.h"
#include "bots/bot_weapon_choice.h"
#include "platform/core/component.h"
#include "platform/core/object.h"

namespace fray {

namespace bots {
/// How the lines of a flag carrier's trail (took, carrying, died, captured) begin in its world's log.
inline constexpr const char* FLAG_LOG = "Bot: flag: ";
}  // namespace bots

class Entity;
class PlayerManager;

/// The player of a bot client: each frame it reads what the client's own world shows (its character, the
/// other players' characters where a ray from its camera reaches them, crates, bonuses, the HUD) and sets
/// the virtual axes and buttons a person would: move, look, fire, reload, weapon keys, jump; and it clicks
/// the HUD's respawn and pickup buttons. Each of those is a part of its own (bots::Senses, bots::Look,
/// bots::Routes, bots::Walker, bots::WeaponChoice, bots::Pickups, bots::CarRide, bots::ShotCounter); the
/// brain runs them in order and keeps what a new life resets.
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
  void ReleaseAll();
  void WhileDead();
  void NewLife(Entity& self);
  /// Where the bot walks now: the door of its car, the item it wants, a team match's objective once near it,
  /// or the next waypoint of its route.
  std::optional<Vector3> WalkGoal() const;
  bots::CarRideTimes RideTimes() const;
  /// How the bot's routes to its objective lean: away from enemies, along its own flank.
  bots::RouteBias Bias() const;
  BotStats& Stats();

  bots::Senses senses_;
  bots::Routes routes_;
  bots::Walker walker_;
  bots::WeaponChoice weapons_;
  bots::Pickups pickups_;
  bots::CarRide ride_;
  bots::ShotCounter shots_;
  bots::Objective objective_;
  std::optional<Vector3> routedTo_;  // the objective the route was last made for
  bool near_ = false;                // the objective is close, and the way straight there clear
  float nearCheckAt_ = 0;            // when to look at that way again
  float rerouteAt_ = 0;              // a new route while the bot has none, from then on
  float detourUntil_ = 0;            // a stuck bot wanders off its objective's route until then
  float trailAt_ = 0;                // the next line of a carrier's trail in the log
  float tookAt_ = 0;                 // when it took the flag it carries

  float deadSince_ = -1;
  float spawnedAt_ = -1;  // when the current character spawned, -1 when it came out of a vehicle
  bool deathCounted_ = false;
  float respawnAfter_ = 0;
  Ref<Entity> lastPlayer_;
  std::string markedRoom_;     // the room whose players were told this one is a bot
  BotStats* stats_ = nullptr;  // the world's, looked up once
};

}  // namespace fray
