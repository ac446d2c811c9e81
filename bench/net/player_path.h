#pragma once
// The path the stream benches' players run, so that their figures stay comparable: laps of a circle at
// running speed, stopping one second in four, each player on its own spot of a 4-wide grid.
#include <algorithm>
#include <cmath>

#include "platform/math/vector3.h"

namespace fray::bench {

inline constexpr float PATH_RADIUS = 8, PATH_SPEED = 5;   // a lap at running speed
inline constexpr float PATH_CYCLE = 4, PATH_RUNNING = 3;  // seconds per cycle, of them running

// Where player i is at time t.
inline Vector3 PathPosition(int i, float t) {
  float run = std::floor(t / PATH_CYCLE) * PATH_RUNNING + std::min(std::fmod(t, PATH_CYCLE), PATH_RUNNING);
  float angle = run * PATH_SPEED / PATH_RADIUS + static_cast<float>(i);
  return Vector3{30.0f * static_cast<float>(i % 4) + PATH_RADIUS * std::cos(angle), 0.1f,
                 30.0f * static_cast<float>(i / 4) + PATH_RADIUS * std::sin(angle)};
}

}  // namespace fray::bench
