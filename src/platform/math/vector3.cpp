/*
 * Implements the longer vector operations: angles, interpolation, stepping toward a target,
 * projection and damped smoothing. The functions keep no state of their own; SmoothDamp carries
 * its velocity between calls through the caller's reference. Slerp and RotateTowards share one
 * path: split both vectors into length and unit direction, turn the direction with RotateUnit,
 * then scale the result. Both fall back to straight-line movement when a vector is too short to
 * have a direction.
 */
#include "platform/math/vector3.h"

#include <algorithm>
#include <cstdio>

#include "platform/math/mathf.h"

namespace fray {

namespace {
constexpr float EPSILON_NORMAL = 1e-5f;
}

Vector3 Vector3::Normalized() const {
  float m = Magnitude();
  return m > EPSILON_NORMAL ? *this / m : Zero();
}

float Vector3::Angle(Vector3 from, Vector3 to) {
  float denom = std::sqrt(from.SqrMagnitude() * to.SqrMagnitude());
  if (denom < 1e-15f) return 0;
  // Rounding can push the cosine of parallel vectors just past 1, where acos gives NaN, hence the
  // clamp.
  float c = Mathf::Clamp(Dot(from, to) / denom, -1.0f, 1.0f);
  return std::acos(c) * Mathf::RAD2DEG;
}

float Vector3::SignedAngle(Vector3 from, Vector3 to, Vector3 axis) {
  float a = Angle(from, to);
  // Forward to Right about Up has the cross product (0, 1, 0), so the result is +90; swapped, it
  // is -90.
  return Dot(axis, Cross(from, to)) < 0 ? -a : a;
}

Vector3 Vector3::Lerp(Vector3 a, Vector3 b, float t) {
  return LerpUnclamped(a, b, Mathf::Clamp01(t));
}

Vector3 Vector3::MoveTowards(Vector3 current, Vector3 target, float maxDistanceDelta) {
  Vector3 d = target - current;
  float dist = d.Magnitude();
  // The zero test matters for a negative delta, which fails the first test and would otherwise
  // reach a division by zero.
  if (dist <= maxDistanceDelta || dist == 0) return target;
  return current + d / dist * maxDistanceDelta;
}

namespace {
// Rotates unit vector `a` toward unit vector `b` by `angle` radians in their common plane.
Vector3 RotateUnit(Vector3 a, Vector3 b, float angle) {
  // Takes away the part of b that lies along a, leaving the perpendicular that spans the turning
  // plane.
  Vector3 ortho = b - a * Vector3::Dot(a, b);
  if (ortho.SqrMagnitude() < 1e-12f) {
    // Opposite or equal directions: any perpendicular plane will do.
    ortho = Vector3::Cross(a, std::abs(a.y) < 0.99f ? Vector3::Up() : Vector3::Right());
  }
  ortho = ortho.Normalized();
  return a * std::cos(angle) + ortho * std::sin(angle);
}
}  // namespace

Vector3 Vector3::Slerp(Vector3 a, Vector3 b, float t) {
  t = Mathf::Clamp01(t);
  float ma = a.Magnitude(), mb = b.Magnitude();
  if (ma < EPSILON_NORMAL || mb < EPSILON_NORMAL) return LerpUnclamped(a, b, t);
  Vector3 ua = a / ma, ub = b / mb;
  float angle = Angle(ua, ub) * Mathf::DEG2RAD;
  // From (2, 0, 0) to (0, 4, 0) at t = 0.5 this turns 45 degrees, and the length becomes 3.
  Vector3 dir = RotateUnit(ua, ub, angle * t);
  return dir * Mathf::LerpUnclamped(ma, mb, t);
}

Vector3 Vector3::RotateTowards(Vector3 current, Vector3 target, float maxRadiansDelta,
                               float maxMagnitudeDelta) {
  float mc = current.Magnitude(), mt = target.Magnitude();
  float mag = Mathf::MoveTowards(mc, mt, maxMagnitudeDelta);
  if (mc < EPSILON_NORMAL || mt < EPSILON_NORMAL) return MoveTowards(current, target, maxMagnitudeDelta);
  Vector3 uc = current / mc, ut = target / mt;
  float angle = Angle(uc, ut) * Mathf::DEG2RAD;
  float step = std::min(angle, maxRadiansDelta);
  return RotateUnit(uc, ut, step) * mag;
}

Vector3 Vector3::Project(Vector3 v, Vector3 onNormal) {
  float sq = onNormal.SqrMagnitude();
  if (sq < 1e-15f) return Zero();
  return onNormal * (Dot(v, onNormal) / sq);
}

Vector3 Vector3::ProjectOnPlane(Vector3 v, Vector3 planeNormal) {
  return v - Project(v, planeNormal);
}

Vector3 Vector3::ClampMagnitude(Vector3 v, float maxLength) {
  float sq = v.SqrMagnitude();
  if (sq > maxLength * maxLength) return v / std::sqrt(sq) * maxLength;
  return v;
}

Vector3 Vector3::SmoothDamp(Vector3 current, Vector3 target, Vector3& velocity, float smoothTime,
                            float maxSpeed, float deltaTime) {
  smoothTime = std::max(0.0001f, smoothTime);
  float omega = 2.0f / smoothTime;
  float x = omega * deltaTime;
  // Approximates e^-x without calling exp: smoothTime 0.5 and deltaTime 0.1 give x = 0.4 and a
  // factor of about 0.67.
  float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  Vector3 change = current - target;
  Vector3 originalTo = target;
  change = ClampMagnitude(change, maxSpeed * smoothTime);
  // Limiting the gap brings the working target nearer, which limits the speed; originalTo keeps
  // the real one for the overshoot test.
  target = current - change;
  Vector3 temp = (velocity + change * omega) * deltaTime;
  velocity = (velocity - temp * omega) * exp;
  Vector3 output = target + (change + temp) * exp;
  // Never overshoot the target.
  if (Dot(originalTo - current, output - originalTo) > 0) {
    output = originalTo;
    // output now equals originalTo, so the velocity becomes zero; the test avoids 0 / 0.
    velocity = deltaTime > 0 ? (output - originalTo) / deltaTime : Zero();
  }
  return output;
}

Vector3 Vector3::Min(Vector3 a, Vector3 b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}
Vector3 Vector3::Max(Vector3 a, Vector3 b) {
  return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

std::string Vector3::ToString() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f)", x, y, z);
  return buf;
}

}  // namespace fray
