#pragma once
#include "platform/core/component.h"
#include "platform/core/reflection.h"
#include "platform/math/quaternion.h"
#include "platform/math/vector3.h"

namespace fray {

struct PhysicsRecord;
class PhysicsEngine;

/// How a force, torque or explosion acts on a body.
enum class ForceMode {
  Force,           ///< newtons, over the next step, scaled by 1 / mass
  Acceleration,    ///< metres per second squared over the next step, whatever the mass
  Impulse,         ///< newton seconds, at once, scaled by 1 / mass
  VelocityChange,  ///< metres per second, at once, whatever the mass
};
FRAY_ENUM_NAMES(ForceMode, "Force", "Acceleration", "Impulse", "VelocityChange")

/// A simulated body. Its colliders are those on its entity and descendants down to the next body. The body
/// writes its pose to the entity after each step; setting the entity's transform by hand teleports it. The
/// public fields may be changed at any time; the change takes effect at the next step or query.
class Rigidbody : public Component {
 public:
  float mass = 1;
  /// Per step v <- v / (1 + drag * dt); the same law for angular velocity with `angularDrag`.
  float drag = 0;
  float angularDrag = 0.05f;
  bool useGravity = true;
  /// A kinematic body follows its entity's transform, pushes simulated bodies and is not pushed.
  bool isKinematic = false;
  /// Freezes rotation about the world axes.
  bool freezeRotationX = false;
  bool freezeRotationY = false;
  bool freezeRotationZ = false;
  /// Freezes motion along the world axes.
  bool freezePositionX = false;
  bool freezePositionY = false;
  bool freezePositionZ = false;
  /// Centre of mass in the entity's local axes (the entity origin by default).
  Vector3 centerOfMass;

  ~Rigidbody() override;
  /// Every public field above.
  void Fields(FieldVisitor& v) override;
  /// Joins the simulation with the colliders below it.
  void OnEnable() override;
  /// Leaves the simulation; its colliders become static (or join a body further up).
  void OnDisable() override;

  /// Linear velocity of the centre of mass, world axes.
  Vector3 Velocity() const;
  /// Ignored on a kinematic body; frozen axes stay still.
  void SetVelocity(Vector3 v);
  /// Angular velocity in radians per second, world axes.
  Vector3 AngularVelocity() const;
  /// Ignored on a kinematic body; frozen axes stay still.
  void SetAngularVelocity(Vector3 w);
  /// Velocity of the body at a world point.
  Vector3 GetPointVelocity(Vector3 worldPoint) const;
  /// Body position (its entity's).
  Vector3 Position() const;
  /// Body rotation (its entity's).
  Quaternion Rotation() const;
  /// Centre of mass in world coordinates.
  Vector3 WorldCenterOfMass() const;

  /// Same as writing the field.
  void SetMass(float m) { mass = m; }
  /// Same as writing the field.
  void SetDrag(float d) { drag = d; }
  /// Same as writing the field.
  void SetAngularDrag(float d) { angularDrag = d; }
  /// Same as writing the field.
  void SetUseGravity(bool g) { useGravity = g; }
  /// Same as writing the field; going back to simulated starts the body at rest.
  void SetKinematic(bool k) { isKinematic = k; }
  /// Sets the three rotation freezes at once.
  void SetFreezeRotation(bool x, bool y, bool z);
  /// Same as writing the field; the entity keeps its pose.
  void SetCenterOfMass(Vector3 local) { centerOfMass = local; }

  /// Force through the centre of mass, world axes.
  void AddForce(Vector3 force, ForceMode mode = ForceMode::Force);
  /// Force through the centre of mass, in the body's own axes.
  void AddRelativeForce(Vector3 force, ForceMode mode = ForceMode::Force);
  /// Force at a world point (also turns the body).
  void AddForceAtPosition(Vector3 force, Vector3 worldPoint, ForceMode mode = ForceMode::Force);
  /// Torque about the centre of mass, world axes.
  void AddTorque(Vector3 torque, ForceMode mode = ForceMode::Force);
  /// Torque in the body's own axes.
  void AddRelativeTorque(Vector3 torque, ForceMode mode = ForceMode::Force);
  /// Pushes away from `center`: full `force` there, falling linearly to nothing at `radius` (0: no fall-off);
  /// `upwardsModifier` moves the centre that far down, which lifts the body.
  void AddExplosionForce(float force, Vector3 center, float radius, float upwardsModifier = 0,
                         ForceMode mode = ForceMode::Force);

  /// Moves a kinematic body (same as setting the entity position).
  void MovePosition(Vector3 p);
  /// Turns a kinematic body (same as setting the entity rotation).
  void MoveRotation(Quaternion r);

  /// Wakes a sleeping body; forces and velocity changes wake it too.
  void WakeUp();
  /// Puts the body to sleep at rest until something wakes it (not a car on wheels).
  void Sleep();
  /// True while the simulation skips the resting body.
  bool IsSleeping() const;

 private:
  friend class PhysicsEngine;
  PhysicsEngine* engine_ = nullptr;
  PhysicsRecord* record_ = nullptr;
};

}  // namespace fray
