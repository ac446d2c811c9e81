/*
 * Ties a collider's enabling, disabling and destruction to its registration with the engine, and
 * answers which body it belongs to. Ownership is resolved lazily, so a lookup first applies
 * pending structure changes.
 */
#include "platform/physics/collider.h"

#include "platform/core/entity.h"
#include "platform/physics/physics_engine.h"
#include "platform/physics/rigidbody.h"

namespace fray {

Collider::~Collider() {
  // Normally gone already (OnDisable); a half-destroyed collider cannot be handed to report hooks.
  if (engine_) engine_->Remove(*this, false);
}

void Collider::Fields(FieldVisitor& v) {
  v("isTrigger", isTrigger);
  v("center", center);
  v("friction", friction);
  v("bounciness", bounciness);
}

void Collider::OnEnable() {
  EngineOf(*this).Add(*this);
}

void Collider::OnDisable() {
  if (engine_) engine_->Remove(*this);
}

Rigidbody* Collider::AttachedRigidbody() const {
  if (engine_ && dirty_) engine_->SyncStructure();
  // A destroyed body can stay registered until the next sync, so liveness is tested too.
  return engine_ && body_ && body_->IsAlive() ? body_ : nullptr;
}

Entity& Collider::HitEntity() const {
  Rigidbody* b = AttachedRigidbody();
  return b ? b->GetEntity() : GetEntity();
}

}  // namespace fray
