#include "weapons/weapons_components.h"

#include "platform/core/component_registry.h"
#include "platform/ui/ui_event.h"
#include "weapons/destroy_time.h"
#include "weapons/if_hit_explode.h"
#include "weapons/rocket.h"
#include "weapons/sniper_scope_toggle.h"
#include "weapons/weapon.h"
#include "weapons/weapon_camo.h"
#include "weapons/weapon_manager.h"

namespace fray {

void RegisterWeaponsComponents() {
  using R = ComponentRegistry;
  R::Add<Weapon>("Weapon");
  R::Add<WeaponManager>("WeaponManager");
  R::Add<Rocket>("Rocket");
  R::Add<DestroyTime>("DestroyTime");
  R::Add<IfHitExplode>("IfHitExplode");
  R::Add<SniperScopeToggle>("SniperScopeToggle");
  R::Add<ApplyCamoInGame>("ApplyCamoInGame");
  R::Add<GetDefaultCamo>("GetDefaultCamo");
  R::Add<AllCamos>("AllCamos");

  UiMethods::Register("ToggleScope", &SniperScopeToggle::ToggleScope);
  UiMethods::Register("ZoomButton", &SniperScopeToggle::ZoomButton);
  UiMethods::Register("ApplyCamo", &ApplyCamoInGame::ApplyCamo);
}

}  // namespace fray
