#include "match/damage_check.h"

#include <algorithm>

#include "match/network_vocabulary.h"
#include "match/player_manager.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/net/network_client.h"
#include "weapons/weapon_manager.h"

namespace fray {

namespace {
// A second's worth of the fastest weapon may arrive at once: hits bunch up behind a late packet.
constexpr float BURST_SECONDS = 1.0f;
// The shooter's rays start at its camera, which orbits a few units behind and above the body.
constexpr float CAMERA_SLACK = 15;

// Rays a weapon casts per shot, each a hit of its own; 0 for weapons whose damage is not reported.
int RaysPerShot(WeaponType type) {
  switch (type) {
    case WeaponType::Rifle:
      return 1;
    case WeaponType::Shootgun:
    case WeaponType::FlameThrower:
      return 3;
    default:
      return 0;
  }
}

float RangeOf(WeaponType type) {
  return type == WeaponType::FlameThrower ? WeaponManager::THROWER_RANGE : WeaponManager::HITSCAN_RANGE;
}

const Weapon* ReachingWeapon(const Entity& player, float damage, float distance) {
  auto* weapons = player.GetComponent<WeaponManager>();
  if (!weapons) return nullptr;
  for (const auto& ref : weapons->allWeapons) {
    const Weapon* w = ref.Get();
    if (w && RaysPerShot(w->type) && w->damage >= damage && RangeOf(w->type) + CAMERA_SLACK >= distance)
      return w;
  }
  return nullptr;
}
}  // namespace

AttackReach ReachOf(const Entity& player) {
  AttackReach reach;
  auto* weapons = player.GetComponent<WeaponManager>();
  if (!weapons) return reach;
  for (const auto& ref : weapons->allWeapons) {
    const Weapon* w = ref.Get();
    int rays = w ? RaysPerShot(w->type) : 0;
    if (!rays) continue;
    reach.maxDamage = std::max(reach.maxDamage, w->damage);
    if (w->ATTACK_RATE > 0) reach.hitsPerSecond = std::max(reach.hitsPerSecond, rays / w->ATTACK_RATE);
  }
  return reach;
}

Entity* LivingPlayerOf(World& world, int actor) {
  for (Entity* e : world.FindAllWithTag(Vocabulary::TAG_PLAYER)) {
    auto* view = e->GetComponent<net::NetworkView>();
    auto* vitals = e->GetComponent<PlayerManager>();
    if (view && view->Owner() == actor && vitals && !vitals->death && !vitals->reported_dead &&
        vitals->current_hp > 0)
      return e;
  }
  return nullptr;
}

std::string CheckDamage(World& world, const Entity& victim, int sender, float damage,
                        const std::string& fromPlayerId) {
  auto& net = world.System<net::NetworkClient>();
  std::string who = "actor " + std::to_string(sender);
  const net::NetworkPlayer* player = net.Player(sender);
  if (!player) return who + " is not in the room";
  if (player->nickname != fromPlayerId)
    return who + " (" + player->nickname + ") names '" + fromPlayerId + "' as the attacker";
  Entity* attacker = LivingPlayerOf(world, sender);
  if (!attacker) return who + " has no living player";
  if (!(damage >= 0)) return who + " sent damage " + std::to_string(damage);
  AttackReach reach = ReachOf(*attacker);
  if (damage > reach.maxDamage)
    return who + " sent damage " + std::to_string(damage) + ", over its strongest weapon's " +
           std::to_string(reach.maxDamage);
  float distance = (victim.Position() - attacker->Position()).Magnitude();
  if (!ReachingWeapon(*attacker, damage, distance))
    return who + " hit from " + std::to_string(distance) + " units, beyond the range of its weapons";

  DamageBudget::Account& a = world.State<DamageBudget>().accounts[sender];
  double now = world.Time();
  float capacity = std::max(1.0f, reach.hitsPerSecond * BURST_SECONDS);
  if (!a.started) {
    a.started = true;
    a.tokens = capacity;
  } else {
    a.tokens = std::min(capacity, a.tokens + static_cast<float>(now - a.at) * reach.hitsPerSecond);
  }
  a.at = now;
  if (a.tokens >= 1) {
    a.tokens -= 1;
    return {};
  }
  ++a.ignored;
  if (now - a.loggedAt >= 1.0) {
    LogLine("TakeDamage from " + who + " ignored: over its budget of " + std::to_string(reach.hitsPerSecond) +
            " hits a second (" + std::to_string(a.ignored) + " ignored)");
    a.loggedAt = now;
    a.ignored = 0;
  }
  return OVER_BUDGET;
}

}  // namespace fray
