#pragma once
#include "platform/core/component.h"

namespace fray {

class Rigidbody;

/// The chase camera of a vehicle: behind it at a distance and height, swung to the front while it reverses,
/// yaw and height eased, field of view widened with speed, always looking at the vehicle.
class VehicleCameraControl : public Component {
 public:
  Ref<Entity> playerCar;
  Ref<Rigidbody> playerRigid;
  float distance = 10;
  float height = 5;
  float defaultHeight = 0;
  float heightDamping = 2;
  float rotationDamping = 3;
  float defaultFOV = 60;
  float zoomMultiplier = 0.3f;

  /// The tuning values and the followed vehicle.
  void Fields(FieldVisitor& v) override;
  /// Takes the vehicle's body.
  void Awake() override;
  /// Field of view from the vehicle's speed.
  void Update() override;
  /// Follows the vehicle.
  void FixedUpdate() override;
};

}  // namespace fray
