#pragma once
#include <string>

#include "platform/core/component.h"
#include "platform/math/color.h"

namespace fray {

/// Text shown at its entity's position in the world (name tags), drawn facing the screen with an outline.
class WorldText : public Component {
 public:
  std::string text;
  Color color = Color::White();
  Color outlineColor = Color::Black();
  /// Height of a line in world units.
  float size = 0.35f;
  /// Not drawn beyond this distance from the camera.
  float maxDistance = 80;
  /// How much of the text shows, 0 (not drawn) to 1: game code fades a tag out of sight.
  float alpha = 1;

  /// Glyph height in pixels at `distance` from a camera with `tanHalfFov` (tangent of half the vertical field
  /// of view) on a screen `screenHeight` pixels tall: `worldSize` in perspective, never below a readable
  /// minimum (2.2 % of the screen height, at least 14 px) nor above 5 % of the screen height.
  static float ScreenPixels(float worldSize, float distance, float tanHalfFov, float screenHeight);

  void Fields(FieldVisitor& v) override {
    v("text", text);
    v("color", color);
    v("outlineColor", outlineColor);
    v("size", size);
    v("maxDistance", maxDistance);
  }
};

}  // namespace fray
