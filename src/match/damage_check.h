#pragma once
// Which hits a victim's client takes: the shooter's client finds hits and reports them by the RPC
// `TakeDamage`, so the victim checks each report against what its real sender could have done.
#include <map>
#include <string>

namespace fray {

class World;
class Entity;

/// What one attacker's weapons can deal: the strongest hit and the most hits a second.
struct AttackReach {
  float maxDamage = 0;
  float hitsPerSecond = 0;
};

/// The reach of the weapons a player entity carries (its hit-scan and thrower weapons: projectiles do
/// their damage on the victim's own client and send no `TakeDamage`).
AttackReach ReachOf(const Entity& player);

/// Per attacker, the hits it may still report: a second's worth of its fastest weapon, refilled at that
/// rate. One per victim client (world state).
struct DamageBudget {
  struct Account {
    float tokens = 0;
    double at = 0;
    bool started = false;
    double loggedAt = -1e9;
    int ignored = 0;  // over-budget hits since the last log line
  };
  std::map<int, Account> accounts;  // by actor
};

/// Why a `TakeDamage(damage, fromPlayerId)` that actor `sender` sent should not be taken, or empty when it
/// may. Checks, in order: `fromPlayerId` is the sender's own nickname, the sender has a living player, the
/// damage is within its strongest weapon's, and the sender is within its hit budget. Hits over budget are
/// logged once a second (the log line counts them) and refused. Team rules go here too.
std::string CheckDamage(World& world, const Entity& victim, int sender, float damage,
                        const std::string& fromPlayerId);
/// The reason CheckDamage gives for a hit over the budget; such hits are logged once a second, not each.
inline constexpr const char* OVER_BUDGET = "over budget";

/// The living player entity of an actor in this world, or nullptr (dead, in a vehicle, or absent).
Entity* LivingPlayerOf(World& world, int actor);

}  // namespace fray
