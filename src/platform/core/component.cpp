/*
 * Forwards a component's requests to its world and keeps OnEnable and OnDisable paired as it is
 * switched on and off.
 */
#include "platform/core/component.h"

#include "platform/core/entity.h"
#include "platform/core/world.h"

namespace fray {

Component::~Component() = default;

World& Component::GetWorld() const {
  return entity_->GetWorld();
}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // The new flag is kept even when no hook may run yet, as before Awake or under an inactive
  // entity.
  if (!IsAlive() || !awoken_ || !entity_->ActiveInHierarchy()) return;
  World& w = GetWorld();
  // enabledCalled_ changes before the hook is called, so a nested SetEnabled sees the new state.
  if (enabled && !enabledCalled_) {
    enabledCalled_ = true;
    w.CallHook(*this, "OnEnable", &Component::OnEnable);
    if (!started_) w.pendingStart_.push_back(this);
  } else if (!enabled && enabledCalled_) {
    enabledCalled_ = false;
    w.CallHook(*this, "OnDisable", &Component::OnDisable);
  }
}

bool Component::IsActiveAndEnabled() const {
  return enabled_ && IsAlive() && entity_->ActiveInHierarchy();
}

void Component::StartSequence(std::string name, Sequence sequence) {
  GetWorld().StartSequenceFor(*this, std::move(name), std::move(sequence));
}

void Component::StopAllSequences() {
  GetWorld().StopSequencesOf(*this, nullptr);
}

void Component::StopSequence(const std::string& name) {
  GetWorld().StopSequencesOf(*this, &name);
}

}  // namespace fray
