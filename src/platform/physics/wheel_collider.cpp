/*
 * Registers a wheel with the physics engine while it is enabled, and turns the suspension, spin
 * and contact state kept on it into a world pose and a ground hit.
 */
#include "platform/physics/wheel_collider.h"

#include <algorithm>

#include "platform/core/entity.h"
#include "platform/math/mathf.h"
#include "platform/physics/physics_engine.h"

namespace fray {

WheelCollider::~WheelCollider() {
  if (engine_) engine_->Remove(*this);
}

void WheelCollider::Fields(FieldVisitor& v) {
  v("radius", radius);
  v("suspensionDistance", suspensionDistance);
  v("suspensionSpring", suspensionSpring);
  v("suspensionDamper", suspensionDamper);
  v("friction", friction);
  v("center", center);
  v("motorTorque", motorTorque);
  v("brakeTorque", brakeTorque);
  v("steerAngle", steerAngle);
}

void WheelCollider::OnEnable() {
  EngineOf(*this).Add(*this);
}

void WheelCollider::OnDisable() {
  if (engine_) engine_->Remove(*this);
}

void WheelCollider::GetWorldPose(Vector3& position, Quaternion& rotation) const {
  const Entity& e = GetEntity();
  Quaternion base = e.Rotation();
  Vector3 up = base * Vector3::Up();
  // Travel follows the up axis of the record's entity when there is one, even if the wheel's own
  // entity is tilted.
  if (record_ && record_->entity) up = record_->entity->Rotation() * Vector3::Up();
  // Without a simulated wheel it hangs at full travel, with a negative distance taken as 0.
  float travel = (record_ && wheel_ >= 0) ? suspensionLength_ : std::max(0.0f, suspensionDistance);
  position = e.TransformPoint(center) - up * travel;
  // Applied right to left: spin about the axle, then the entity's rotation, then steering about
  // up.
  rotation = Quaternion::AngleAxis(steerAngle, up) * base *
             Quaternion::AngleAxis(spin_ * Mathf::RAD2DEG, Vector3::Right());
}

bool WheelCollider::GetGroundHit(Vector3& point, Vector3& normal) const {
  // The outputs are left untouched when the wheel is off the ground.
  if (!grounded_) return false;
  point = contactPoint_;
  normal = contactNormal_;
  return true;
}

}  // namespace fray
