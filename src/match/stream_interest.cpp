#include "match/stream_interest.h"

#include <cmath>

namespace fray {

uint8_t StreamEvery(Vector3 eye, Vector3 forward, Vector3 target) {
  Vector3 to = target - eye;
  float distance = to.Magnitude();
  if (!(distance >= STREAM_NEAR)) return 1;  // NaN included: when in doubt, every record
  float along = forward.Magnitude();
  if (!(along > 1e-6f)) return 1;
  float cosine = Vector3::Dot(to, forward) / (distance * along);
  if (cosine >= std::cos(STREAM_SIGHT_DEGREES * 3.14159265f / 180)) return distance < STREAM_FAR ? 1 : 2;
  return 4;
}

}  // namespace fray
