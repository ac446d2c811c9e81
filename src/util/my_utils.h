#pragma once
#include <string>
#include <string_view>

#include "platform/math/color.h"
#include "platform/math/vector3.h"
#include "platform/render/texture.h"
#include "platform/ui/ui.h"

namespace fray {

/// Small stateless helpers of the match code.
class MyUtils {
 public:
  /// Adds 360 below -360, then subtracts 360 above 360 (one correction each), then clamps to [min, max].
  static float ClampAngle(float angle, float min, float max);
  /// Uniform float in [-threshold, +threshold], both ends included, from the current world's random source.
  static float RandomValue(float threshold);
  /// x, y and z drawn in this order, each with RandomValue(threshold).
  static Vector3 RandomVector(float threshold);
  /// `_length` characters drawn uniformly from a 60-letter alphabet without 'l' and 'I'.
  static std::string CreateRandomString(int _length);
  /// True for an absent, empty or spaces-only string; any other character, tabs included, makes it false.
  static bool IsStringEmpty(const char* str);
  static bool IsStringEmpty(std::string_view str);
  /// A new 1x1 texture whose one pixel is `color`, uploaded to the current world's graphics device when it
  /// has one; throws std::logic_error when no world is stepping.
  static TexturePtr CreateTexture1x1(Color color);
  /// An immediate-mode label with an outline: drawn four times in `outColor`, moved by half of `size` left,
  /// right, down and up, then once in `inColor`; `style` keeps `inColor` afterwards.
  static void DrawOutlineText(GuiRect rect, const std::string& text, GuiStyle& style, Color outColor,
                              Color inColor, float size);
  /// Writes tag + msg to the log, one line per "$"-separated piece, each wrapped in <color=...> tags.
  static void CLog(const std::string& tag, const std::string& msg, const std::string& color);

  static constexpr std::string_view RANDOM_ALPHABET =
      "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNOPQRSTUVWXYZ0123456789";
};

}  // namespace fray
