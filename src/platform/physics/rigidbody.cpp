/*
 * Gives components control over a simulated body by translating calls into operations on its
 * Bullet body. The body joins the engine on enable and leaves on disable or destruction; velocity,
 * force and sleep calls look up the Bullet body each time and do nothing, or return zero, when
 * there is none. Pose calls go through the entity's transform instead. Inputs that are not finite
 * are rejected before they reach Bullet, where a NaN would spread through the simulation.
 */
#include "platform/physics/rigidbody.h"

#include <cmath>

#include "platform/core/entity.h"
#include "platform/math/mathf.h"
#include "platform/physics/physics_engine.h"

namespace fray {

Rigidbody::~Rigidbody() {
  // engine_ is still null for a body that was never added.
  if (engine_) engine_->Remove(*this);
}

void Rigidbody::Fields(FieldVisitor& v) {
  v("mass", mass);
  v("drag", drag);
  v("angularDrag", angularDrag);
  v("useGravity", useGravity);
  v("isKinematic", isKinematic);
  v("freezeRotationX", freezeRotationX);
  v("freezeRotationY", freezeRotationY);
  v("freezeRotationZ", freezeRotationZ);
  v("freezePositionX", freezePositionX);
  v("freezePositionY", freezePositionY);
  v("freezePositionZ", freezePositionZ);
  v("centerOfMass", centerOfMass);
}

void Rigidbody::OnEnable() {
  EngineOf(*this).Add(*this);
}

void Rigidbody::OnDisable() {
  if (engine_) engine_->Remove(*this);
}

Vector3 Rigidbody::Velocity() const {
  btRigidBody* b = engine_ ? engine_->Rigid(*this) : nullptr;
  return b ? FromBt(b->getLinearVelocity()) : Vector3::Zero();
}

void Rigidbody::SetVelocity(Vector3 v) {
  btRigidBody* b = engine_ ? engine_->Rigid(*this) : nullptr;
  // One test covers all three axes, since a NaN or infinity in any of them makes the sum
  // non-finite.
  if (!b || isKinematic || !std::isfinite(v.x + v.y + v.z)) return;
  // The linear factor is applied by hand because setLinearVelocity does not apply it, and frozen
  // axes would otherwise start moving.
  b->setLinearVelocity(ToBt(v) * b->getLinearFactor());
  // Setting zero does not wake the body, so code that keeps stopping a resting body lets it sleep.
  if (v.SqrMagnitude() > 0) engine_->WakeIfSleeping(b);
}

Vector3 Rigidbody::AngularVelocity() const {
  btRigidBody* b = engine_ ? engine_->Rigid(*this) : nullptr;
  return b ? FromBt(b->getAngularVelocity()) : Vector3::Zero();
}

void Rigidbody::SetAngularVelocity(Vector3 w) {
  btRigidBody* b = engine_ ? engine_->Rigid(*this) : nullptr;
  if (!b || isKinematic || !std::isfinite(w.x + w.y + w.z)) return;
  b->setAngularVelocity(ToBt(w) * b->getAngularFactor());
  if (w.SqrMagnitude() > 0) engine_->WakeIfSleeping(b);
}

Vector3 Rigidbody::GetPointVelocity(Vector3 worldPoint) const {
  btRigidBody* b = engine_ ? engine_->Rigid(*this) : nullptr;
  if (!b) return Vector3::Zero();
  // Bullet expects the point as an offset from the centre of mass and adds the part of the
  // velocity that comes from spin.
  return FromBt(b->getVelocityInLocalPoint(ToBt(worldPoint) - b->getCenterOfMassPosition()));
}

Vector3 Rigidbody::Position() const {
  return GetEntity().Position();
}

Quaternion Rigidbody::Rotation() const {
  return GetEntity().Rotation();
}

Vector3 Rigidbody::WorldCenterOfMass() const {
  // Computed from the entity, so it also works without a Bullet body. The offset is rotated but
  // not scaled.
  return GetEntity().Position() + GetEntity().Rotation() * centerOfMass;
}

void Rigidbody::SetFreezeRotation(bool x, bool y, bool z) {
  freezeRotationX = x;
  freezeRotationY = y;
  freezeRotationZ = z;
}

namespace {

bool Usable(const Rigidbody& rb, btRigidBody* b, Vector3 v) {
  return b && !rb.isKinematic && std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Forces pick up mass changes made since the last step.
float MassOf(const Rigidbody& rb) {
  // Zero or negative mass becomes 0.0001, and a NaN or infinite mass becomes 1.
  return std::isfinite(rb.mass) ? std::max(rb.mass, 1e-4f) : 1.0f;
}

}  // namespace

void Rigidbody::AddForce(Vector3 force, ForceMode mode) {
  btRigidBody* b = engine_ ? engine_->Rigid(*this) : nullptr;
  if (!Usable(*this, b, force)) return;
  btVector3 f = ToBt(force);
  switch (mode) {
    case ForceMode::Force:
      b->applyCentralForce(f);
      break;
    case ForceMode::Acceleration:
      // Multiplying by mass cancels Bullet's division: 10 on a body of mass 2 is applied as 20
      // newtons and accelerates it by 10.
      b->applyCentralForce(f * MassOf(*this));
      break;
    case ForceMode::Impulse:
      b->applyCentralImpulse(f);
      break;
    case ForceMode::VelocityChange:
      // Written straight to the velocity, so mass plays no part, but frozen axes must be masked
      // here.
      b->setLinearVelocity(b->getLinearVelocity() + f * b->getLinearFactor());
      break;
  }
  engine_->WakeIfSleeping(b);
}

void Rigidbody::AddRelativeForce(Vector3 force, ForceMode mode) {
  AddForce(GetEntity().Rotation() * force, mode);
}

void Rigidbody::AddForceAtPosition(Vector3 force, Vector3 worldPoint, ForceMode mode) {
  btRigidBody* b = engine_ ? engine_->Rigid(*this) : nullptr;
  if (!Usable(*this, b, force) || !std::isfinite(worldPoint.x + worldPoint.y + worldPoint.z)) return;
  btVector3 f = ToBt(force);
  btVector3 rel = ToBt(worldPoint) - b->getCenterOfMassPosition();
  switch (mode) {
    case ForceMode::Force:
      b->applyForce(f, rel);
      break;
    case ForceMode::Acceleration:
      b->applyForce(f * MassOf(*this), rel);
      break;
    case ForceMode::Impulse:
      b->applyImpulse(f, rel);
      break;
    case ForceMode::VelocityChange:
      // The mass factor makes the centre of mass gain exactly f on free axes, while the spin
      // gained still depends on the inertia.
      b->applyImpulse(f * MassOf(*this), rel);
      break;
  }
  engine_->WakeIfSleeping(b);
}

void Rigidbody::AddTorque(Vector3 torque, ForceMode mode) {
  btRigidBody* b = engine_ ? engine_->Rigid(*this) : nullptr;
  if (!Usable(*this, b, torque)) return;
  btVector3 t = ToBt(torque);
  switch (mode) {
    case ForceMode::Force:
      b->applyTorque(t);
      break;
    case ForceMode::Acceleration: {
      // Angular acceleration whatever the inertia: torque = I * alpha in world axes.
      btMatrix3x3 invI = b->getInvInertiaTensorWorld();
      b->applyTorque(invI.inverse() * t);
      break;
    }
    case ForceMode::Impulse:
      b->applyTorqueImpulse(t);
      break;
    case ForceMode::VelocityChange:
      b->setAngularVelocity(b->getAngularVelocity() + t * b->getAngularFactor());
      break;
  }
  engine_->WakeIfSleeping(b);
}

void Rigidbody::AddRelativeTorque(Vector3 torque, ForceMode mode) {
  AddTorque(GetEntity().Rotation() * torque, mode);
}

// Distance and fall-off use the real centre, and only the direction uses the lowered origin. With
// force 100, radius 10, the centre at (0, 0, 0), the body at (4, 0, 0) and upwardsModifier 3, the
// fall-off is 0.6 and the direction (0.8, 0.6, 0), so AddForce gets (48, 36, 0).
void Rigidbody::AddExplosionForce(float force, Vector3 center, float radius, float upwardsModifier,
                                  ForceMode mode) {
  if (!std::isfinite(force) || !std::isfinite(radius) || !std::isfinite(upwardsModifier)) return;
  Vector3 com = WorldCenterOfMass();
  Vector3 origin = center - Vector3::Up() * upwardsModifier;
  float distance = Vector3::Distance(com, center);
  // A radius of zero or less means no limit and no fall-off.
  if (radius > 0 && distance >= radius) return;
  float falloff = radius > 0 ? 1.0f - distance / radius : 1.0f;
  Vector3 dir = (com - origin).Normalized();
  // A body exactly at the lowered origin has no direction away from it, so it is pushed straight
  // up.
  if (dir.SqrMagnitude() == 0) dir = Vector3::Up();
  AddForce(dir * (force * falloff), mode);
}

void Rigidbody::MovePosition(Vector3 p) {
  GetEntity().SetPosition(p);
}

void Rigidbody::MoveRotation(Quaternion r) {
  GetEntity().SetRotation(r);
}

void Rigidbody::WakeUp() {
  btRigidBody* b = engine_ ? engine_->Rigid(*this) : nullptr;
  // Passing true forces activation even for kinematic bodies, which Bullet would otherwise skip.
  if (b) b->activate(true);
}

void Rigidbody::Sleep() {
  btRigidBody* b = engine_ ? engine_->Rigid(*this) : nullptr;
  if (!b || isKinematic) return;
  PhysicsRecord* r = engine_->RecordOf(*this);
  if (r && r->vehicle) return;  // a car's wheels keep it awake
  // Velocities are cleared first so that the body does not resume its old motion on waking.
  b->setLinearVelocity(btVector3(0, 0, 0));
  b->setAngularVelocity(btVector3(0, 0, 0));
  b->setActivationState(ISLAND_SLEEPING);
}

bool Rigidbody::IsSleeping() const {
  btRigidBody* b = engine_ ? engine_->Rigid(*this) : nullptr;
  // A body outside the simulation counts as not sleeping.
  return b && !b->isActive();
}

}  // namespace fray
