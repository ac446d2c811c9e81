/*
 * Drives, parks and animates a car once per physics step. FixedUpdate picks the branch: a car
 * driven here gets engine sound, a drive step and fresh speeds, an empty one simulated here is
 * held in place, and a kinematic one without a local driver gets neither. The wheel models are
 * then posed in every case. DriveWith copies the fields and inputs into a plain struct, lets
 * CarDriveStep decide, and writes the result to the wheels. Speed and the reversing flag carry
 * over, so each drive step works with values from the step before.
 */
#include "vehicles/car_control_cs.h"

#include <cmath>

#include "platform/audio/sound_source.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/math/quaternion.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"

namespace fray {

namespace {
// Index order shared by the wheel arrays in DriveWith and the per-wheel arrays of CarDriveOutput;
// the two must stay in step.
enum Wheel { FL, FR, RL, RR };
}  // namespace

void WC::Fields(FieldVisitor& v) {
  v("wheelFL", wheelFL);
  v("wheelFR", wheelFR);
  v("wheelRL", wheelRL);
  v("wheelRR", wheelRR);
}

void WT::Fields(FieldVisitor& v) {
  v("wheelFL", wheelFL);
  v("wheelFR", wheelFR);
  v("wheelRL", wheelRL);
  v("wheelRR", wheelRR);
}

CarDriveOutput CarDriveStep(const CarDriveInput& in) {
  CarDriveOutput out;
  float limit = in.reversing ? in.maxReverseSpeed : in.maxSpeed;
  // The limit is a switch, not a ramp: with a limit of 150, a speed of 149 gets full torque and
  // 150 gets none. Nothing here brakes a car that is over the limit.
  float factor = in.currentSpeed < limit ? 1.0f : 0.0f;
  float torque = factor * in.maxTorque * in.vertical;
  switch (in.driveTrain) {
    case DriveType::RWD:
      out.driven[RR] = out.driven[RL] = true;
      break;
    case DriveType::FWD:
      out.driven[FL] = out.driven[FR] = true;
      break;
    case DriveType::AWD:
      out.driven[FL] = out.driven[FR] = out.driven[RL] = out.driven[RR] = true;
      break;
  }
  for (int i = 0; i < 4; ++i)
    if (out.driven[i]) out.motorTorque[i] = torque;
  // This takes effect in the next step, where it selects the reverse speed limit. At -2 m/s with
  // the deciding wheel at -60 rpm the car is reversing; at 40 rpm it is not, as that wheel still
  // spins forward. The -0.1 margin ignores jitter at a standstill.
  out.reversing = in.localForwardSpeed < -0.1f && in.decidingRpm < 10;
  out.steerAngle[0] = out.steerAngle[1] = in.maxSteer * in.horizontal;
  // Writing 0 matters as well: it releases the brakes that Park left on.
  for (float& b : out.brakeTorque) b = in.handbrake ? in.handBrakeTorque : 0;
  return out;
}

int EngineSoundGear(const std::vector<float>& gearRatio, float currentSpeed, int gear, float& pitch) {
  // With thresholds 10, 30, 60, speed 40 and gear 1, the first pass gives 40/30 + 0.6 and gear 0.
  // The second overwrites that with 10/30 + 0.3, about 0.63, and gear 1. The last threshold only
  // closes the range below it. Writing `i + 1 < size` keeps an empty list from wrapping around.
  for (size_t i = 0; i + 1 < gearRatio.size(); ++i) {
    if (gearRatio[i] > currentSpeed) break;
    float lo = i == 0 ? 0 : gearRatio[i];
    float hi = gearRatio[i + 1];
    // Equal thresholds would divide by zero; such a gear has no range to pitch over.
    if (hi > lo) pitch = (currentSpeed - lo) / (hi - lo) + static_cast<float>(gear + 1) * 0.3f;
    gear = static_cast<int>(i);
  }
  return gear;
}

CarControlCS::CarControlCS() : VehicleSeat(VehicleKind::Car, carOccupied, playerInCar) {}

void CarControlCS::Fields(FieldVisitor& v) {
  v("canDrive", canDrive);
  v("carOccupied", carOccupied);
  v("wheels", wheels);
  v("tires", tires);
  v("extraWheels", extraWheels);
  v("extraWheelObjects", extraWheelObjects);
  v("DriveTrain", DriveTrain);
  v("centerOfGravity", centerOfGravity);
  v("maxTorque", maxTorque);
  v("maxReverseSpeed", maxReverseSpeed);
  v("handBrakeTorque", handBrakeTorque);
  v("maxSteer", maxSteer);
  v("mobileInput", mobileInput);
  v("GearRatio", GearRatio);
  v("reversing", reversing);
  v("currentSpeed", currentSpeed);
  v("maxSpeed", maxSpeed);
  v("gear", gear);
  v("localCurrentSpeed", localCurrentSpeed);
}

void CarControlCS::Start() {
  body_ = GetComponent<Rigidbody>();
}

void CarControlCS::FixedUpdate() {
  // Only the client that simulates an empty car holds it; one that stops (a driver, or a master client
  // whose car was taken over) lets go, so it never pulls the car back to an old place when handed it again.
  if (canDrive || !body_ || body_->isKinematic) parked_ = false;
  if (canDrive && body_) {
    // The routine's own condition (a live candidate) never holds while someone drives: run it while we do.
    EngineSound();
    Rigidbody& body = *body_;
    if (!(body.centerOfMass == centerOfGravity)) body.SetCenterOfMass(centerOfGravity);
    // Both are called, but `mobileInput` lets exactly one of them act.
    DriveMobile();
    Drive();
    // Measured after the drive step, for the next one. The speed is in mph to match the limits;
    // the local velocity stays in m/s.
    currentSpeed = body.Velocity().Magnitude() * MPH_PER_MPS;
    localCurrentSpeed = GetEntity().InverseTransformDirection(body.Velocity());
  } else if (body_ && !body_->isKinematic) {
    Park();
  }
  AllignWheels();
}

// Needs a body; FixedUpdate checks that before calling.
void CarControlCS::Park() {
  for (WheelCollider* w :
       {wheels.wheelFL.Get(), wheels.wheelFR.Get(), wheels.wheelRL.Get(), wheels.wheelRR.Get()}) {
    if (!w) continue;
    w->motorTorque = 0;
    w->brakeTorque = handBrakeTorque;
  }
  // The wheels brake on the velocity the car had before a step, so what pushes within the step (a player
  // leaning on it, the slope) still moves it a little each step. Once it has come to rest it keeps its
  // place on the ground and its heading; a real knock sets it free until it has come to rest again.
  Rigidbody& body = *body_;
  Entity& self = GetEntity();
  Vector3 velocity = body.Velocity();
  // Vertical speed is left out, so a car bobbing on its suspension can still count as at rest.
  float flat = std::hypot(velocity.x, velocity.z);
  // Two thresholds prevent flicker. At 0.8 m/s a parked car stays parked, while a rolling one is
  // not yet caught and has only its brakes. A car released here also leaves at the test below, in
  // the same step.
  if (parked_ && flat > PARK_RELEASE_SPEED) parked_ = false;
  if (!parked_) {
    if (flat > PARK_SETTLE_SPEED) return;
    parked_ = true;
    parkedAt_ = self.Position();
    parkedYaw_ = self.EulerAngles().y;
  }
  Vector3 here = self.Position();
  // Height, pitch and roll stay with the physics so that the car can settle on the ground; only x,
  // z and heading are restored.
  if (here.x != parkedAt_.x || here.z != parkedAt_.z) self.SetPosition({parkedAt_.x, here.y, parkedAt_.z});
  Vector3 euler = self.EulerAngles();
  if (euler.y != parkedYaw_) self.SetRotation(Quaternion::Euler({euler.x, parkedYaw_, euler.z}));
  body.SetVelocity({0, velocity.y, 0});
  Vector3 spin = body.AngularVelocity();
  body.SetAngularVelocity({spin.x, 0, spin.z});
}

void CarControlCS::Drive() {
  if (mobileInput) return;
  Input& input = GetWorld().System<Input>();
  DriveWith(input.GetAxis("Vertical"), input.GetAxis("Horizontal"), input.GetButton("Jump"));
}

void CarControlCS::DriveMobile() {
  if (!mobileInput) return;
  Input& input = GetWorld().System<Input>();
  DriveWith(input.GetAxisRaw("Vertical"), input.GetAxisRaw("Horizontal"), input.GetButton("Jump"));
}

void CarControlCS::DriveWith(float vertical, float horizontal, bool handbrake) {
  WheelCollider* w[4] = {wheels.wheelFL.Get(), wheels.wheelFR.Get(), wheels.wheelRL.Get(),
                         wheels.wheelRR.Get()};
  // The deciding wheel is a driven one in each drive train. If it is missing, its rpm counts as 0
  // and the speed alone decides reversing.
  WheelCollider* deciding = DriveTrain == DriveType::FWD ? w[FL] : w[RL];
  CarDriveInput in;
  in.driveTrain = DriveTrain;
  in.reversing = reversing;
  in.currentSpeed = currentSpeed;
  in.localForwardSpeed = localCurrentSpeed.z;
  in.decidingRpm = deciding ? deciding->Rpm() : 0;
  in.vertical = vertical;
  in.horizontal = horizontal;
  in.handbrake = handbrake;
  in.maxTorque = maxTorque;
  in.maxSpeed = maxSpeed;
  in.maxReverseSpeed = maxReverseSpeed;
  in.maxSteer = maxSteer;
  in.handBrakeTorque = handBrakeTorque;
  CarDriveOutput out = CarDriveStep(in);
  for (int i = 0; i < 4; ++i) {
    if (!w[i]) continue;
    if (out.driven[i]) w[i]->motorTorque = out.motorTorque[i];
    w[i]->brakeTorque = out.brakeTorque[i];
  }
  reversing = out.reversing;
  if (w[FL]) w[FL]->steerAngle = out.steerAngle[0];
  if (w[FR]) w[FR]->steerAngle = out.steerAngle[1];
}

void CarControlCS::AllignWheels() {
  const Ref<WheelCollider>* physics[4] = {&wheels.wheelFL, &wheels.wheelFR, &wheels.wheelRL, &wheels.wheelRR};
  const Ref<Entity>* models[4] = {&tires.wheelFL, &tires.wheelFR, &tires.wheelRL, &tires.wheelRR};
  Vector3 position;
  Quaternion rotation;
  for (int i = 0; i < 4; ++i) {
    WheelCollider* w = physics[i]->Get();
    Entity* model = models[i]->Get();
    if (!w || !model) continue;
    w->GetWorldPose(position, rotation);
    // The four main models only turn and keep their own position; the extra wheels below take both
    // position and rotation.
    model->SetRotation(rotation);
  }
  // The two lists are paired by index, so entries without a partner are skipped.
  size_t n = std::min(extraWheels.size(), extraWheelObjects.size());
  for (size_t i = 0; i < n; ++i) {
    WheelCollider* w = extraWheels[i].Get();
    Entity* model = extraWheelObjects[i].Get();
    if (!w || !model) continue;
    w->GetWorldPose(position, rotation);
    model->SetPosition(position);
    model->SetRotation(rotation);
  }
}

void CarControlCS::EngineSound() {
  SoundSource* sound = SeatSound();
  // Starting from the current pitch leaves the sound unchanged when no threshold is passed. The
  // gear is updated even without a sound source.
  float pitch = sound ? sound->pitch : 1;
  gear = EngineSoundGear(GearRatio, currentSpeed, gear, pitch);
  if (sound) sound->pitch = pitch;
}

void CarMusic::Awake() {
  myMusic = GetComponent<SoundSource>();
}

void CarMusic::Update() {
  Input& input = GetWorld().System<Input>();
  if (myMusic && input.HasButton("Music") && input.GetButton("Music")) myMusic->SetEnabled(false);
}

}  // namespace fray
