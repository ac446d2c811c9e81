/*
 * Turns trigger events into one flag: an enter or stay event sets it to whether that collider's
 * entity is on the occupant layer or tagged as a prop or a car, and the exit of such an entity
 * clears it.
 */
#include "world/is_inside_object.h"

#include "match/network_vocabulary.h"
#include "platform/core/entity.h"
#include "platform/physics/collider.h"

namespace fray {

namespace {
bool OccupantOrProp(const Entity& e) {
  return e.Layer() == Vocabulary::LAYER_OCCUPANT || e.CompareTag(Vocabulary::TAG_PROP);
}
}  // namespace

void IsInsideObject::Report(Collider& other) {
  const Entity& e = other.GetEntity();
  InsideObject = OccupantOrProp(e) || e.CompareTag(Vocabulary::TAG_CAR);
}

void IsInsideObject::OnTriggerExit(Collider& other) {
  const Entity& e = other.GetEntity();
  if (OccupantOrProp(e) || e.CompareTag(Vocabulary::TAG_CAR)) InsideObject = false;
}

}  // namespace fray
