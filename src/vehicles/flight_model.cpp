/*
 * Computes one step of arcade flight, and the matching engine and wind levels, from plain values
 * without touching the physics engine. Step runs the chain: it limits the inputs, measures the
 * angles, fills in idle controls, updates speed and throttle, bends the motion towards the nose,
 * then derives force and torque. The order matters, because each stage reads what earlier ones
 * wrote into the shared FlightState. Angles and throttle also persist between steps.
 */
#include "vehicles/flight_model.h"

#include <algorithm>
#include <cmath>

#include "platform/math/mathf.h"

namespace fray {
namespace Flight {

void ClampInputs(FlightState& s) {
  s.RollInput = Mathf::Clamp(s.RollInput, -1.0f, 1.0f);
  s.PitchInput = Mathf::Clamp(s.PitchInput, -1.0f, 1.0f);
  s.YawInput = Mathf::Clamp(s.YawInput, -1.0f, 1.0f);
  s.ThrottleInput = Mathf::Clamp(s.ThrottleInput, -1.0f, 1.0f);
}

// The level heading is expressed in the plane's own axes, and its offset gives the angles in
// radians. With the nose 30 degrees up, the heading lies below it and PitchAngle is about -0.52;
// RollAngle is positive with the right wing down.
void UpdateAngles(FlightState& s, Quaternion rotation) {
  Vector3 flat = rotation * Vector3::Forward();
  flat.y = 0;
  // A nose within rounding of vertical leaves no horizon to measure against.
  flat = flat.Normalized();
  // The angles of the last step are kept.
  if (flat.SqrMagnitude() == 0) return;
  Quaternion toLocal = Quaternion::Inverse(rotation);
  Vector3 local = toLocal * flat;
  s.PitchAngle = std::atan2(local.y, local.z);
  Vector3 flatRight = Vector3::Cross(Vector3::Up(), flat);
  Vector3 localRight = toLocal * flatRight;
  s.RollAngle = std::atan2(localRight.y, localRight.x);
}

void AutoLevel(FlightState& s, const FlightTuning& t) {
  s.m_BankedTurnAmount = std::sin(s.RollAngle);
  // Exactly zero means the pilot has let go, so the plane levels itself. These values are not
  // clamped again.
  if (s.RollInput == 0) s.RollInput = -s.RollAngle * t.m_AutoRollLevel;
  if (s.PitchInput == 0)
    s.PitchInput = -s.PitchAngle * t.m_AutoPitchLevel -
                   std::fabs(s.m_BankedTurnAmount * s.m_BankedTurnAmount * t.m_AutoTurnPitch);
}

float ForwardSpeedOf(Vector3 velocity, Quaternion rotation) {
  // Flying backwards counts as 0, which removes lift and control torque.
  return std::max(0.0f, (Quaternion::Inverse(rotation) * velocity).z);
}

void UpdateThrottle(FlightState& s, const FlightTuning& t, float dt) {
  if (s.m_Immobilized) s.ThrottleInput = IMMOBILIZED_THROTTLE_INPUT;
  s.Throttle = Mathf::Clamp(s.Throttle + s.ThrottleInput * dt * t.m_ThrottleChangeSpeed, 0.0f, 1.0f);
  s.EnginePower = s.Throttle * t.m_MaxEnginePower;
}

float DragFor(const FlightState& s, const FlightTuning& t, float speed) {
  float extra = speed * t.m_DragIncreaseFactor;
  // Parked wins over the air brakes, which multiply the speed term too: (0.02 + 0.01) * 3 gives
  // 0.09.
  if (s.parked) return PARKED_DRAG;
  if (s.myBreaks) return (s.m_OriginalDrag + extra) * t.m_AirBrakesEffect;
  return s.m_OriginalDrag + extra;
}

float AngularDragFor(const FlightState& s) {
  return s.m_OriginalAngularDrag * s.ForwardSpeed;
}

void Aerodynamics(FlightState& s, const FlightTuning& t, FlightBody& body, float dt) {
  float speed = body.velocity.Magnitude();
  if (!(speed > 0)) return;
  Vector3 forward = body.rotation * Vector3::Forward();
  float alignment = Vector3::Dot(forward, body.velocity / speed);
  // Squaring makes sideslip costly: 60 degrees off the nose leaves 0.25 of the lift and control.
  s.m_AeroFactor = alignment * alignment;
  body.velocity = Vector3::Lerp(body.velocity, forward * s.ForwardSpeed,
                                s.m_AeroFactor * s.ForwardSpeed * t.m_AerodynamicEffect * dt);
  if (body.velocity.SqrMagnitude() > 0) {
    Quaternion along = Quaternion::LookRotation(body.velocity, body.rotation * Vector3::Up());
    body.rotation = Quaternion::Slerp(body.rotation, along, t.m_AerodynamicEffect * dt);
  }
}

float LiftFor(const FlightState& s, const FlightTuning& t) {
  // The arguments run downwards, so the factor falls with speed: with a zero-lift speed of 300 it
  // is 0.75 at 75 and 0 at 300.
  float zeroLiftFactor = Mathf::InverseLerp(t.m_ZeroLiftSpeed, 0, s.ForwardSpeed);
  return s.ForwardSpeed * s.ForwardSpeed * t.m_Lift * zeroLiftFactor * s.m_AeroFactor;
}

Vector3 LinearForce(const FlightState& s, const FlightTuning& t, const FlightBody& body) {
  Vector3 right = body.rotation * Vector3::Right();
  Vector3 liftDirection = Vector3::Cross(body.velocity, right).Normalized();
  return body.rotation * Vector3::Forward() * s.EnginePower + liftDirection * LiftFor(s, t);
}

Vector3 ControlTorque(const FlightState& s, const FlightTuning& t, Quaternion rotation) {
  Vector3 right = rotation * Vector3::Right();
  Vector3 up = rotation * Vector3::Up();
  Vector3 forward = rotation * Vector3::Forward();
  Vector3 torque = right * (s.PitchInput * t.m_PitchEffect) + up * (s.YawInput * t.m_YawEffect) -
                   forward * (s.RollInput * t.m_RollEffect) +
                   up * (s.m_BankedTurnAmount * t.m_BankedTurnEffect);
  // Controls work only through airflow, so a standing plane cannot be turned by them.
  return torque * (s.ForwardSpeed * s.m_AeroFactor);
}

float AltitudeFrom(bool hit, float hitDistance, float worldHeight) {
  return hit ? hitDistance + 10 : worldHeight;
}

FlightOutput Step(FlightState& s, const FlightTuning& t, FlightBody body, float dt) {
  ClampInputs(s);
  UpdateAngles(s, body.rotation);
  AutoLevel(s, t);
  s.ForwardSpeed = ForwardSpeedOf(body.velocity, body.rotation);
  UpdateThrottle(s, t, dt);
  FlightOutput out;
  // Drag uses the speed from before Aerodynamics changes the velocity, while force and torque
  // below use the adjusted body.
  out.drag = DragFor(s, t, body.velocity.Magnitude());
  out.angularDrag = AngularDragFor(s);
  Aerodynamics(s, t, body, dt);
  out.velocity = body.velocity;
  out.rotation = body.rotation;
  out.force = LinearForce(s, t, body);
  out.torque = ControlTorque(s, t, body.rotation);
  return out;
}

float MobileAdjust(float stick, float maxAngleDegrees, float currentAngle) {
  // Stick 0.5 with a limit of 80 degrees asks for 0.70 rad; at 0.20 rad the input is 0.50.
  return Mathf::Clamp(stick * maxAngleDegrees * Mathf::DEG2RAD - currentAngle, -1.0f, 1.0f);
}

float MobileThrottle(float throttle, float currentThrottle) {
  return Mathf::Clamp((throttle * 0.5f + 0.5f) - currentThrottle, -1.0f, 1.0f);
}

}  // namespace Flight

AeroplaneSoundLevels AeroplaneSound(const AeroplaneSoundSettings& a, bool sound, float enginePower,
                                    float maxEnginePower, float forwardSpeed, float speed) {
  AeroplaneSoundLevels out;
  if (!sound) return out;
  out.setPitch = true;
  // The engine pitch follows the share of full power, then rises with forward speed.
  float powerShare = Mathf::InverseLerp(0, maxEnginePower, enginePower);
  out.enginePitch = Mathf::Lerp(a.m_EngineMinThrottlePitch, a.m_EngineMaxThrottlePitch, powerShare) +
                    forwardSpeed * a.m_EngineFwdSpeedMultiplier;
  out.engineVolume = Mathf::InverseLerp(0, maxEnginePower * a.engineMasterVolume, enginePower);
  out.windPitch = a.m_WindBasePitch + speed * a.m_WindSpeedPitchFactor;
  out.windVolume = Mathf::InverseLerp(0, a.m_WindMaxSpeedVolume, speed) * a.windMasterVolume;
  return out;
}

}  // namespace fray
