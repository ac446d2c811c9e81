#pragma once
#include <memory>

#include "platform/core/world_system.h"

namespace fray {

class World;
class PhysicsEngine;

/// The physics system of one world: steps the simulation once per fixed step and then delivers trigger and
/// collision reports to components. Created with `world.System<PhysicsWorld>()`; colliders and bodies create
/// it themselves. Gravity and the layer matrix come from the scene settings.
///
/// Reports describe the overlaps Bullet found in the step (the poses the step started from): an enter, then a
/// stay in each later step, then a leave, to the components of both colliders' entities and their bodies'
/// entities. Triggers see everything, static colliders and other triggers too; parts of one body never report
/// each other. Contacts of a sleeping body are held, not repeated, until it wakes. A collider that is
/// destroyed or deactivated ends its pairs with leave reports at once.
class PhysicsWorld : public WorldSystem {
 public:
  /// Empty simulation with the world's current scene settings.
  explicit PhysicsWorld(World& world);
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  /// Steps the simulation by `dt` and delivers the reports of that step.
  void FixedStep(float dt) override;
  /// Re-reads gravity and the layer matrix.
  void SceneLoaded() override;

  /// Number of collision objects in the simulation (bodies, static colliders and triggers).
  int ObjectCount() const;
  /// Number of object pairs the step tests against each other: overlapping bounds, layers that collide, and
  /// at least one side simulated or a trigger.
  int PairCount() const;
  /// Engine side of the system, for the physics components.
  PhysicsEngine& Engine() { return *engine_; }

 private:
  std::unique_ptr<PhysicsEngine> engine_;
};

}  // namespace fray
