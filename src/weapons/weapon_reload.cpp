// Reloads and hand-grenade throws of the local player, on their fixed timing.
#include "match/player_manager.h"
#include "match/rpc.h"
#include "platform/anim/animator.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "weapons/weapon_manager.h"

namespace fray {

bool WeaponManager::RELOAD_CONDITION() const {
  Weapon* w = CurrentWeapon();
  if (!w) return false;
  World& world = GetWorld();
  if (world.System<Input>().GetButton("Reload") && w->AMMO_IN_CLIP != w->CLIP_SIZE) return true;
  // An empty clip reloads by itself once the last attack's cycle is over.
  return w->AMMO_IN_CLIP <= 0 && world.FixedTime() >= w->NEXT_ATTACK_EVENT;
}

void WeaponManager::TryReload() {
  Weapon* w = CurrentWeapon();
  if (!w || w->HAS_AMMO <= 0) return;
  World& world = GetWorld();
  if (world.FixedTime() < w->NEXT_RELOAD_EVENT) return;
  reload = true;
  LogLine("StartReload");
  w->NEXT_RELOAD_EVENT = world.FixedTime() + w->RELOAD_RATE;
  StartSequence("Delayed_ReloadFinish", Delayed_ReloadFinish(w->RELOAD_RATE - 0.1f));
}

Sequence WeaponManager::Delayed_ReloadFinish(float time) {
  co_await Wait(time);
  // Whatever is current now gets the shots: a switch during the reload fills the new weapon.
  if (Weapon* w = CurrentWeapon()) {
    int needed = w->CLIP_SIZE - w->AMMO_IN_CLIP;
    if (w->HAS_AMMO < needed) {
      w->AMMO_IN_CLIP += w->HAS_AMMO;
      w->HAS_AMMO = 0;
    } else {
      w->HAS_AMMO -= needed;
      w->AMMO_IN_CLIP = w->CLIP_SIZE;
    }
    UpdateBulletText();
  }
  co_await Wait(0.1f);
  reload = false;
}

void WeaponManager::Grenade() {
  if (!animator) return;
  if (animator->IsInState(THROW_LAYER, "Throw")) return;
  Weapon* w = CurrentWeapon();
  if (!w || w->AMMO_IN_CLIP <= 0 || animator->GetBool("throw")) return;
  animator->SetBool("throw", true);
  if (player_manager) player_manager->EndSpawnProtection();
  StartSequence("GrenadeCooldown", GrenadeCooldown());
}

Sequence WeaponManager::GrenadeCooldown() {
  co_await Wait(1.1f);
  // The grenade leaves along the character's facing, not the camera's.
  Vector3 rotation = GetEntity().EulerAngles();
  Vector3 position = grenade_point ? grenade_point->Position() : GetEntity().Position();
  std::string from = Nickname();
  GrenadeThrow(position, rotation, from);
  SendRpc(*this, "GrenadeThrow", position, rotation, from);
  co_await Wait(0.9f);
  if (!animator) co_return;
  bool throwing = animator->IsInState(THROW_LAYER, "Throw");
  animator->SetBool("throw", false);
  if (!throwing) co_return;
  if (Weapon* w = CurrentWeapon()) {
    w->AMMO_IN_CLIP -= 1;
    UpdateBulletText();
    if (w->AMMO_IN_CLIP <= 0) ChangeWeapon(3);
  }
}

}  // namespace fray
