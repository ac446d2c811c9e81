/*
 * Gathers helpers for angles, random values, strings, textures, outlined labels and log lines. The
 * random, texture and label helpers look up the current world on each call and throw
 * std::logic_error when they need one and none is stepping. Angle clamping and the empty-string
 * tests depend on their arguments alone.
 */
#include "util/my_utils.h"

#include <stdexcept>

#include "platform/core/world.h"
#include "platform/math/mathf.h"

namespace fray {

namespace {
Random& CurrentRandom() {
  World* w = World::Current();
  if (!w) throw std::logic_error("MyUtils: no world is stepping");
  return w->GetRandom();
}
}  // namespace

// With limits -90 and 90, 370 wraps to 10, while exactly 360 is not wrapped and gives 90.
float MyUtils::ClampAngle(float angle, float min, float max) {
  if (angle < -360.0f) angle += 360.0f;
  if (angle > 360.0f) angle -= 360.0f;
  return Mathf::Clamp(angle, min, max);
}

float MyUtils::RandomValue(float threshold) {
  return CurrentRandom().Range(-threshold, threshold);
}

Vector3 MyUtils::RandomVector(float threshold) {
  float x = RandomValue(threshold);
  float y = RandomValue(threshold);
  float z = RandomValue(threshold);
  return {x, y, z};
}

std::string MyUtils::CreateRandomString(int _length) {
  std::string out;
  // Returns before the cast to size_t, which would turn a negative length into a huge one.
  if (_length <= 0) return out;
  out.reserve(static_cast<size_t>(_length));
  Random& r = CurrentRandom();
  // 60 is the length of RANDOM_ALPHABET; the two have to change together.
  for (int i = 0; i < _length; ++i) out += RANDOM_ALPHABET[static_cast<size_t>(r.Range(0, 60))];
  return out;
}

bool MyUtils::IsStringEmpty(const char* str) {
  // The null test comes first because a string_view must not be built from a null pointer.
  return !str || IsStringEmpty(std::string_view(str));
}

bool MyUtils::IsStringEmpty(std::string_view str) {
  for (char c : str)
    if (c != ' ') return false;
  return true;
}

TexturePtr MyUtils::CreateTexture1x1(Color color) {
  World* w = World::Current();
  if (!w)
    throw std::logic_error("MyUtils: no world is stepping, so no graphics device to upload a texture to");
  return fray::CreateTexture1x1(*w, color);
}

void MyUtils::DrawOutlineText(GuiRect rect, const std::string& text, GuiStyle& style, Color outColor,
                              Color inColor, float size) {
  World* w = World::Current();
  if (!w) throw std::logic_error("MyUtils: no world is stepping");
  ImmediateGui& gui = w->System<ImmediateGui>();
  float h = size * 0.5f;
  Color remembered = gui.color;
  style.normalTextColor = outColor;
  gui.color = outColor;
  for (auto [dx, dy] : {std::pair{-h, 0.0f}, {h, 0.0f}, {0.0f, -h}, {0.0f, h}})
    gui.Label({rect.x + dx, rect.y + dy, rect.width, rect.height}, text, style);
  style.normalTextColor = inColor;
  // Restored before the last label, so the inner text gets the caller's tint and covers the middle
  // of the outline.
  gui.color = remembered;
  gui.Label(rect, text, style);
}

void MyUtils::CLog(const std::string& tag, const std::string& msg, const std::string& color) {
  std::string joined = tag + msg;
  size_t start = 0;
  // A "$" in the tag splits too, and empty pieces are logged: "a$b$" gives "a", "b" and an empty
  // line.
  while (true) {
    size_t cut = joined.find('$', start);
    std::string piece = joined.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
    LogLine("<color=" + color + ">" + piece + "</color>");
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
}

}  // namespace fray
