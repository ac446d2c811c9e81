#include "platform/net/network_animator.h"

#include <algorithm>
#include <cmath>

#include "platform/anim/animator.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/net/network_client.h"

namespace fray::net {

namespace {
constexpr float PARAMETER_STEPS = 100;

// Floats first: they change most, and the codec's change mask is shortest for the first values.
bool InPass(AnimatorParameterType type, int pass) {
  return (type == AnimatorParameterType::Float) == (pass == 0);
}
}  // namespace

void NetworkAnimator::OnSerializeView(StateStream& stream) {
  auto* animator = GetComponent<Animator>();
  float now = GetWorld().Time();
  if (!animator) return;
  const auto& params = animator->Parameters();
  if (stream.IsWriting()) {
    for (int pass = 0; pass < 2; ++pass)
      for (size_t i = 0; i < params.size(); ++i) {
        if (!InPass(params[i].type, pass)) continue;
        int index = static_cast<int>(i);
        switch (params[i].type) {
          case AnimatorParameterType::Float:
            // Blend amounts in hundredths: finer than any pose shows, and a short difference from the key.
            stream.Write(static_cast<int>(std::lround(animator->ParameterValue(index) * PARAMETER_STEPS)));
            break;
          case AnimatorParameterType::Int:
            stream.Write(static_cast<int>(animator->ParameterValue(index)));
            break;
          case AnimatorParameterType::Bool:
            stream.Write(animator->ParameterValue(index) != 0);
            break;
          case AnimatorParameterType::Trigger:
            stream.Write(animator->LastTriggerTime(params[i].name));
            break;
        }
      }
    return;
  }
  Sample& s = scratch_;
  s.time = stream.Time();
  s.values.resize(params.size());
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < params.size(); ++i) {
      if (!InPass(params[i].type, pass)) continue;
      switch (params[i].type) {
        case AnimatorParameterType::Float:
          s.values[i] = static_cast<float>(stream.Read<int>()) / PARAMETER_STEPS;
          break;
        case AnimatorParameterType::Int:
          s.values[i] = static_cast<float>(stream.Read<int>());
          break;
        case AnimatorParameterType::Bool:
          s.values[i] = stream.Read<bool>() ? 1.0f : 0.0f;
          break;
        case AnimatorParameterType::Trigger:
          s.values[i] = stream.Read<float>();
          break;
      }
    }
  if (!stream.Error().empty()) return;
  float offset = now - s.time;
  if (!haveOffset_ || offset < clockOffset_) clockOffset_ = offset;
  haveOffset_ = true;
  if (firedTriggers_.empty()) {
    // Triggers set before this copy existed are history, not news.
    for (size_t i = 0; i < params.size(); ++i)
      firedTriggers_.push_back(params[i].type == AnimatorParameterType::Trigger ? s.values[i] : 0);
  }
  if (animator->Unread()) {
    // Nobody reads this copy's parameters now: the record is read past, and its triggers are history by
    // the time anyone looks.
    samples_.clear();
    for (size_t i = 0; i < params.size() && i < firedTriggers_.size(); ++i)
      if (params[i].type == AnimatorParameterType::Trigger)
        firedTriggers_[i] = std::max(firedTriggers_[i], s.values[i]);
    return;
  }
  if (!samples_.empty() && s.time <= samples_.back().time) return;
  samples_.push_back(s);
  while (samples_.size() > 32) samples_.pop_front();
}

void NetworkAnimator::Update() {
  auto* view = GetComponent<NetworkView>();
  auto* animator = GetComponent<Animator>();
  if (!view || !animator) return;
  if (view->IsMine()) {
    samples_.clear();
    firedTriggers_.clear();
    haveOffset_ = false;
    return;
  }
  float delay = delay_.Update(*view, interpolationIntervals, GetWorld().DeltaTime());
  float t = GetWorld().Time() - clockOffset_ - delay;
  while (samples_.size() > 1 && samples_[1].time <= t) samples_.pop_front();
  if (samples_.empty() || samples_.front().time > t) return;
  const Sample& a = samples_.front();
  const auto& params = animator->Parameters();
  const Sample* b = samples_.size() > 1 ? &samples_[1] : nullptr;
  float k = b ? std::clamp((t - a.time) / std::max(b->time - a.time, 1e-4f), 0.0f, 1.0f) : 0.0f;
  size_t n = std::min(params.size(), a.values.size());
  for (size_t i = 0; i < n; ++i) {
    int index = static_cast<int>(i);
    switch (params[i].type) {
      case AnimatorParameterType::Float:
        animator->SetParameterValue(index, b ? a.values[i] + (b->values[i] - a.values[i]) * k : a.values[i]);
        break;
      case AnimatorParameterType::Int:
      case AnimatorParameterType::Bool:
        animator->SetParameterValue(index, a.values[i]);
        break;
      case AnimatorParameterType::Trigger:
        if (i < firedTriggers_.size() && a.values[i] > firedTriggers_[i]) {
          firedTriggers_[i] = a.values[i];
          animator->SetTrigger(params[i].name);
        }
        break;
    }
  }
}

}  // namespace fray::net
