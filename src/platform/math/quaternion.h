#pragma once
#include "platform/math/vector3.h"

namespace fray {

/// A unit quaternion rotation; Euler angles are degrees applied z, then x, then y.
struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;

  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static constexpr Quaternion Identity() { return {0, 0, 0, 1}; }
  /// Rotation from Euler degrees: roll z first, then pitch x, then yaw y.
  static Quaternion Euler(float xDeg, float yDeg, float zDeg);
  static Quaternion Euler(Vector3 deg) { return Euler(deg.x, deg.y, deg.z); }
  /// Rotation of `angleDeg` degrees about `axis` (any length but zero).
  static Quaternion AngleAxis(float angleDeg, Vector3 axis);
  /// Rotation whose forward is `forward` and whose up is as close to `upwards` as possible; identity for
  /// zero.
  static Quaternion LookRotation(Vector3 forward, Vector3 upwards = Vector3::Up());
  /// Shortest rotation taking direction `from` onto direction `to`.
  static Quaternion FromToRotation(Vector3 from, Vector3 to);
  static Quaternion Inverse(Quaternion q) { return {-q.x, -q.y, -q.z, q.w}; }
  static float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  /// Angle in degrees between two rotations.
  static float Angle(Quaternion a, Quaternion b);
  /// Spherical interpolation along the shorter arc, t clamped to [0, 1].
  static Quaternion Slerp(Quaternion a, Quaternion b, float t);
  static Quaternion SlerpUnclamped(Quaternion a, Quaternion b, float t);
  /// Normalised linear interpolation, t clamped to [0, 1].
  static Quaternion Lerp(Quaternion a, Quaternion b, float t);
  /// Turns `from` toward `to` by at most `maxDegreesDelta`.
  static Quaternion RotateTowards(Quaternion from, Quaternion to, float maxDegreesDelta);
  static Quaternion Normalize(Quaternion q);

  /// Euler degrees (x, y, z), each in [0, 360).
  Vector3 EulerAngles() const;
  /// Angle in degrees and unit axis of this rotation.
  void ToAngleAxis(float& angleDeg, Vector3& axis) const;

  Quaternion operator*(Quaternion o) const {
    return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y + y * o.w + z * o.x - x * o.z,
            w * o.z + z * o.w + x * o.y - y * o.x, w * o.w - x * o.x - y * o.y - z * o.z};
  }
  Vector3 operator*(Vector3 v) const;
  constexpr bool operator==(const Quaternion&) const = default;
};

}  // namespace fray
