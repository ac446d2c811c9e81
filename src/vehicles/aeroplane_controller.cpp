#include "vehicles/aeroplane_controller.h"

#include "platform/audio/sound_source.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/network_view.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"
#include "vehicles/get_in_and_out_plane.h"
#include "vehicles/vehicle_seat.h"

namespace fray {

void AeroplaneController::Fields(FieldVisitor& v) {
  v("m_MaxEnginePower", m_MaxEnginePower);
  v("m_Lift", m_Lift);
  v("m_ZeroLiftSpeed", m_ZeroLiftSpeed);
  v("m_RollEffect", m_RollEffect);
  v("m_PitchEffect", m_PitchEffect);
  v("m_YawEffect", m_YawEffect);
  v("m_BankedTurnEffect", m_BankedTurnEffect);
  v("m_AerodynamicEffect", m_AerodynamicEffect);
  v("m_AutoTurnPitch", m_AutoTurnPitch);
  v("m_AutoRollLevel", m_AutoRollLevel);
  v("m_AutoPitchLevel", m_AutoPitchLevel);
  v("m_AirBrakesEffect", m_AirBrakesEffect);
  v("m_ThrottleChangeSpeed", m_ThrottleChangeSpeed);
  v("m_DragIncreaseFactor", m_DragIncreaseFactor);
  v("Altitude", Altitude);
  v("Throttle", Throttle);
  v("AirBrakes", AirBrakes);
  v("myBreaks", myBreaks);
  v("ForwardSpeed", ForwardSpeed);
  v("EnginePower", EnginePower);
  v("RollAngle", RollAngle);
  v("PitchAngle", PitchAngle);
  v("RollInput", RollInput);
  v("PitchInput", PitchInput);
  v("YawInput", YawInput);
  v("ThrottleInput", ThrottleInput);
  v("parked", parked);
  v("m_OriginalDrag", m_OriginalDrag);
  v("m_OriginalAngularDrag", m_OriginalAngularDrag);
  v("m_AeroFactor", m_AeroFactor);
  v("m_Immobilized", m_Immobilized);
  v("m_BankedTurnAmount", m_BankedTurnAmount);
}

void AeroplaneController::Start() {
  body_ = GetComponent<Rigidbody>();
  // The body's own drags are saved once because Move overwrites them each step. DragFor and
  // AngularDragFor build on these saved values; reading the live drag instead would add the speed
  // term again on every step.
  if (Rigidbody* body = body_.Get()) {
    m_OriginalDrag = body->drag;
    m_OriginalAngularDrag = body->angularDrag;
  }
  myBreaks = false;
  // The engine starts off. Until Reset clears this flag, UpdateThrottle replaces whatever throttle
  // input the pilot gives.
  m_Immobilized = true;
  for (Entity* child : GetEntity().Children())
    for (WheelCollider* wheel : child->GetComponentsInChildren<WheelCollider>())
      wheel->motorTorque = FREE_WHEEL_TORQUE;
}

void AeroplaneController::FixedUpdate() {
  // DragFor returns the same constant for a parked plane, so it makes no difference whether this
  // or Move runs first in a step.
  if (Rigidbody* body = body_.Get(); body && parked) body->drag = Flight::PARKED_DRAG;
}

void AeroplaneController::Move(float rollInput, float pitchInput, float yawInput, float throttleInput,
                               bool airBrakes) {
  Rigidbody* body = body_.Get();
  if (!body) return;
  RollInput = rollInput;
  PitchInput = pitchInput;
  YawInput = yawInput;
  ThrottleInput = throttleInput;
  AirBrakes = airBrakes;

  Entity& e = GetEntity();
  // Flight::Step takes the body by value, so `before` still holds the old velocity for the test
  // below. The controller is passed twice because it is both the flight state, which the step
  // changes, and the tuning, which it only reads.
  FlightBody before{body->Velocity(), e.Rotation()};
  FlightOutput out = Flight::Step(*this, *this, before, GetWorld().FixedDeltaTime());
  body->drag = out.drag;
  body->angularDrag = out.angularDrag;
  // At zero velocity the aerodynamics leave velocity and rotation as they were, so there is
  // nothing to write back. Force and torque are still applied, which is how engine power gets a
  // standing plane moving.
  if (before.velocity.SqrMagnitude() > 0) {
    body->SetVelocity(out.velocity);
    e.SetRotation(out.rotation);
  }
  body->AddForce(out.force);
  body->AddTorque(out.torque);

  RaycastHit hit;
  // The ray starts ten units below the plane's origin, so colliders higher than that are not hit,
  // and AltitudeFrom adds the ten back. With ground 50 units below, the hit distance is 40 and the
  // altitude 50. When nothing is hit, the world height is used.
  bool found = Physics::Raycast(GetWorld(), e.Position() + Vector3::Down() * 10, Vector3::Down(),
                                Physics::MAX_RAY_DISTANCE, hit);
  Altitude = Flight::AltitudeFrom(found, hit.distance, e.Position().y);
}

// A seat settles the answer alone: view ownership is looked at only for an entity without one.
bool FliesHere(const Entity& plane) {
  // The master client owns a parked plane's view; its own walking keys must not fly it.
  if (const VehicleSeat* seat = plane.GetComponent<VehicleSeat>()) return seat->canDrive;
  const net::NetworkView* view = plane.GetComponent<net::NetworkView>();
  return !view || view->IsMine();
}

void AeroplaneUserControl2Axis::Fields(FieldVisitor& v) {
  v("maxRollAngle", maxRollAngle);
  v("maxPitchAngle", maxPitchAngle);
  v("rollAxis", rollAxis);
  v("pitchAxis", pitchAxis);
  v("throttleAxis", throttleAxis);
}

void AeroplaneUserControl2Axis::Start() {
  plane = GetComponent<AeroplaneController>();
}

void AeroplaneUserControl2Axis::FixedUpdate() {
  AeroplaneController* p = plane.Get();
  if (!p || !FliesHere(GetEntity())) return;
  Input& input = GetWorld().System<Input>();
  float roll = input.GetAxis(rollAxis);
  float pitch = input.GetAxis(pitchAxis);
  float throttleKey = input.GetAxisRaw(throttleAxis);
  // W is the way to get going: it starts an engine that is off, as the cockpit's ENGINE button does.
  if (throttleKey > 0)
    if (auto* seat = GetComponent<GetInAndOutPlane>(); seat && !seat->on) seat->EngineOnAndOff();
  bool airBrakes = input.GetButton("Fire1") || throttleKey < 0;
  float throttle = airBrakes ? -1.0f : 1.0f;
  roll = Flight::MobileAdjust(roll, maxRollAngle, p->RollAngle);
  pitch = Flight::MobileAdjust(pitch, maxPitchAngle, p->PitchAngle);
  throttle = Flight::MobileThrottle(throttle, p->Throttle);
  p->Move(roll, pitch, 0, throttle, airBrakes);
}

void AeroplaneUserControl4Axis::Fields(FieldVisitor& v) {
  v("maxRollAngle", maxRollAngle);
  v("maxPitchAngle", maxPitchAngle);
  v("m_Throttle", m_Throttle);
  v("m_AirBrakes", m_AirBrakes);
  v("m_Yaw", m_Yaw);
}

void AeroplaneUserControl4Axis::Start() {
  plane = GetComponent<AeroplaneController>();
}

void AeroplaneUserControl4Axis::FixedUpdate() {
  AeroplaneController* p = plane.Get();
  if (!p || !FliesHere(GetEntity())) return;
  Input& input = GetWorld().System<Input>();
  float roll = input.GetAxis("Mouse X");
  float pitch = input.GetAxis("Mouse Y");
  m_AirBrakes = input.GetButton("Fire1");
  m_Yaw = input.GetAxis("Horizontal");
  // Here the axis goes to Move unchanged and sets how fast the throttle moves. Centred, it holds
  // the current throttle while the engine is on, unlike the two-axis control, which drives it
  // towards full or zero.
  m_Throttle = input.GetAxis("Vertical");
  roll = Flight::MobileAdjust(roll, maxRollAngle, p->RollAngle);
  pitch = Flight::MobileAdjust(pitch, maxPitchAngle, p->PitchAngle);
  p->Move(roll, pitch, m_Yaw, m_Throttle, m_AirBrakes);
}

void AeroplaneAudio::Fields(FieldVisitor& v) {
  v("m_EngineSound", m_EngineSound);
  v("m_WindSound", m_WindSound);
  v("m_EngineMinThrottlePitch", m_EngineMinThrottlePitch);
  v("m_EngineMaxThrottlePitch", m_EngineMaxThrottlePitch);
  v("m_EngineFwdSpeedMultiplier", m_EngineFwdSpeedMultiplier);
  v("m_WindBasePitch", m_WindBasePitch);
  v("m_WindSpeedPitchFactor", m_WindSpeedPitchFactor);
  v("m_WindMaxSpeedVolume", m_WindMaxSpeedVolume);
  v("engineMinDistance", engineMinDistance);
  v("engineMaxDistance", engineMaxDistance);
  v("engineDopplerLevel", engineDopplerLevel);
  v("engineMasterVolume", engineMasterVolume);
  v("windMinDistance", windMinDistance);
  v("windMaxDistance", windMaxDistance);
  v("windDopplerLevel", windDopplerLevel);
  v("windMasterVolume", windMasterVolume);
  v("sound", sound);
}

namespace {

// Play on awake is off so that Start can set the levels before either source is heard.
SoundSource& AddLoopingSource(Entity& e, const AudioClipPtr& clip, float minDistance, float maxDistance,
                              float doppler) {
  auto& source = e.AddComponent<SoundSource>();
  source.clip = clip;
  source.playOnAwake = false;
  source.loop = true;
  source.minDistance = minDistance;
  source.maxDistance = maxDistance;
  source.dopplerLevel = doppler;
  return source;
}

}  // namespace

void AeroplaneAudio::Start() {
  plane_ = GetComponent<AeroplaneController>();
  body_ = GetComponent<Rigidbody>();
  m_EngineSoundSource =
      AddLoopingSource(GetEntity(), m_EngineSound, engineMinDistance, engineMaxDistance, engineDopplerLevel);
  m_WindSoundSource =
      AddLoopingSource(GetEntity(), m_WindSound, windMinDistance, windMaxDistance, windDopplerLevel);
  // Volume and pitch must be set before Play, or the loops would begin at the source's initial
  // levels.
  UpdateSound();
  m_EngineSoundSource->Play();
  m_WindSoundSource->Play();
}

void AeroplaneAudio::Update() {
  UpdateSound();
}

void AeroplaneAudio::UpdateSound() {
  AeroplaneController* plane = plane_.Get();
  SoundSource* engine = m_EngineSoundSource.Get();
  SoundSource* wind = m_WindSoundSource.Get();
  if (!plane || !engine || !wind) return;
  Rigidbody* body = body_.Get();
  // Wind follows the speed in any direction, while the engine pitch uses the forward speed only.
  // Without a body the plane counts as standing still.
  float speed = body ? body->Velocity().Magnitude() : 0.0f;
  AeroplaneSoundLevels levels =
      AeroplaneSound(*this, sound, plane->EnginePower, plane->MaxEnginePower(), plane->ForwardSpeed, speed);
  engine->volume = levels.engineVolume;
  wind->volume = levels.windVolume;
  // While `sound` is off the pitches keep their last values and only the volumes are written; the
  // loops are not stopped.
  if (levels.setPitch) {
    engine->pitch = levels.enginePitch;
    wind->pitch = levels.windPitch;
  }
}

}  // namespace fray
