/*
 * Creates, blends and converts rotations held as quaternions. A product applies its right operand
 * first, and q and -q mean the same rotation, so the blends and measurements here flip or ignore
 * the sign to take the shorter arc. Constructions that could drift in length end in Normalize,
 * whereas rotating a vector and EulerAngles use the components as they are and need a unit
 * quaternion.
 */
#include "platform/math/quaternion.h"

#include <cmath>

#include "platform/math/mathf.h"

namespace fray {

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
  // Quaternions store half angles: 90 degrees about y becomes (0, sin 45, 0, cos 45), about (0,
  // 0.707, 0, 0.707).
  float hx = xDeg * Mathf::DEG2RAD * 0.5f, hy = yDeg * Mathf::DEG2RAD * 0.5f,
        hz = zDeg * Mathf::DEG2RAD * 0.5f;
  Quaternion qx(std::sin(hx), 0, 0, std::cos(hx));
  Quaternion qy(0, std::sin(hy), 0, std::cos(hy));
  Quaternion qz(0, 0, std::sin(hz), std::cos(hz));
  // Applied to a vector: z first, then x, then y.
  return qy * qx * qz;
}

Quaternion Quaternion::AngleAxis(float angleDeg, Vector3 axis) {
  Vector3 n = axis.Normalized();
  if (n.SqrMagnitude() == 0) return Identity();
  float h = angleDeg * Mathf::DEG2RAD * 0.5f;
  float s = std::sin(h);
  return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

namespace {
// Each branch solves first for a component that is large enough to divide by, with s equal to four
// times it; the rest follow from sums and differences of mirrored entries. A half turn about y has
// trace -1, so the y branch runs with s = 4 and y = 1. The axes must be orthonormal and
// right-handed.
Quaternion FromBasis(Vector3 x, Vector3 y, Vector3 z) {
  // Columns x, y, z of a rotation matrix.
  float m00 = x.x, m11 = y.y, m22 = z.z;
  float trace = m00 + m11 + m22;
  Quaternion q;
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2;
    q.w = 0.25f * s;
    q.x = (y.z - z.y) / s;
    q.y = (z.x - x.z) / s;
    q.z = (x.y - y.x) / s;
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
    q.w = (y.z - z.y) / s;
    q.x = 0.25f * s;
    q.y = (y.x + x.y) / s;
    q.z = (z.x + x.z) / s;
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
    q.w = (z.x - x.z) / s;
    q.x = (y.x + x.y) / s;
    q.y = 0.25f * s;
    q.z = (z.y + y.z) / s;
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
    q.w = (x.y - y.x) / s;
    q.x = (z.x + x.z) / s;
    q.y = (z.y + y.z) / s;
    q.z = 0.25f * s;
  }
  return Quaternion::Normalize(q);
}
}  // namespace

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 upwards) {
  Vector3 z = forward.Normalized();
  if (z.SqrMagnitude() == 0) return Identity();
  // The operand order gives the right axis: up (0, 1, 0) and forward (0, 0, 1) yield (1, 0, 0). A
  // zero `upwards` also ends in the fallback.
  Vector3 x = Vector3::Cross(upwards, z);
  if (x.SqrMagnitude() < 1e-10f) {
    // Forward parallel to up: turn from the world forward instead.
    return FromToRotation(Vector3::Forward(), z);
  }
  x = x.Normalized();
  // Recomputed so that `upwards` need not be perpendicular to forward.
  Vector3 y = Vector3::Cross(z, x);
  return FromBasis(x, y, z);
}

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
  Vector3 a = from.Normalized(), b = to.Normalized();
  if (a.SqrMagnitude() == 0 || b.SqrMagnitude() == 0) return Identity();
  float d = Vector3::Dot(a, b);
  // For opposite vectors the cross product and 1 + d both vanish, so a half turn about some
  // perpendicular axis is used; the second choice covers vectors lying along the right axis.
  if (d < -0.999999f) {
    Vector3 axis = Vector3::Cross(Vector3::Right(), a);
    if (axis.SqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::Up(), a);
    return AngleAxis(180, axis);
  }
  Vector3 c = Vector3::Cross(a, b);
  // Normalizing (cross, 1 + dot) halves the angle without trigonometry: at 90 degrees both parts
  // have length 1 and become 0.707.
  return Normalize({c.x, c.y, c.z, 1 + d});
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
  float d = std::min(std::abs(Dot(a, b)), 1.0f);
  // The dot product is the cosine of half the angle, hence the doubling; the result lies in [0,
  // 180].
  return d > 0.9999999f ? 0.0f : std::acos(d) * 2.0f * Mathf::RAD2DEG;
}

Quaternion Quaternion::SlerpUnclamped(Quaternion a, Quaternion b, float t) {
  float d = Dot(a, b);
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // Near-parallel inputs make sin(theta) almost 0, so a linear blend replaces the division below.
  if (d > 0.9995f) {
    Quaternion r(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
    return Normalize(r);
  }
  float theta = std::acos(std::min(d, 1.0f));
  float s = std::sin(theta);
  float wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
  return Normalize({a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
  return SlerpUnclamped(a, b, Mathf::Clamp01(t));
}

// Cheaper than Slerp, but the turning speed varies along the arc.
Quaternion Quaternion::Lerp(Quaternion a, Quaternion b, float t) {
  t = Mathf::Clamp01(t);
  if (Dot(a, b) < 0) b = {-b.x, -b.y, -b.z, -b.w};
  return Normalize(
      {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t});
}

Quaternion Quaternion::RotateTowards(Quaternion from, Quaternion to, float maxDegreesDelta) {
  float angle = Angle(from, to);
  // Also prevents dividing by zero below. With 90 degrees to go and a limit of 30, t is 1/3.
  if (angle == 0) return to;
  return SlerpUnclamped(from, to, std::min(1.0f, maxDegreesDelta / angle));
}

Quaternion Quaternion::Normalize(Quaternion q) {
  float m = std::sqrt(Dot(q, q));
  if (m < 1e-12f) return Identity();
  return {q.x / m, q.y / m, q.z / m, q.w / m};
}

namespace {
float Wrap360(float deg) {
  // fmod keeps the sign of its input, so -90 stays -90 here and becomes 270 below.
  float r = std::fmod(deg, 360.0f);
  if (r < 0) r += 360.0f;
  // Rounding can land exactly on 360 for tiny negative inputs.
  if (r >= 360.0f) r -= 360.0f;
  return r;
}
}  // namespace

Vector3 Quaternion::EulerAngles() const {
  // Matrix entries of R = Ry * Rx * Rz.
  float r12 = 2 * (y * z - w * x);
  // This is the sine of the x angle; rounding may push it past 1, where asin would return NaN.
  float sx = Mathf::Clamp(-r12, -1.0f, 1.0f);
  float ex, ey, ez;
  if (std::abs(sx) < 0.99999f) {
    float r02 = 2 * (x * z + w * y), r22 = 1 - 2 * (x * x + y * y);
    float r10 = 2 * (x * y + w * z), r11 = 1 - 2 * (x * x + z * z);
    // asin confines x to a quarter turn either way, so other angles return in an equivalent form:
    // Euler(100, 0, 0) reads back as (80, 180, 180).
    ex = std::asin(sx);
    ey = std::atan2(r02, r22);
    ez = std::atan2(r10, r11);
  } else {
    // Looking straight up or down: roll folds into yaw.
    float r00 = 1 - 2 * (y * y + z * z), r20 = 2 * (x * z - w * y);
    ex = sx > 0 ? Mathf::PI / 2 : -Mathf::PI / 2;
    ey = std::atan2(-r20, r00);
    ez = 0;
  }
  return {Wrap360(ex * Mathf::RAD2DEG), Wrap360(ey * Mathf::RAD2DEG), Wrap360(ez * Mathf::RAD2DEG)};
}

void Quaternion::ToAngleAxis(float& angleDeg, Vector3& axis) const {
  Quaternion q = Normalize(*this);
  // A non-negative w keeps the angle at 180 degrees or less.
  if (q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
  angleDeg = 2 * std::acos(std::min(q.w, 1.0f)) * Mathf::RAD2DEG;
  float s = std::sqrt(std::max(0.0f, 1 - q.w * q.w));
  // Without a turn the axis is undefined, so a fixed unit axis is returned.
  axis = s < 1e-6f ? Vector3::Right() : Vector3(q.x / s, q.y / s, q.z / s);
}

Vector3 Quaternion::operator*(Vector3 v) const {
  // v' = v + 2w(u x v) + 2u x (u x v)
  Vector3 u(x, y, z);
  Vector3 t = Vector3::Cross(u, v) * 2.0f;
  return v + t * w + Vector3::Cross(u, t);
}

}  // namespace fray
