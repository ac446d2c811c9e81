#pragma once
#include <memory>

#include "platform/core/world_system.h"

namespace fray {

class World;
class PhysicsEngine;

/// The physics system of one world: steps the simulation once per fixed step and then delivers trigger and
/// collision reports to components. Created with `world.System<PhysicsWorld>()`; colliders and bodies create
/// it themselves. Gravity and the layer matrix come from the scene settings.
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
  /// Engine side of the system, for the physics components.
  PhysicsEngine& Engine() { return *engine_; }

 private:
  std::unique_ptr<PhysicsEngine> engine_;
};

}  // namespace fray
