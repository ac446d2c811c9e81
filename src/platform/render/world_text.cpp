#include "platform/render/world_text.h"

#include <algorithm>

namespace fray {

float WorldText::ScreenPixels(float worldSize, float distance, float tanHalfFov, float screenHeight) {
  float minimum = std::max(14.0f, screenHeight * 0.022f);
  float maximum = std::max(minimum, screenHeight * 0.05f);
  if (distance <= 0 || tanHalfFov <= 0) return maximum;
  return std::clamp(worldSize * screenHeight / (2 * distance * tanHalfFov), minimum, maximum);
}

}  // namespace fray
