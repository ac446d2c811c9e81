/*
 * Keeps one flag from trigger events: enter and stay set it by whether the collider's entity has
 * the pickup tag, and a tagged entity's exit clears it.
 */
#include "world/pick_up_weapon_can_spawn.h"

#include "match/network_vocabulary.h"
#include "platform/core/entity.h"
#include "platform/physics/collider.h"

namespace fray {

void PickUpWeaponCanSpawn::Report(Collider& other) {
  InsideObject = other.GetEntity().CompareTag(Vocabulary::TAG_PICKUP);
}

void PickUpWeaponCanSpawn::OnTriggerExit(Collider& other) {
  if (other.GetEntity().CompareTag(Vocabulary::TAG_PICKUP)) InsideObject = false;
}

}  // namespace fray
