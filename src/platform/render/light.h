#pragma once
#include "platform/core/scene_settings.h"
#include "platform/math/color.h"
#include "platform/math/vector3.h"

namespace fray {

/// The scene's one directional light with its ambient light, fog and sky, as the renderer uses them.
struct SceneLighting {
  /// Unit direction the light travels in (from the light toward the ground).
  Vector3 direction;
  /// Light colour already multiplied by the intensity.
  Color light;
  Color ambient;
  Color sky;
  bool fog = false;
  Color fogColor;
  float fogStart = 0;
  float fogEnd = 1;
};

/// Reads the lighting of a scene's settings; a fog end at or before its start is moved just past it.
SceneLighting LightingFromScene(const SceneSettings& settings);

/// Share of fog at `distance` for linear fog between start and end (0 without fog).
float FogFactor(const SceneLighting& lighting, float distance);

}  // namespace fray
