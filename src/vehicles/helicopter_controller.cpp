/*
 * Connects the panel buttons and keys to the helicopter's flight step and applies the result to
 * body, rotors and sound. Buttons and keys write the same per-world flags, which FixedUpdate hands
 * to HeliFlight::Step together with the body's mass, height and yaw. The rotors receive a speed in
 * the physics step but turn in their own Update. `canDrive` gates both, so SetCanDrive has to
 * switch the controller and its rotors together.
 */
#include "vehicles/helicopter_controller.h"

#include "platform/audio/sound_source.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/math/mathf.h"
#include "platform/math/quaternion.h"
#include "platform/physics/rigidbody.h"
#include "util/find_object.h"
#include "world/is_inside_object.h"

namespace fray {

// Dereferences the current world unchecked, so it may be called only while there is one.
ControlPanelFlags& ControlPanel::Flags() {
  return Flags(*World::Current());
}

ControlPanelFlags& ControlPanel::Flags(World& world) {
  return world.State<ControlPanelFlags>();
}

void ControlPanelKeys::Fields(FieldVisitor& v) {
  v("upButton", upButton);
  v("downButton", downButton);
  v("forwardButton", forwardButton);
  v("backButton", backButton);
  v("leftButton", leftButton);
  v("rightButton", rightButton);
}

void ControlPanelKeys::Update() {
  Input& input = GetWorld().System<Input>();
  ControlPanelFlags& f = ControlPanel::Flags(GetWorld());
  // Only edges: a key left alone does not undo what a panel button holds.
  auto follow = [&](const std::string& name, bool& flag) {
    // An empty name leaves that flag to the panel button alone.
    if (name.empty()) return;
    if (input.GetButtonDown(name)) flag = true;
    // Tested after the press, so a key pressed and released within one frame leaves the flag
    // false.
    if (input.GetButtonUp(name)) flag = false;
  };
  follow(upButton, f.up);
  follow(downButton, f.down);
  follow(forwardButton, f.forward);
  follow(backButton, f.back);
  follow(leftButton, f.left);
  follow(rightButton, f.right);
}

void HeliRotorController::RotarSpeed(float value) {
  _rotarSpeed = Mathf::Clamp(value, 0.0f, HeliFlight::MAX_ROTOR_SPEED);
}

void HeliRotorController::Fields(FieldVisitor& v) {
  v("RotateAxis", RotateAxis);
  v("_rotarSpeed", _rotarSpeed);
  v("canDrive", canDrive);
  v("rotateDegree", rotateDegree);
  v("OriginalRotate", OriginalRotate);
}

void HeliRotorController::Awake() {
  OriginalRotate = GetEntity().LocalEulerAngles();
}

void HeliRotorController::Update() {
  if (!canDrive) return;
  // Wrapping keeps the angle from growing without bound: 350 degrees plus a 60 degree step becomes
  // 50.
  rotateDegree = Mathf::Repeat(rotateDegree + _rotarSpeed * GetWorld().DeltaTime(), 360);
  // Starting from the angles recorded in Awake keeps the two other axes at rest; only the spin
  // axis is replaced.
  Vector3 e = OriginalRotate;
  switch (RotateAxis) {
    case Axis::X:
      e.x = rotateDegree;
      break;
    case Axis::Y:
      e.y = rotateDegree;
      break;
    case Axis::Z:
      e.z = rotateDegree;
      break;
  }
  GetEntity().SetLocalEulerAngles(e);
}

// The way to change the engine force when the sound must follow; writing `_engineForce` directly
// leaves the pitch behind.
void HelicopterController::EngineForce(float value) {
  if (SoundSource* sound = HelicopterSound.Get()) sound->pitch = HeliFlight::SoundPitchFor(value);
  _engineForce = value;
}

HelicopterController::HelicopterController()
    : VehicleSeat(VehicleKind::Helicopter, heliOccupied, playerInHeli) {}

void HelicopterController::Fields(FieldVisitor& v) {
  v("canDrive", canDrive);
  v("playerInHeli", playerInHeli);
  v("heliOccupied", heliOccupied);
  v("HelicopterSound", HelicopterSound);
  v("HelicopterModel", HelicopterModel);
  v("MainRotorController", MainRotorController);
  v("SubRotorController", SubRotorController);
  v("TurnForce", TurnForce);
  v("ForwardForce", ForwardForce);
  v("ForwardTiltForce", ForwardTiltForce);
  v("TurnTiltForce", TurnTiltForce);
  v("EffectiveHeight", EffectiveHeight);
  v("turnTiltForcePercent", turnTiltForcePercent);
  v("turnForcePercent", turnForcePercent);
  v("GroundCheck", GroundCheck);
  v("_engineForce", _engineForce);
  v("hMove", hMove);
  v("hTilt", hTilt);
  v("hTurn", hTurn);
  v("IsOnGround", IsOnGround);
}

void HelicopterController::Awake() {
  VehicleSeat::Awake();
  GroundCheck = FindObject::Find(&GetEntity(), "GroundCheck");
}

// Without a "GroundCheck" entity or its sensor this reports airborne, and held directions then
// never end the flight step early.
bool HelicopterController::GroundContact() const {
  Entity* check = GroundCheck.Get();
  const IsInsideObject* sensor = check ? check->GetComponent<IsInsideObject>() : nullptr;
  return sensor && sensor->InsideObject;
}

void HelicopterController::FixedUpdate() {
  if (!canDrive) return;
  Rigidbody* body = HelicopterModel.Get();
  if (!body) return;
  // Refreshed before the step, which reads it to decide whether a held direction may act.
  IsOnGround = GroundContact();
  Entity& model = body->GetEntity();
  float engineBefore = _engineForce;
  // The controller is passed twice, once as its HeliState base, which the step modifies in place,
  // and once as its HeliTuning base, which is only read.
  HeliStepOutput out =
      HeliFlight::Step(*this, *this, ControlPanel::Flags(GetWorld()), body->mass, model.Position().y,
                       model.LocalEulerAngles().y, GetWorld().FixedDeltaTime());
  if (HeliRotorController* rotor = MainRotorController.Get()) rotor->RotarSpeed(out.mainRotorSpeed);
  if (HeliRotorController* rotor = SubRotorController.Get()) rotor->RotarSpeed(out.tailRotorSpeed);
  // The step wrote the field directly, so the new value is sent through the setter to bring the
  // sound pitch along.
  if (out.engineForceWritten) {
    float after = _engineForce;
    _engineForce = engineBefore;
    EngineForce(after);
  }
  if (out.relativeTorque.SqrMagnitude() > 0) body->AddRelativeTorque(out.relativeTorque);
  // When the step ended early, `localEuler` is still all zero, and applying it would snap the
  // model to yaw 0.
  if (!out.flew) return;
  body->AddRelativeForce(out.relativeForce);
  model.SetLocalEulerAngles(out.localEuler);
}

void HelicopterController::SetCanDrive(bool on) {
  canDrive = on;
  if (HeliRotorController* rotor = MainRotorController.Get()) rotor->canDrive = on;
  if (HeliRotorController* rotor = SubRotorController.Get()) rotor->canDrive = on;
}

void HelicopterController::OnSeatDone(bool in) {
  if (in)
    Unpark();
  else
    Park();
}

// Goes through both setters, so the rotor speeds and the sound pitch drop to 0 with the engine
// force. Yaw stays unfrozen: only rotation about X and Z could tip the machine over.
void HelicopterController::Park() {
  if (HeliRotorController* rotor = MainRotorController.Get()) rotor->RotarSpeed(0);
  if (HeliRotorController* rotor = SubRotorController.Get()) rotor->RotarSpeed(0);
  EngineForce(0);
  if (Rigidbody* body = HelicopterModel.Get()) {
    body->AddRelativeForce(Vector3(0, -1, 0));
    body->freezeRotationX = true;
    body->freezeRotationZ = true;
  }
}

void HelicopterController::Unpark() {
  // Clears all three axes, which undoes the X and Z freeze that Park leaves behind.
  if (Rigidbody* body = HelicopterModel.Get()) body->SetFreezeRotation(false, false, false);
}

}  // namespace fray
