#pragma once
#include "platform/core/object.h"

namespace fray {

class Entity;
class World;
struct BotStats;

namespace bots {

/// A bot's interest in what lies about: the crate or bonus in sight it walks to, the crate offer on the HUD
/// it takes, and the count of what it got.
class Pickups {
 public:
  void Update(World& world, Entity& self, bool fighting, BotStats& stats);
  /// The crate or bonus the bot is walking to, or nullptr.
  Entity* Item() const { return item_.Get(); }
  void Forget() { item_ = nullptr; }

 private:
  Ref<Entity> item_;
  Ref<Entity> nearBonus_;  // the bonus it stood on last frame
  bool nearBonusHad_ = false;
  bool pressed_ = false;  // the pickup button was pressed and still shows
  float pressedAt_ = 0;
  float nextPress_ = 0;
};

}  // namespace bots
}  // namespace fray
