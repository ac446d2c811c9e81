#pragma once
#include <algorithm>
#include <limits>

namespace fray::Mathf {

inline constexpr float PI = 3.14159265358979f;
inline constexpr float DEG2RAD = PI / 180.0f;
inline constexpr float RAD2DEG = 180.0f / PI;
inline constexpr float INFINITY_F = std::numeric_limits<float>::infinity();

inline float Clamp(float v, float lo, float hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}
inline int Clamp(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}
inline float Clamp01(float v) {
  return Clamp(v, 0.0f, 1.0f);
}
/// Linear interpolation with t clamped to [0, 1].
inline float Lerp(float a, float b, float t) {
  return a + (b - a) * Clamp01(t);
}
inline float LerpUnclamped(float a, float b, float t) {
  return a + (b - a) * t;
}
/// Where `v` lies between `a` and `b`, clamped to [0, 1]; 0 when a equals b.
float InverseLerp(float a, float b, float v);
/// `t` wrapped into [0, length).
float Repeat(float t, float length);
/// Shortest signed difference from `current` to `target` in degrees, in (-180, 180].
float DeltaAngle(float current, float target);
/// Interpolates angles in degrees along the shorter arc, t clamped to [0, 1].
float LerpAngle(float a, float b, float t);
/// Moves `current` toward `target` by at most `maxDelta`, never past it.
float MoveTowards(float current, float target, float maxDelta);
/// MoveTowards for angles in degrees, along the shorter arc.
float MoveTowardsAngle(float current, float target, float maxDelta);
/// Critically damped smoothing toward `target`; `velocity` carries the state between calls.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                 float deltaTime);
/// Equality within a few float steps of the larger magnitude.
bool Approximately(float a, float b);
inline float Sign(float v) {
  return v >= 0 ? 1.0f : -1.0f;
}

}  // namespace fray::Mathf
