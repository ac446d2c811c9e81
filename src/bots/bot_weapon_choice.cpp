#include "bots/bot_weapon_choice.h"

#include <algorithm>
#include <string>

#include "bots/bot_stats.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "weapons/weapon_manager.h"

namespace fray::bots {

void WeaponChoice::Use(World& w, Entity& self, bool fighting, bool onTarget, float distance,
                       BotStats& stats) {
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
        ++stats.shots;
      }
      grenadePhase_ = 2;
      grenadeAt_ = now + 1.3f;
    } else if (grenadePhase_ == 2 && now >= grenadeAt_) {
      if (current->type == WeaponType::Grenade) input.TapButton("Weapon" + std::to_string(gunSlot_ + 1));
      grenadePhase_ = 0;
    }
    return;
  }
  if (fighting && onTarget && distance > 9 && distance < 28 && now >= nextGrenade_) {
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
  input.SetButton("Fire", onTarget && !empty);
  if (!fighting && current->AMMO_IN_CLIP < current->CLIP_SIZE / 2 && current->HasReserve() &&
      !wm->IS_RELOADING())
    input.TapButton("Reload");
}

}  // namespace fray::bots
