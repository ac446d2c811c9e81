#pragma once
// The helicopter's flight step as a function of plain values: no scene, no physics engine.
// HelicopterController feeds it the buttons, the body's mass, height and yaw, and applies what it returns.
#include "platform/math/vector3.h"

namespace fray {

/// The six buttons of the helicopter's panel.
struct ControlPanelFlags {
  bool up = false;
  bool down = false;
  bool forward = false;
  bool back = false;
  bool left = false;
  bool right = false;
};

/// Tuning values of a helicopter (the template's, these by default).
struct HeliTuning {
  float TurnForce = 3;
  float ForwardForce = 10;
  float ForwardTiltForce = 20;
  float TurnTiltForce = 30;
  float EffectiveHeight = 100;
  float turnTiltForcePercent = 1.5f;
  float turnForcePercent = 1.3f;
};

/// What the flight keeps between steps. `hMove` and `hTilt` use x and y only (z stays 0).
struct HeliState {
  float _engineForce = 0;
  Vector3 hMove;
  Vector3 hTilt;
  float hTurn = 0;
  bool IsOnGround = true;
};

/// What one step asks of the body and the rotors.
struct HeliStepOutput {
  /// Rotor spin rates, degrees per second, before the rotors clamp them.
  float mainRotorSpeed = 0;
  float tailRotorSpeed = 0;
  /// The up or down button wrote the engine force (the sound pitch follows it).
  bool engineForceWritten = false;
  /// False when a held direction button on the ground ended the step before lift, move and tilt.
  bool flew = false;
  /// Sum of the relative forces and torques, in the body's own axes, default force mode.
  Vector3 relativeForce;
  Vector3 relativeTorque;
  /// The body's new local Euler angles (pitch, yaw, roll) in degrees; only when `flew`.
  Vector3 localEuler;
};

namespace HeliFlight {

/// Engine force added per step while "up" is held.
inline constexpr float UP_STEP = 0.1f;
/// Engine force taken per step while "down" is held.
inline constexpr float DOWN_STEP = 0.12f;
/// Rotor degrees per second per unit of engine force.
inline constexpr float MAIN_ROTOR_GAIN = 80;
inline constexpr float TAIL_ROTOR_GAIN = 40;
/// Fastest a rotor spins, degrees per second.
inline constexpr float MAX_ROTOR_SPEED = 3000;
/// Highest engine sound pitch.
inline constexpr float MAX_SOUND_PITCH = 1.2f;

/// The engine sound pitch for an engine force.
float SoundPitchFor(float engineForce);
/// Lift along the body's up axis at a world height: the engine force fading linearly to nothing at the
/// effective height, times the mass.
float LiftFor(const HeliTuning& t, float engineForce, float height, float mass);
/// One physics step. `localYaw` is the body's current local yaw in degrees.
HeliStepOutput Step(HeliState& s, const HeliTuning& t, const ControlPanelFlags& f, float mass, float height,
                    float localYaw, float dt);

}  // namespace HeliFlight

}  // namespace fray
