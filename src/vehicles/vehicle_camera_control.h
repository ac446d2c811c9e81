#pragma once
#include <limits>

#include "platform/core/component.h"
#include "platform/math/vector3.h"

namespace fray {

class Rigidbody;

/// The chase camera of a vehicle: behind it at a distance and height, swung to the front while it reverses,
/// yaw and height eased, field of view widened with speed, always looking at the vehicle. Walls and ground
/// between the vehicle and that place pull the camera in front of them; it eases back out once clear.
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
  /// The obstacle test sweeps a ball this wide from this high above the vehicle's origin towards the camera.
  float collisionRadius = 0.3f;
  float collisionPivotHeight = 1.2f;
  /// Room kept between the ball and what it met.
  float collisionMargin = 0.1f;
  /// Nearest the camera is pulled to the pivot, so it never sits right above what it looks at.
  float collisionMinDistance = 1.0f;
  /// How fast the camera eases back out once the way is clear (share of the gap per second).
  float collisionReturnRate = 4.0f;

  /// The tuning values and the followed vehicle.
  void Fields(FieldVisitor& v) override;
  /// Takes the vehicle's body.
  void Awake() override;
  /// A camera switched on again starts unobstructed.
  void OnEnable() override;
  /// Field of view from the vehicle's speed.
  void Update() override;
  /// Follows the vehicle.
  void FixedUpdate() override;

 private:
  /// Pulls `wanted` in towards the pivot when something stands in the way; returns where the camera goes.
  Vector3 Unobstructed(Vector3 pivot, Vector3 wanted);

  // Distance from the pivot while pulled in (infinite while clear), and how far below its wanted height
  // that left the camera.
  float boom_ = std::numeric_limits<float>::infinity();
  float heightShortfall_ = 0;
};

}  // namespace fray
