#include "bots/bot_stats.h"

#include "match/game_manager.h"
#include "match/rpc.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "weapons/weapon_manager.h"

namespace fray {

void BotHitCounter::Rpcs(net::RpcRegistry& rpc) {
  CatalogueRpc(rpc, "ParticleHit", &BotHitCounter::ParticleHit);
}

void BotHitCounter::ParticleHit(Vector3, Vector3, int type) {
  // The RPC comes through the character's own view: these are the bot's own shots, type 1 the blood of a
  // player hit.
  auto* view = GetComponent<net::NetworkView>();
  if (type == 1 && view && view->IsMine()) ++GetWorld().State<BotStats>().hits;
}

namespace bots {

void ShotCounter::Count(BotStats& stats) {
  GameManager* gm = GameManager::Instance();
  auto* wm = gm && gm->player ? gm->player->GetComponent<WeaponManager>() : nullptr;
  Weapon* current = wm ? wm->CurrentWeapon() : nullptr;
  if (!current || current->type == WeaponType::Grenade) {
    weapon_ = nullptr;
    return;
  }
  if (weapon_.Get() == &current->GetEntity() && current->AMMO_IN_CLIP < clip_)
    stats.shots += clip_ - current->AMMO_IN_CLIP;
  weapon_ = &current->GetEntity();
  clip_ = current->AMMO_IN_CLIP;
}

}  // namespace bots
}  // namespace fray
