#include "world/world_components.h"

#include "platform/core/component_registry.h"
#include "world/bonus.h"
#include "world/bonus_manager.h"
#include "world/is_inside_object.h"
#include "world/pick_up_weapon.h"
#include "world/pick_up_weapon_can_spawn.h"
#include "world/prop.h"
#include "world/prop_spawn_point.h"

namespace fray {

void RegisterWorldComponents() {
  using R = ComponentRegistry;
  R::Add<PickUpWeaponCanSpawn>("PickUpWeaponCanSpawn");
  R::Add<Prop>("Prop");
  R::Add<PropSpawnPoint>("PropSpawnPoint");
  R::Add<PickUpWeapon>("PickUpWeapon");
  R::Add<IsInsideObject>("IsInsideObject");
  R::Add<Bonus>("Bonus");
  R::Add<BonusManager>("BonusManager");
}

}  // namespace fray
