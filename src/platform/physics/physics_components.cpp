#include "platform/physics/physics_components.h"

#include "platform/core/component_registry.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"

namespace fray {

void RegisterPhysicsComponents() {
  using R = ComponentRegistry;
  R::Add<Rigidbody>("Rigidbody");
  R::Add<BoxCollider>("BoxCollider");
  R::Add<SphereCollider>("SphereCollider");
  R::Add<CapsuleCollider>("CapsuleCollider");
  R::Add<MeshCollider>("MeshCollider");
  R::Add<WheelCollider>("WheelCollider");
}

}  // namespace fray
