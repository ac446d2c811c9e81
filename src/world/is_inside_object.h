#pragma once
#include "platform/core/component.h"

namespace fray {

/// Occupancy sensor of a vehicle's exit point or a helicopter's ground check: something solid (an entity on
/// the occupant layer, a prop or a car) is inside its trigger.
class IsInsideObject : public Component {
 public:
  bool InsideObject = false;

  void OnTriggerEnter(Collider& other) override { Report(other); }
  /// The last collider reported in a step decides.
  void OnTriggerStay(Collider& other) override { Report(other); }
  void OnTriggerExit(Collider& other) override;

 private:
  void Report(Collider& other);
};

}  // namespace fray
