#pragma once
#include "platform/core/component.h"
#include "platform/math/quaternion.h"
#include "platform/math/vector3.h"

namespace fray {

struct PhysicsRecord;
class PhysicsEngine;

/// A suspended wheel of the nearest `Rigidbody` above it, cast as a ray down the body's up axis. Its rest
/// position is the entity's position plus `center`; it reaches `suspensionDistance` further down.
class WheelCollider : public Component {
 public:
  float radius = 0.5f;
  float suspensionDistance = 0.3f;
  /// Spring (newtons per metre) and damper (newton seconds per metre) of the suspension.
  float suspensionSpring = 35000;
  float suspensionDamper = 4500;
  /// Tyre grip: the largest sideways or braking force is `friction` times the load on the wheel.
  float friction = 1.5f;
  Vector3 center;

  /// Newton metres; positive drives the body forward.
  float motorTorque = 0;
  /// Newton metres, opposing the wheel's roll.
  float brakeTorque = 0;
  /// Degrees about the body's up axis; positive turns to the right.
  float steerAngle = 0;

  ~WheelCollider() override;
  /// Every public field above.
  void Fields(FieldVisitor& v) override;
  /// Joins the nearest body above as one of its wheels.
  void OnEnable() override;
  /// Leaves its body.
  void OnDisable() override;

  /// Revolutions per minute, positive when rolling forward.
  float Rpm() const { return rpm_; }
  /// True while the wheel touches the ground.
  bool IsGrounded() const { return grounded_; }
  /// World position of the wheel's centre and its rotation, steer and spin included.
  void GetWorldPose(Vector3& position, Quaternion& rotation) const;
  /// Where the wheel touches the ground, when it does.
  bool GetGroundHit(Vector3& point, Vector3& normal) const;

 private:
  friend class PhysicsEngine;
  PhysicsEngine* engine_ = nullptr;
  PhysicsRecord* record_ = nullptr;
  int wheel_ = -1;
  float rpm_ = 0;
  float spin_ = 0;  // radians, accumulated
  float suspensionLength_ = 0;
  bool grounded_ = false;
  Vector3 contactPoint_;
  Vector3 contactNormal_;
  float applied_[6] = {};
};

}  // namespace fray
