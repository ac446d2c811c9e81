#include "world/pick_up_weapon_can_spawn.h"

#include "platform/core/entity.h"
#include "platform/physics/collider.h"

namespace fray {

FRAY_COMPONENT(PickUpWeaponCanSpawn);

void PickUpWeaponCanSpawn::Report(Collider& other) {
  InsideObject = other.GetEntity().CompareTag("PickUp");
}

void PickUpWeaponCanSpawn::OnTriggerExit(Collider& other) {
  if (other.GetEntity().CompareTag("PickUp")) InsideObject = false;
}

}  // namespace fray
