#pragma once

namespace fray {

class Entity;
class World;
struct BotStats;

namespace bots {

/// What a bot does with its weapons: fires while on target, throws a grenade now and then at a middle
/// distance, reloads between fights and moves on from a spent weapon, all through the player's keys.
class WeaponChoice {
 public:
  void Use(World& world, Entity& self, bool fighting, bool onTarget, float distance, BotStats& stats);
  /// A new life: no grenade on its way.
  void Reset() { grenadePhase_ = 0; }

 private:
  float nextGrenade_ = 0;
  int grenadePhase_ = 0;
  float grenadeAt_ = 0;
  int gunSlot_ = 0;  // the slot held before a grenade
  float nextSwitch_ = 0;
};

}  // namespace bots
}  // namespace fray
