#pragma once
#include "platform/core/component.h"

namespace fray {

/// Occupancy sensor of a crate point: tells the crate schedule whether a crate stands there.
class PickUpWeaponCanSpawn : public Component {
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
