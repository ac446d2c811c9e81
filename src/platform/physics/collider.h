#pragma once
#include <vector>

#include "platform/core/component.h"
#include "platform/math/vector3.h"

namespace fray {

class Rigidbody;
struct PhysicsRecord;
class PhysicsEngine;

/// A volume of the physics world. Colliders on an entity and its descendants belong to the nearest enabled
/// `Rigidbody` at or above them; one without a body is static. A trigger reports overlaps instead of
/// colliding. The fields that shape the volume (`isTrigger`, `center` and each kind's size) are read when
/// the collider joins the simulation, at the next step or query after it is enabled; a change after that
/// goes through the setters, which rebuild the volume at the next step.
class Collider : public Component {
 public:
  bool isTrigger = false;
  /// Offset of the volume in the entity's local axes.
  Vector3 center;
  /// Coulomb friction and restitution of the surface (a body takes the values of its first collider); two
  /// touching surfaces use the geometric mean of their values.
  float friction = 0.6f;
  float bounciness = 0.0f;

  ~Collider() override;
  /// isTrigger, center, friction, bounciness.
  void Fields(FieldVisitor& v) override;
  /// Joins the physics world (built at the next step or query).
  void OnEnable() override;
  /// Leaves the physics world; open trigger and contact pairs end with leave reports.
  void OnDisable() override;

  void SetTrigger(bool trigger);
  void SetCenter(Vector3 c);

  /// The body this collider belongs to, or nullptr when it is static.
  Rigidbody* AttachedRigidbody() const;
  /// The entity a query reports for this collider: its body's entity, or its own without a body.
  Entity& HitEntity() const;

 protected:
  friend class PhysicsEngine;
  enum class Shape { Box, Sphere, Capsule, Mesh };
  virtual Shape ShapeKind() const = 0;
  /// The size parameters that define the volume; a change rebuilds it.
  virtual void ShapeParams(float out[4]) const = 0;
  /// The volume is rebuilt at the next step (a setter changed it).
  void Changed();

 private:
  PhysicsEngine* engine_ = nullptr;
  PhysicsRecord* record_ = nullptr;  // the collision object holding this collider
  Rigidbody* body_ = nullptr;        // owner body (solid or trigger)
  int child_ = 0;                    // index within the record
  int index_ = -1;                   // slot in the engine's collider list
  uint32_t id_ = 0;
  int pairCount_ = 0;  // trigger and contact pairs on the books
  bool dirty_ = false;
  float applied_[12] = {};
  uint64_t seenStamp_ = 0;
};

/// A box of `size` around `center`.
class BoxCollider : public Collider {
 public:
  Vector3 size{1, 1, 1};
  /// The collider fields and size.
  void Fields(FieldVisitor& v) override;
  void SetSize(Vector3 s);

 protected:
  Shape ShapeKind() const override { return Shape::Box; }
  void ShapeParams(float out[4]) const override;
};

/// A sphere of `radius` around `center`.
class SphereCollider : public Collider {
 public:
  float radius = 0.5f;
  /// The collider fields and radius.
  void Fields(FieldVisitor& v) override;
  void SetRadius(float r);

 protected:
  Shape ShapeKind() const override { return Shape::Sphere; }
  void ShapeParams(float out[4]) const override;
};

/// A capsule of total `height` (caps included) and `radius` along local axis `direction` (0 x, 1 y, 2 z).
/// Its size may change at run time (crouching), through the setters.
class CapsuleCollider : public Collider {
 public:
  float radius = 0.5f;
  float height = 2.0f;
  int direction = 1;
  /// The collider fields, radius, height and direction.
  void Fields(FieldVisitor& v) override;
  void SetRadius(float r);
  void SetHeight(float h);
  void SetDirection(int axis);

 protected:
  Shape ShapeKind() const override { return Shape::Capsule; }
  void ShapeParams(float out[4]) const override;
};

/// Static triangle mesh for level geometry: `vertices` in local axes, `triangles` three indices each.
/// Only static (no body) or kinematic use is supported; on a simulated body it is left out with a log line.
class MeshCollider : public Collider {
 public:
  std::vector<Vector3> vertices;
  std::vector<int> triangles;
  /// The collider fields, vertices and triangles.
  void Fields(FieldVisitor& v) override;
  /// Replaces the mesh; the volume is rebuilt at the next step.
  void SetMesh(std::vector<Vector3> newVertices, std::vector<int> newTriangles);

 protected:
  Shape ShapeKind() const override { return Shape::Mesh; }
  void ShapeParams(float out[4]) const override;

 private:
  friend class PhysicsEngine;
  unsigned meshVersion_ = 0;
};

/// One point where two colliders touch.
struct ContactPoint {
  Vector3 point;
  /// Points from the other collider toward this one.
  Vector3 normal;
  /// Negative while penetrating.
  float separation = 0;
  Collider* thisCollider = nullptr;
  Collider* otherCollider = nullptr;
};

/// A collision report as the receiving side sees it: everything named here is the other side.
struct Collision {
  Collider* collider = nullptr;
  Rigidbody* rigidbody = nullptr;
  /// The other side's hit entity (its body's entity, or the collider's own).
  Entity* entity = nullptr;
  /// Velocity of the other side relative to this side at the first contact.
  Vector3 relativeVelocity;
  /// Total impulse the solver applied along the contact normals in the last step.
  Vector3 impulse;
  /// Contacts of this step; empty in a leave report.
  std::vector<ContactPoint> contacts;
};

}  // namespace fray
