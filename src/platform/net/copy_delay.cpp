#include "platform/net/copy_delay.h"

#include <algorithm>

#include "platform/core/world.h"
#include "platform/net/network_client.h"
#include "platform/net/network_view.h"

namespace fray::net {

float CopyDelay::Target(float intervals, int every, float sendRate) {
  return (intervals + static_cast<float>(std::max(every, 1) - 1)) / sendRate;
}

float CopyDelay::Update(const NetworkView& view, float intervals, float dt) {
  auto& client = view.GetWorld().System<NetworkClient>();
  float target = Target(intervals, client.StreamEvery(view.viewID), client.SendRate());
  if (delay_ < 0) {
    delay_ = target;
  } else {
    float step = EASE_PER_SECOND * std::max(dt, 0.0f);
    delay_ = std::clamp(target, delay_ - step, delay_ + step);
  }
  return delay_;
}

}  // namespace fray::net
