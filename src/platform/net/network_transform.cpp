#include "platform/net/network_transform.h"

#include <algorithm>

#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/net/network_client.h"
#include "platform/physics/rigidbody.h"

namespace fray::net {

void NetworkTransform::Start() {
  if (auto* body = GetComponent<Rigidbody>()) templateKinematic_ = body->isKinematic;
  ApplyOwnership();
}

// Only on a change of ownership, so that components with a kinematic rule of their own (props) can set the
// flag after us and keep it.
void NetworkTransform::ApplyOwnership() {
  auto* view = GetComponent<NetworkView>();
  int owned = view && view->IsMine() ? 1 : 0;
  if (owned == ownedState_) return;
  ownedState_ = owned;
  auto* body = GetComponent<Rigidbody>();
  if (!body) return;
  if (!owned) {
    body->SetKinematic(true);
    return;
  }
  body->SetKinematic(templateKinematic_);
  if (!templateKinematic_ && !samples_.empty()) body->SetVelocity(samples_.back().velocity);
}

void NetworkTransform::OnSerializeView(StateStream& stream) {
  Entity& e = GetEntity();
  if (stream.IsWriting()) {
    // No velocity: remote copies take it from two poses, which costs nothing on the wire.
    stream.Write(e.Position());
    stream.Write(e.Rotation());
    return;
  }
  float now = GetWorld().Time();
  Sample s;
  s.time = stream.Time();
  s.position = stream.Read<Vector3>();
  s.rotation = stream.Read<Quaternion>();
  if (!stream.Error().empty()) return;
  if (!samples_.empty() && s.time > samples_.back().time)
    s.velocity = (s.position - samples_.back().position) * (1.0f / (s.time - samples_.back().time));
  // The smallest offset seen is the one with the least network delay in it.
  float offset = now - s.time;
  if (!haveOffset_ || offset < clockOffset_) clockOffset_ = offset;
  haveOffset_ = true;
  if (!samples_.empty() && s.time <= samples_.back().time) return;
  samples_.push_back(s);
  while (samples_.size() > 32) samples_.pop_front();
}

Vector3 NetworkTransform::NewestPosition() const {
  auto* view = GetComponent<NetworkView>();
  if (!view || view->IsMine() || samples_.empty()) return GetEntity().Position();
  return samples_.back().position;
}

void NetworkTransform::Update() {
  ApplyOwnership();
  auto* view = GetComponent<NetworkView>();
  if (view && view->IsMine()) {
    // Poses from an earlier owner mean nothing once this copy drives the entity.
    samples_.clear();
    haveOffset_ = false;
    return;
  }
  if (!view || samples_.empty()) return;
  float delay = delay_.Update(*view, interpolationIntervals, GetWorld().DeltaTime());
  float t = GetWorld().Time() - clockOffset_ - delay;
  Entity& e = GetEntity();
  while (samples_.size() > 2 && samples_[1].time <= t) samples_.pop_front();
  const Sample& a = samples_.front();
  if (samples_.size() >= 2 && t >= a.time) {
    const Sample& b = samples_[1];
    float k = std::clamp((t - a.time) / std::max(b.time - a.time, 1e-4f), 0.0f, 1.0f);
    e.SetPosition(Vector3::LerpUnclamped(a.position, b.position, k));
    e.SetRotation(Quaternion::Slerp(a.rotation, b.rotation, k));
    if (t <= b.time) return;
  }
  const Sample& last = samples_.back();
  if (t < last.time) {
    if (samples_.size() == 1) {
      e.SetPosition(last.position);
      e.SetRotation(last.rotation);
    }
    return;
  }
  float ahead = std::min(t - last.time, maxExtrapolation);
  e.SetPosition(last.position + last.velocity * ahead);
  e.SetRotation(last.rotation);
}

}  // namespace fray::net
