#pragma once
#include <string>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/net/network_view.h"

namespace fray {

class Entity;
class World;

/// What one bot did in a run, as its report lists it.
struct BotStats {
  std::string name;
  int kills = 0;
  int deaths = 0;
  int shots = 0;
  int hits = 0;
  int pickups = 0;
  int errors = 0;
  /// The room the bot played in (the last one it was in).
  std::string room;
  /// Deaths within SPAWN_DEATH_SECONDS of spawning.
  int spawn_deaths = 0;
  /// In a team match: the bot's team ("Red", "Blue") and the flags it captured; empty and 0 otherwise.
  std::string team;
  int captures = 0;
};

/// A death this soon after a spawn counts as a spawn death in a bot's report.
inline constexpr float SPAWN_DEATH_SECONDS = 3;

/// On the bot's own character: counts the hits its client shows (the blood of its own shots on players).
class BotHitCounter : public Component, public net::RpcReceiver {
 public:
  void Fields(FieldVisitor&) override {}
  void Rpcs(net::RpcRegistry& rpc) override;
  void ParticleHit(Vector3 position, Vector3 normal, int type);
};

namespace bots {

/// Counts the rounds that leave the clip of the gun the bot's character holds, frame by frame.
class ShotCounter {
 public:
  void Count(BotStats& stats);
  void Reset() { weapon_ = nullptr; }

 private:
  Ref<Entity> weapon_;
  int clip_ = -1;
};

}  // namespace bots
}  // namespace fray
