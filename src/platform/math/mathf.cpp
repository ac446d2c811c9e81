/*
 * Scalar helpers for interpolation, angles in degrees and smoothing. The angle functions build on
 * Repeat through DeltaAngle and add the shorter turn to the start angle, so a result may lie
 * outside [0, 360).
 */
#include "platform/math/mathf.h"

#include <cmath>

namespace fray::Mathf {

float InverseLerp(float a, float b, float v) {
  if (a == b) return 0;
  return Clamp01((v - a) / (b - a));
}

float Repeat(float t, float length) {
  // floor wraps negative input upward: Repeat(-30, 360) is -30 + 360 = 330.
  return Clamp(t - std::floor(t / length) * length, 0.0f, length);
}

float DeltaAngle(float current, float target) {
  // From 350 to 10, -340 wraps to 20; from 10 to 350, 340 becomes -20.
  float delta = Repeat(target - current, 360.0f);
  if (delta > 180.0f) delta -= 360.0f;
  return delta;
}

float LerpAngle(float a, float b, float t) {
  return a + DeltaAngle(a, b) * Clamp01(t);
}

float MoveTowards(float current, float target, float maxDelta) {
  if (std::abs(target - current) <= maxDelta) return target;
  return current + Sign(target - current) * maxDelta;
}

float MoveTowardsAngle(float current, float target, float maxDelta) {
  float delta = DeltaAngle(current, target);
  if (-maxDelta < delta && delta < maxDelta) return target;
  return MoveTowards(current, current + delta, maxDelta);
}

float SmoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                 float deltaTime) {
  smoothTime = std::max(0.0001f, smoothTime);
  float omega = 2.0f / smoothTime;
  float x = omega * deltaTime;
  float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = current - target;
  float originalTo = target;
  float maxChange = maxSpeed * smoothTime;
  // Capping the remaining distance limits the speed; the shifted target below keeps the step
  // consistent with it.
  change = Clamp(change, -maxChange, maxChange);
  target = current - change;
  float temp = (velocity + omega * change) * deltaTime;
  velocity = (velocity - omega * temp) * exp;
  float output = target + (change + temp) * exp;
  // Never overshoot the target.
  if ((originalTo - current > 0.0f) == (output > originalTo)) {
    output = originalTo;
    velocity = deltaTime > 0 ? (output - originalTo) / deltaTime : 0;
  }
  return output;
}

bool Approximately(float a, float b) {
  // The tolerance grows with the magnitudes; the tiny constant lets two zeros compare equal.
  return std::abs(b - a) < std::max(1e-6f * std::max(std::abs(a), std::abs(b)), 1e-35f * 8);
}

}  // namespace fray::Mathf
