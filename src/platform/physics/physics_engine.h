#pragma once
// Private to the physics folder: the only header that names Bullet types.
#include <btBulletDynamicsCommon.h>

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"

namespace fray {

inline btVector3 ToBt(Vector3 v) {
  return {v.x, v.y, v.z};
}
inline Vector3 FromBt(const btVector3& v) {
  return {v.x(), v.y(), v.z()};
}
inline btQuaternion ToBt(Quaternion q) {
  return {q.x, q.y, q.z, q.w};
}
inline Quaternion FromBt(const btQuaternion& q) {
  return {q.x(), q.y(), q.z(), q.w()};
}

/// The record a Bullet object belongs to.
inline PhysicsRecord* RecordOfObject(const btCollisionObject* o);
/// Order-free key of a collider pair.
inline uint64_t PairKey(uint32_t a, uint32_t b) {
  return a < b ? (uint64_t(a) << 32) | b : (uint64_t(b) << 32) | a;
}
/// Contacts closer than this count as touching for collision reports (Bullet keeps points a little apart).
inline constexpr float CONTACT_OFFSET = 0.01f;
/// All three components are finite numbers.
inline bool Finite(Vector3 v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
/// Smallest extent a shape is given, so a zero size never reaches Bullet.
inline constexpr float MIN_EXTENT = 0.001f;

/// Bullet's damping for our drag law v <- v / (1 + drag dt) at a fixed step: (1 - d)^dt = 1 / (1 + drag dt).
float DragToDamping(float drag, float dt);

/// Follows a kinematic body's entity: Bullet reads the target once per step and derives the velocity.
struct KinematicState : btMotionState {
  btTransform target = btTransform::getIdentity();
  void getWorldTransform(btTransform& t) const override { t = target; }
  void setWorldTransform(const btTransform&) override {}
};

class WheelRaycaster;

/// Bullet's dispatcher, told which step is running: two objects nothing simulates (static, kinematic or
/// trigger) whose poses did not change in this step keep the contacts of their pair's last test, so a
/// trigger lying against the map (a crate point, a bonus) is not tested anew every step.
class PairDispatcher : public btCollisionDispatcher {
 public:
  explicit PairDispatcher(btCollisionConfiguration* config);
  uint32_t step = 0;
};

/// Broad-phase pairs the step needs: the layer matrix, and never two objects that neither Bullet moves nor
/// anything reports (static or kinematic against static or kinematic, no trigger among them). A kinematic
/// copy of another player's body resting on the map would otherwise cost a narrow-phase test a step.
struct PairFilter : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override;
};

/// One Bullet collision object: a body with all its solid colliders, one static collider, or one trigger.
struct PhysicsRecord {
  enum class Kind { Body, Static, Trigger };
  Kind kind = Kind::Static;
  Rigidbody* body = nullptr;            // Body: the owner
  Entity* entity = nullptr;             // Body: the body's entity; otherwise the collider's
  Collider* single = nullptr;           // Static and Trigger: the collider
  std::vector<Collider*> members;       // Body: solid colliders that belong to it
  std::vector<Collider*> children;      // Body: colliders in the order of the shape's children
  std::vector<btTransform> childLocal;  // child pose within the object
  std::vector<btCollisionShape*> childShape;
  std::vector<WheelCollider*> wheels;
  std::vector<btVector3> wheelHardpoint;  // body-local, before the centre of mass shift

  std::unique_ptr<btCollisionObject> object;
  btRigidBody* rigid = nullptr;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::unique_ptr<btCompoundShape> compound;
  std::vector<std::unique_ptr<btTriangleIndexVertexArray>> meshArrays;
  std::vector<std::vector<btVector3>> meshVerts;
  std::vector<std::vector<int>> meshIndices;
  std::unique_ptr<KinematicState> motion;
  std::unique_ptr<WheelRaycaster> raycaster;
  std::unique_ptr<btRaycastVehicle> vehicle;

  bool compoundShape = false;
  bool noColliders = false;
  bool inWorld = false;
  bool dirty = false;
  int index = -1;
  int layer = 0;
  uint64_t seenStamp = 0;
  uint32_t poseStep = 0;  // the step whose start gave the Bullet object its current pose or shape
  Vector3 com;
  // Body state as last given to Bullet.
  float appliedMass = -1, appliedDrag = -1, appliedAngularDrag = -1;
  bool appliedKinematic = false, appliedGravity = true;
  uint8_t appliedFreeze = 0;
  Vector3 appliedCom;
};

/// The Bullet side of a world's physics.
class PhysicsEngine {
 public:
  explicit PhysicsEngine(World& world);
  ~PhysicsEngine();
  PhysicsEngine(const PhysicsEngine&) = delete;
  PhysicsEngine& operator=(const PhysicsEngine&) = delete;

  World& GetWorld() { return world_; }
  void Step(float dt);
  void ReadSettings();
  /// Builds what was added or changed since the last step (queries and body access call it).
  void SyncStructure();
  Vector3 Gravity() const { return gravity_; }
  void SetGravity(Vector3 g);
  int ObjectCount() const { return dynamics_->getNumCollisionObjects(); }
  /// Pairs of objects whose bounds overlap and that the step tests against each other.
  int PairCount() const { return dynamics_->getPairCache()->getNumOverlappingPairs(); }

  void Add(Collider& c);
  /// Takes a collider out; its open pairs end with leave reports unless `report` is false (destructor).
  void Remove(Collider& c, bool report = true);
  void Add(Rigidbody& rb);
  void Remove(Rigidbody& rb);
  void Add(WheelCollider& w);
  void Remove(WheelCollider& w);
  /// A setter changed the volume of `c`: rebuilt at the next step or query.
  void ShapeChanged(Collider& c) { MarkDirty(c); }

  /// The Bullet body of `rb`, built if needed; nullptr when it is not in the simulation.
  btRigidBody* Rigid(const Rigidbody& rb);
  PhysicsRecord* RecordOf(const Rigidbody& rb);
  void WakeIfSleeping(btRigidBody* b);

  bool Raycast(Vector3 origin, Vector3 direction, float maxDistance, RaycastHit& hit, uint32_t layerMask,
               QueryTriggers triggers);
  bool SphereCast(Vector3 origin, float radius, Vector3 direction, float maxDistance, RaycastHit& hit,
                  uint32_t layerMask, QueryTriggers triggers, const Rigidbody* ignore);
  std::vector<Collider*> OverlapSphere(Vector3 center, float radius, uint32_t layerMask,
                                       QueryTriggers triggers);

  /// Child collider of a record for a shape index reported by Bullet.
  Collider* ChildOf(const PhysicsRecord& rec, int index) const;
  btDiscreteDynamicsWorld& Dynamics() { return *dynamics_; }
  uint32_t LayerMask(int layer) const { return layerMasks_[layer & 31]; }
  static bool Live(const Collider* c, const PhysicsEngine* e) { return c && c->engine_ == e && c->IsAlive(); }

 private:
  struct StoredContact {
    Vector3 point;
    Vector3 normal;  // from b toward a
    float separation;
    float impulse;
  };
  enum class EventType : uint8_t { Enter, Stay, Exit };
  struct Event {
    EventType type;
    bool trigger;
    Collider* a;
    Collider* b;
    Vector3 relativeVelocity;  // of b relative to a
    int count = 0;
    StoredContact contacts[4];
  };
  struct Pair {
    Collider* a = nullptr;
    Collider* b = nullptr;
    bool trigger = false;
    uint32_t lastStep = 0;
    int event = -1;
  };

  void Sync();
  void Resolve(Collider& c);
  void Resolve(WheelCollider& w);
  Rigidbody* FindOwner(Entity& e) const;
  void MarkDirty(Collider& c);
  void MarkDirty(PhysicsRecord& r);
  void MarkDirty(WheelCollider& w);
  PhysicsRecord& NewRecord(PhysicsRecord::Kind kind);
  void DestroyRecord(PhysicsRecord& r);
  void Detach(Collider& c);
  void Build(PhysicsRecord& r);
  void BuildVehicle(PhysicsRecord& r);
  btCollisionShape* MakeShape(Collider& c, Vector3 scale, PhysicsRecord& r);
  void ApplyBodyProps(PhysicsRecord& r);
  void AddToWorld(PhysicsRecord& r);
  void RemoveFromWorld(PhysicsRecord& r);
  void SyncPose(PhysicsRecord& r);
  void SweepTrigger(PhysicsRecord& r, const btTransform& to);
  bool ScaleChanged(const Collider& c) const;
  void RecordChildStamps(PhysicsRecord& r);
  void CaptureParams(Collider& c) const;
  bool ParamsChanged(const Collider& c) const;
  btTransform BodyTransform(const PhysicsRecord& r) const;
  btTransform ColliderTransform(const Collider& c) const;
  void ApplyWheelInputs(float dt);
  void ReadWheels(float dt);
  void WriteBack();
  void GatherReports();
  void EndPairsOf(Collider& c, bool report);
  void Deliver();
  void DeliverOne(const Event& e, bool removal);
  void Send(Collider& self, Collider& other, const Event& e, bool selfIsA);

  static btDefaultCollisionConstructionInfo PoolSizes();

  World& world_;
  PairFilter pairFilter_;  // before the broad phase, which keeps a pointer to it
  btDefaultCollisionConfiguration config_{PoolSizes()};
  PairDispatcher dispatcher_{&config_};
  btDbvtBroadphase broadphase_;
  btSequentialImpulseConstraintSolver solver_;
  std::unique_ptr<btDiscreteDynamicsWorld> dynamics_;

  Vector3 gravity_{0, -9.81f, 0};
  uint32_t layerMasks_[32] = {};
  std::vector<LayerPair> appliedIgnore_;
  Vector3 appliedSettingsGravity_;

  std::vector<std::unique_ptr<PhysicsRecord>> records_;
  std::vector<Collider*> colliders_;
  std::vector<Rigidbody*> bodies_;
  std::vector<WheelCollider*> wheels_;
  std::vector<Collider*> dirtyColliders_;
  std::vector<PhysicsRecord*> dirtyRecords_;
  std::vector<WheelCollider*> dirtyWheels_;
  bool structureDirty_ = false;
  uint64_t seenDestroyCount_ = 0;  // the world's destroy count at the last look for dead components
  uint32_t nextColliderId_ = 0;

  uint32_t step_ = 1;
  std::unordered_map<uint64_t, Pair> pairs_;
  std::vector<Event> events_;
  std::vector<Event> removalExits_;
  std::vector<std::pair<Collider*, Collider*>> sweptHits_;  // trigger, what it swept through
  bool delivering_ = false;
  Collision scratch_;
  std::vector<btCollisionObject*> overlapScratch_;
};

inline PhysicsRecord* RecordOfObject(const btCollisionObject* o) {
  return o ? static_cast<PhysicsRecord*>(o->getUserPointer()) : nullptr;
}

/// The physics engine of a component's world; the world's physics system is made on first use.
PhysicsEngine& EngineOf(Component& c);

}  // namespace fray
