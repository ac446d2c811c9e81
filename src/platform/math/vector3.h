#pragma once
#include <cmath>
#include <string>

namespace fray {

/// Three floats in world units: y up, z forward, x right (left-handed).
struct Vector3 {
  float x = 0, y = 0, z = 0;

  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  static constexpr Vector3 Zero() { return {0, 0, 0}; }
  static constexpr Vector3 One() { return {1, 1, 1}; }
  static constexpr Vector3 Up() { return {0, 1, 0}; }
  static constexpr Vector3 Down() { return {0, -1, 0}; }
  static constexpr Vector3 Forward() { return {0, 0, 1}; }
  static constexpr Vector3 Back() { return {0, 0, -1}; }
  static constexpr Vector3 Right() { return {1, 0, 0}; }
  static constexpr Vector3 Left() { return {-1, 0, 0}; }

  constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vector3& operator+=(Vector3 o) { return *this = *this + o; }
  Vector3& operator-=(Vector3 o) { return *this = *this - o; }
  Vector3& operator*=(float s) { return *this = *this * s; }
  Vector3& operator/=(float s) { return *this = *this / s; }
  constexpr bool operator==(const Vector3&) const = default;
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

  /// Length of the vector.
  float Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  /// Squared length, cheaper when only comparing.
  constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }
  /// Unit vector in the same direction, or zero for a (nearly) zero vector.
  Vector3 Normalized() const;

  static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static float Distance(Vector3 a, Vector3 b) { return (a - b).Magnitude(); }
  /// Unsigned angle between two directions in degrees, 0 when either is zero.
  static float Angle(Vector3 from, Vector3 to);
  /// Angle in degrees from `from` to `to` about `axis`, negative when clockwise seen along the axis.
  static float SignedAngle(Vector3 from, Vector3 to, Vector3 axis);
  /// Linear interpolation with t clamped to [0, 1].
  static Vector3 Lerp(Vector3 a, Vector3 b, float t);
  static Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
  /// Moves `current` toward `target` by at most `maxDistanceDelta`, never past it.
  static Vector3 MoveTowards(Vector3 current, Vector3 target, float maxDistanceDelta);
  /// Spherical interpolation of direction and linear interpolation of length, t clamped to [0, 1].
  static Vector3 Slerp(Vector3 a, Vector3 b, float t);
  /// Turns `current` toward `target` by at most `maxRadiansDelta` and changes its length by at most
  /// `maxMagnitudeDelta`.
  static Vector3 RotateTowards(Vector3 current, Vector3 target, float maxRadiansDelta,
                               float maxMagnitudeDelta);
  static Vector3 Project(Vector3 v, Vector3 onNormal);
  static Vector3 ProjectOnPlane(Vector3 v, Vector3 planeNormal);
  static Vector3 Reflect(Vector3 direction, Vector3 normal) {
    return direction - normal * (2 * Dot(direction, normal));
  }
  static Vector3 ClampMagnitude(Vector3 v, float maxLength);
  /// Critically damped smoothing toward `target`; `velocity` carries the state between calls.
  static Vector3 SmoothDamp(Vector3 current, Vector3 target, Vector3& velocity, float smoothTime,
                            float maxSpeed, float deltaTime);
  static Vector3 Min(Vector3 a, Vector3 b);
  static Vector3 Max(Vector3 a, Vector3 b);

  std::string ToString() const;
};

constexpr Vector3 operator*(float s, Vector3 v) {
  return v * s;
}

}  // namespace fray
