#pragma once
#include <string>
#include "platform/audio/audio_clip.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "vehicles/flight_model.h"

namespace fray {

class Rigidbody;
class SoundSource;

/// The plane's flight model on its physics body. The tuning values and the flight state are its public
/// fields; the steps are the pure functions of flight_model.h.
class AeroplaneController : public Component, public FlightTuning, public FlightState {
 public:
  /// Every tuning value and state field.
  void Fields(FieldVisitor& v) override;
  /// Takes the body and its drags, turns the engine off and lets the landing wheels roll freely.
  void Start() override;
  /// Holds a parked plane's drag at 2 on every client, also where nobody flies it (the master client
  /// simulates a parked room object but runs no flight step).
  void FixedUpdate() override;

  /// One step of the flight model with this physics step's inputs; does nothing before Start or without a
  /// body.
  void Move(float rollInput, float pitchInput, float yawInput, float throttleInput, bool airBrakes);
  /// Engine off: the throttle winds down.
  void Immobilize() { m_Immobilized = true; }
  /// Engine on.
  void Reset() { m_Immobilized = false; }
  /// Cockpit air brakes on.
  void Breaking() { myBreaks = true; }
  /// Cockpit air brakes off.
  void NotBreaking() { myBreaks = false; }
  float MaxEnginePower() const { return m_MaxEnginePower; }
  Rigidbody* Body() const { return body_.Get(); }

  /// Motor torque put on the landing wheels so that they roll freely.
  static constexpr float FREE_WHEEL_TORQUE = 0.18f;

 private:
  Ref<Rigidbody> body_;
};

/// Reads the virtual input each physics step and flies the plane. Only the client whose player sits in it
/// flies it (see FliesHere); the others see the driver's motion through the network view.
///
/// The plane has axes of its own, so that walking keys and the on-foot stick do not fly it: roll on
/// `rollAxis` (A and D), pitch on `pitchAxis` (Space or the down arrow pulls the nose up, Left Ctrl, Z or the
/// up arrow pushes it down; the cockpit stick feeds both), and `throttleAxis` (W starts the engine, which
/// then winds up to full throttle; S slows down like SLOW and "Fire1").
class AeroplaneUserControl2Axis : public Component {
 public:
  float maxRollAngle = 80;
  float maxPitchAngle = 80;
  Ref<AeroplaneController> plane;
  std::string rollAxis = "PlaneRoll";
  std::string pitchAxis = "PlanePitch";
  std::string throttleAxis = "PlaneThrottle";

  void Fields(FieldVisitor& v) override;
  /// Finds the flight model of the entity.
  void Start() override;
  void FixedUpdate() override;
};

/// As the two-axis control, with yaw and throttle on their own axes and roll and pitch on the mouse.
class AeroplaneUserControl4Axis : public Component {
 public:
  float maxRollAngle = 80;
  float maxPitchAngle = 80;
  Ref<AeroplaneController> plane;
  float m_Throttle = 0;
  bool m_AirBrakes = false;
  float m_Yaw = 0;

  void Fields(FieldVisitor& v) override;
  /// Finds the flight model of the entity.
  void Start() override;
  void FixedUpdate() override;
};

/// Engine and wind sound of a plane, silent while `sound` is false.
class AeroplaneAudio : public Component, public AeroplaneSoundSettings {
 public:
  AudioClipPtr m_EngineSound;
  AudioClipPtr m_WindSound;
  float engineMinDistance = 50;
  float engineMaxDistance = 1000;
  float engineDopplerLevel = 1;
  float windMinDistance = 10;
  float windMaxDistance = 100;
  float windDopplerLevel = 1;
  bool sound = false;
  Ref<SoundSource> m_EngineSoundSource;
  Ref<SoundSource> m_WindSoundSource;

  void Fields(FieldVisitor& v) override;
  /// Adds the two looping sources, sets them once and starts them.
  void Start() override;
  void Update() override;

 private:
  void UpdateSound();
  Ref<AeroplaneController> plane_;
  Ref<Rigidbody> body_;
};

/// True when this client flies the entity: a local player sits in its seat; for an entity without a seat,
/// this client owns its network view or it has none.
bool FliesHere(const Entity& plane);

}  // namespace fray
