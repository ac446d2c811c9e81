#pragma once
// The plane's flight model as functions of plain values: no scene, no physics engine. AeroplaneController
// feeds them the body's velocity and rotation and applies what they return.
#include "platform/math/quaternion.h"
#include "platform/math/vector3.h"

namespace fray {

/// Tuning values of a plane (the template's, these by default).
struct FlightTuning {
  float m_MaxEnginePower = 20;
  float m_Lift = 0.002f;
  float m_ZeroLiftSpeed = 300;
  float m_RollEffect = 1;
  float m_PitchEffect = 1;
  float m_YawEffect = 0.2f;
  float m_BankedTurnEffect = 0.5f;
  float m_AerodynamicEffect = 0.02f;
  float m_AutoTurnPitch = 0.5f;
  float m_AutoRollLevel = 0.2f;
  float m_AutoPitchLevel = 0.2f;
  float m_AirBrakesEffect = 18;
  float m_ThrottleChangeSpeed = 0.3f;
  float m_DragIncreaseFactor = 0.001f;
};

/// What the flight model keeps between steps. Angles in radians.
struct FlightState {
  float Altitude = 0;
  float Throttle = 0;
  bool AirBrakes = false;
  bool myBreaks = false;
  float ForwardSpeed = 0;
  float EnginePower = 0;
  float RollAngle = 0;
  float PitchAngle = 0;
  float RollInput = 0;
  float PitchInput = 0;
  float YawInput = 0;
  float ThrottleInput = 0;
  bool parked = false;
  float m_OriginalDrag = 0;
  float m_OriginalAngularDrag = 0;
  float m_AeroFactor = 0;
  bool m_Immobilized = true;
  float m_BankedTurnAmount = 0;
};

/// The body as a step sees it.
struct FlightBody {
  Vector3 velocity;
  Quaternion rotation;
};

/// What one step asks of the body, in the physics engine's default force mode.
struct FlightOutput {
  Vector3 velocity;
  Quaternion rotation;
  float drag = 0;
  float angularDrag = 0;
  Vector3 force;
  Vector3 torque;
};

namespace Flight {

/// Drag held on a parked plane.
inline constexpr float PARKED_DRAG = 2;
/// Throttle input forced while the engine is off.
inline constexpr float IMMOBILIZED_THROTTLE_INPUT = -0.5f;

/// Clamps the four inputs to [-1, 1].
void ClampInputs(FlightState& s);
/// Bank and nose angles against the horizon; kept when the nose points straight up or down.
void UpdateAngles(FlightState& s, Quaternion rotation);
/// Replaces a roll or pitch input of exactly 0 by the levelling input.
void AutoLevel(FlightState& s, const FlightTuning& t);
/// Forward component of the velocity in the plane's axes, never below 0.
float ForwardSpeedOf(Vector3 velocity, Quaternion rotation);
/// Winds the throttle by the input (forced down while the engine is off) and sets the engine power.
void UpdateThrottle(FlightState& s, const FlightTuning& t, float dt);
/// The body's drag for a speed: 2 when parked, the whole drag times the air-brake effect while braking.
float DragFor(const FlightState& s, const FlightTuning& t, float speed);
/// The body's angular drag: the starting one scaled by the forward speed.
float AngularDragFor(const FlightState& s);
/// Pulls velocity toward the nose and the nose toward the velocity; skipped at standstill (the aero factor
/// is then left as it was).
void Aerodynamics(FlightState& s, const FlightTuning& t, FlightBody& body, float dt);
/// Lift along cross(velocity, right), fading linearly to nothing at the zero-lift speed.
float LiftFor(const FlightState& s, const FlightTuning& t);
/// Engine thrust along the nose plus lift.
Vector3 LinearForce(const FlightState& s, const FlightTuning& t, const FlightBody& body);
/// Control and banked-turn torque, scaled by forward speed and nose alignment.
Vector3 ControlTorque(const FlightState& s, const FlightTuning& t, Quaternion rotation);
/// Altitude from the downward ray cast from 10 units below the plane.
float AltitudeFrom(bool hit, float hitDistance, float worldHeight);

/// One whole step (all but the altitude), after the raw inputs are stored in `s`.
FlightOutput Step(FlightState& s, const FlightTuning& t, FlightBody body, float dt);

/// A stick value turned into a wished angle (up to `maxAngleDegrees`) minus the current one, clamped.
float MobileAdjust(float stick, float maxAngleDegrees, float currentAngle);
/// The two-axis throttle: the wished throttle (0.5 +- 0.5) minus the current one, clamped.
float MobileThrottle(float throttle, float currentThrottle);

}  // namespace Flight

/// Sound levels of a plane for one frame.
struct AeroplaneSoundLevels {
  float engineVolume = 0;
  float windVolume = 0;
  /// Only set when the sound is on; silent frames leave the pitches as they were.
  bool setPitch = false;
  float enginePitch = 1;
  float windPitch = 1;
};

/// Settings of the plane's engine and wind sound.
struct AeroplaneSoundSettings {
  float m_EngineMinThrottlePitch = 0.4f;
  float m_EngineMaxThrottlePitch = 2;
  float m_EngineFwdSpeedMultiplier = 0.002f;
  float m_WindBasePitch = 0.2f;
  float m_WindSpeedPitchFactor = 0.004f;
  float m_WindMaxSpeedVolume = 100;
  float engineMasterVolume = 0.5f;
  float windMasterVolume = 0.5f;
};

/// Engine and wind levels from the flight state and the body's speed.
AeroplaneSoundLevels AeroplaneSound(const AeroplaneSoundSettings& a, bool sound, float enginePower,
                                    float maxEnginePower, float forwardSpeed, float speed);

}  // namespace fray
