#include "match/stream_interest.h"

#include <cmath>

namespace fray {

uint8_t StreamEvery(const StreamSight& sight, const StreamSubject& subject) {
  if (subject.busyWith) return 1;
  Vector3 to = subject.position - sight.eye;
  float distance = to.Magnitude();
  float fromPlayer = (subject.position - sight.player).Magnitude();
  // NaN included: when in doubt, every record.
  if (!(distance >= STREAM_NEAR) || !(fromPlayer >= STREAM_NEAR)) return 1;
  float along = sight.forward.Magnitude();
  if (!(along > 1e-6f)) return 1;
  float ahead = Vector3::Dot(to, sight.forward) / along;
  if (subject.carriesPlayer && ahead > 0) {
    float off = std::sqrt(std::fmax(0.0f, distance * distance - ahead * ahead));
    if (off <= STREAM_AIM_RADIUS) return 1;
  }
  if (ahead >= distance * std::cos(STREAM_SIGHT_DEGREES * 3.14159265f / 180)) return distance < STREAM_FAR ? 1 : 2;
  return 4;
}

}  // namespace fray
