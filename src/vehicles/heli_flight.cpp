/*
 * Computes one helicopter step from the held buttons: they change the engine force and the stick
 * position `hMove`, and from these come lift, forward push, yaw torque and the tilt of the model.
 * State carries over in HeliState, while everything meant for the body and rotors is returned for
 * the caller to apply.
 */
#include "vehicles/heli_flight.h"

#include <algorithm>
#include <cmath>

#include "platform/math/mathf.h"

namespace fray::HeliFlight {

namespace {

// Back toward the centre by one step: against the sign of the input, nothing at 0.
float ReturnStep(float input, float dt) {
  if (input > 0) return -dt;
  if (input < 0) return dt;
  return 0;
}

}  // namespace

// Reaches 1 at an engine force of 40 and stays at the 1.2 cap from 48 upward.
float SoundPitchFor(float engineForce) {
  return Mathf::Clamp(engineForce / 40, 0.0f, MAX_SOUND_PITCH);
}

// Multiplying by the mass makes the resulting acceleration the same for any mass. With force 10 at
// height 25 of 100, `h` is 0.25 and the lift is 7.5 times the mass; from height 100 upward it is
// 0.
float LiftFor(const HeliTuning& t, float engineForce, float height, float mass) {
  float h = Mathf::Clamp01(height / t.EffectiveHeight);
  return Mathf::Lerp(0, engineForce, 1 - h) * mass;
}

HeliStepOutput Step(HeliState& s, const HeliTuning& t, const ControlPanelFlags& f, float mass, float height,
                    float localYaw, float dt) {
  HeliStepOutput out;
  // Taken before the buttons change the engine force, so the rotors follow a press one step later.
  out.mainRotorSpeed = s._engineForce * MAIN_ROTOR_GAIN;
  out.tailRotorSpeed = s._engineForce * TAIL_ROTOR_GAIN;
  float dy = ReturnStep(s.hMove.y, dt);
  float dx = ReturnStep(s.hMove.x, dt);
  // Both steps are per call, not scaled by `dt`. With both buttons held, a force of 10 goes to
  // 10.1 and then 9.98.
  if (f.up) {
    s._engineForce += UP_STEP;
    out.engineForceWritten = true;
  }
  if (f.down) {
    s._engineForce = std::max(0.0f, s._engineForce - DOWN_STEP);
    out.engineForceWritten = true;
  }
  // On the ground a held direction ends the step: no lift-off while one is held.
  if (f.forward) {
    if (s.IsOnGround) return out;
    dy = dt;
  }
  if (f.back) {
    if (s.IsOnGround) return out;
    dy = -dt;
  }
  if (f.right) {
    if (s.IsOnGround) return out;
    // Forward or backward stick weakens the turn: at the default 1.3 the factor is 1.3 with the
    // stick centred and 0.3 at full deflection. `hMove.y` is still the previous step's value here.
    out.relativeTorque += Vector3(0, (t.turnForcePercent - std::fabs(s.hMove.y)) * mass, 0);
  }
  if (f.left) {
    if (s.IsOnGround) return out;
    out.relativeTorque += Vector3(0, -(t.turnForcePercent - std::fabs(s.hMove.y)) * mass, 0);
  }
  s.hMove.x = Mathf::Clamp(s.hMove.x + dx, -1.0f, 1.0f);
  s.hMove.y = Mathf::Clamp(s.hMove.y + dy, -1.0f, 1.0f);
  out.flew = true;

  out.relativeForce += Vector3(0, LiftFor(t, s._engineForce, height, mass), 0);

  float turn = Mathf::Lerp(s.hMove.x, s.hMove.x * (t.turnTiltForcePercent - std::fabs(s.hMove.y)),
                           std::max(0.0f, s.hMove.y));
  s.hTurn = Mathf::Lerp(s.hTurn, t.TurnForce * turn, dt * t.TurnForce);
  out.relativeTorque += Vector3(0, s.hTurn * mass, 0);
  // Backward input only tilts the model; it pushes nothing.
  out.relativeForce += Vector3(0, 0, std::max(0.0f, s.hMove.y * t.ForwardForce * mass));

  s.hTilt.x = Mathf::Lerp(s.hTilt.x, s.hMove.x * t.TurnTiltForce, dt);
  s.hTilt.y = Mathf::Lerp(s.hTilt.y, s.hMove.y * t.ForwardTiltForce, dt);
  // Yaw passes through unchanged because torque turns the body; only pitch and roll are imposed.
  out.localEuler = Vector3(s.hTilt.y, localYaw, -s.hTilt.x);
  return out;
}

}  // namespace fray::HeliFlight
