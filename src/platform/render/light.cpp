/*
 * Resolves a scene's settings into ready-to-use light and fog values, and evaluates linear fog
 * from them.
 */
#include "platform/render/light.h"

#include <algorithm>

#include "platform/math/mathf.h"

namespace fray {

SceneLighting LightingFromScene(const SceneSettings& s) {
  SceneLighting l;
  l.direction = (s.lightRotation * Vector3::Forward()).Normalized();
  // A zero direction would leave the light without a heading.
  if (l.direction.SqrMagnitude() == 0) l.direction = Vector3::Down();
  float i = std::max(s.lightIntensity, 0.0f);
  l.light = {s.lightColor.r * i, s.lightColor.g * i, s.lightColor.b * i, 1};
  l.ambient = s.ambientColor;
  l.sky = s.skyColor;
  l.fog = s.fog;
  l.fogColor = s.fogColor;
  l.fogStart = s.fogStart;
  // FogFactor divides by end minus start; start 10 with end 10 gives 10.001.
  l.fogEnd = s.fogEnd > s.fogStart ? s.fogEnd : s.fogStart + 0.001f;
  return l;
}

float FogFactor(const SceneLighting& l, float distance) {
  if (!l.fog) return 0;
  return Mathf::Clamp01((distance - l.fogStart) / (l.fogEnd - l.fogStart));
}

}  // namespace fray
