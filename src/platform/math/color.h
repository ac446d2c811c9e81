/*
 * A plain value type for colours, with ready-made constants usable at compile time; nothing here
 * clamps a channel, so values outside [0, 1] are stored as given.
 */
#pragma once

namespace fray {

/// Linear RGBA colour, each channel a float in [0, 1].
struct Color {
  // A default colour is opaque black: equal to Black(), not to Clear().
  float r = 0, g = 0, b = 0, a = 1;

  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Red() { return {1, 0, 0, 1}; }
  static constexpr Color Green() { return {0, 1, 0, 1}; }
  static constexpr Color Blue() { return {0, 0, 1, 1}; }
  static constexpr Color Yellow() { return {1, 0.92f, 0.016f, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }
  constexpr bool operator==(const Color&) const = default;
};

}  // namespace fray
