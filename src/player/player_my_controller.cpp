#include "player/player_my_controller.h"

#include <cmath>

#include "match/player_manager.h"
#include "platform/anim/animator.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/math/mathf.h"
#include "platform/math/quaternion.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "player/camera_rig.h"
#include "util/find_object.h"
#include "util/my_utils.h"
#include "weapons/weapon_manager.h"

namespace fray {

namespace {
// Turning rates, radians per second, with and without the key C held.
constexpr float SLOW_TURN = 300 * Mathf::DEG2RAD;
constexpr float FAST_TURN = 400 * Mathf::DEG2RAD;
// A vertical input at or below this walks backwards.
constexpr float BACKWARDS = -0.2f;
// Largest velocity change per physics step on each horizontal axis, metres per second.
constexpr float MAX_VELOCITY_CHANGE = 10;
}  // namespace

void PlayerMyController::Fields(FieldVisitor& fv) {
  fv("mouseXSens", mouseXSens);
  fv("mouseYSens", mouseYSens);
  fv("V_LookAngleThreshold", V_LookAngleThreshold);
  fv("upperBodyChain", upperBodyChain);
  fv("camera_orbit", camera_orbit);
  fv("animator", animator);
  fv("weapon_manager", weapon_manager);
  fv("capsule_collider", capsule_collider);
  fv("run", run);
  fv("crouching", crouching);
  fv("aiming", aiming);
  fv("V_LookAngle", V_LookAngle);
  fv("aimingWeightControl", aimingWeightControl);
}

// Without a NetworkView the answer is false, so such an entity takes no input.
bool PlayerMyController::IsMine() const {
  auto* view = GetComponent<net::NetworkView>();
  return view && view->IsMine();
}

bool PlayerMyController::Dead() const {
  return player_manager && player_manager->death;
}

// The stored direction starts at the current facing, so the first frame has no turn to make up.
// Copies owned by others do not look up rig or player_manager here.
void PlayerMyController::Awake() {
  rotateDirection_current = GetEntity().Forward();
  if (IsMine()) {
    rig = GetComponent<Rigidbody>();
    player_manager = GetComponent<PlayerManager>();
  }
}

bool PlayerMyController::IS_AIMING() const {
  if (aiming) return true;
  Entity* canvas = GetWorld().FindWithTag("PlayerCanvas");
  if (!canvas) return false;
  Entity* panel = FindObject::Find(canvas, "SniperPanel");
  return panel && panel->ActiveInHierarchy();
}

// The order of the tests sets the priority: crouching beats aiming, and aiming beats running, so
// run counts only when upright and not aiming. No input gives 0, which is what brings the
// character to a stop.
float PlayerMyController::VELOCITY_MULTIPLER() const {
  if (h == 0 && v == 0) return 0;
  bool aim = IS_AIMING();
  if (crouching && aim) return 0.9f;
  if (crouching) return 1.1f;
  if (aim) return 1.3f;
  if (run) return 4.4f;
  return 2.5f;
}

float PlayerMyController::ROTATION_SPEED_MULTIPLER() const {
  return GetWorld().System<Input>().GetKey(KeyCode::C) ? 300.0f : 400.0f;
}

float PlayerMyController::ANIMATOR_MOVE_SPEED() const {
  if (h == 0 && v == 0) return 0;
  return run ? 1.0f : 0.5f;
}

void PlayerMyController::UpdateCollider(bool sit) {
  last_sit = sit;
  if (!capsule_collider) return;
  capsule_collider->SetHeight(sit ? CROUCH_HEIGHT : UPRIGHT_HEIGHT);
  capsule_collider->SetCenter(Vector3(0, sit ? CROUCH_CENTER : UPRIGHT_CENTER, 0));
}

void PlayerMyController::Update() {
  if (!IsMine()) return;
  Input& input = GetWorld().System<Input>();
  h = input.GetAxis("Horizontal");
  v = input.GetAxis("Vertical");
  mouseY = input.GetAxis("Mouse Y");
  // Subtracting makes a positive mouseY lower the angle. From -45, a mouseY of 2 at sensitivity 5
  // asks for -55, which the threshold of 50 limits to -50.
  V_LookAngle =
      MyUtils::ClampAngle(V_LookAngle - mouseY * mouseYSens, -V_LookAngleThreshold, V_LookAngleThreshold);
  // Runs before the toggles are read, so a press of Run, Sit or Aim reaches the animator a frame
  // later, while the capsule changes in this frame.
  Update_Animator();
  if (input.GetButtonDown("Run")) run = !run;
  if (input.GetButtonDown("Sit")) crouching = !crouching;
  if (input.GetButtonDown("Aim")) aiming = !aiming;
  UpdateCollider(crouching);
}

void PlayerMyController::Update_Animator() {
  if (!animator) return;
  float dt = GetWorld().DeltaTime();
  bool aim = IS_AIMING();
  animator->SetFloat("h", h, 0.15f, dt);
  animator->SetFloat("v", v, 0.15f, dt);
  animator->SetBool("aiming", aim);
  animator->SetBool("crouching", crouching);
  if (weapon_manager) {
    animator->SetFloat("MType_Move", aim ? weapon_manager->MOTION_TYPE_MOVEMENT_DIRECTIONAL()
                                         : weapon_manager->MOTION_TYPE_MOVEMENT_BASE());
    animator->SetFloat("MType_Attack", weapon_manager->MOTION_TYPE_ATTACK());
    animator->SetFloat("MType_Reload", weapon_manager->MOTION_TYPE_RELOAD());
  }
  animator->SetFloat("bSpeed", ANIMATOR_MOVE_SPEED(), 0.35f, dt);
}

void PlayerMyController::LateUpdate() {
  if (!IsMine()) return;
  LUpdate_CameraMovement();
  // The camera distance keeps easing after death; only turning and movement stop.
  if (!Dead()) LUpdate_CalculatePlayerMovement();
}

void PlayerMyController::LUpdate_CameraMovement() {
  if (!camera_orbit) return;
  CameraOrbitMy& orbit = *camera_orbit;
  float wanted = IS_AIMING() ? orbit.camera_PositionOffset_aiming : orbit.camera_PositionOffset_normal;
  // Moves at a constant rate: with speed_offsetChange 15 and a 0.02 s frame, by at most 0.3.
  orbit.cameraPositionOffset_current = Mathf::MoveTowards(orbit.cameraPositionOffset_current, wanted,
                                                          orbit.speed_offsetChange * GetWorld().DeltaTime());
}

void PlayerMyController::LUpdate_CalculatePlayerMovement() {
  float dt = GetWorld().DeltaTime();
  bool aim = IS_AIMING();
  float omega = GetWorld().System<Input>().GetKey(KeyCode::C) ? SLOW_TURN : FAST_TURN;
  Entity& self = GetEntity();
  // The weight needs 0.2 s to go from 0 to 1. It blends the facing below and scales the upper-body
  // bend.
  aimingWeightControl = Mathf::MoveTowards(aimingWeightControl, aim ? 1.0f : 0.0f, 5 * dt);

  Vector3 camForward = camera_orbit ? camera_orbit->GetEntity().Forward() : self.Forward();
  if (v > BACKWARDS) {
    cameraForward = camForward;
  } else {
    // Walking backwards flips the forward vector, and the negative v flips it again: v = -1 gives
    // -camForward * -1, so the character still faces away from the camera.
    // FUpdate_ApplyPlayerMovement negates the velocity to match.
    aimingWeightControl = Mathf::MoveTowards(aimingWeightControl, 0.0f, 5 * dt);
    cameraForward = -camForward;
  }
  cameraForward.y = 0;
  // Forward turned a quarter about the vertical axis: (0, 0, 1) gives (1, 0, 0).
  Vector3 right(cameraForward.z, 0, -cameraForward.x);
  rotateDirection_target = right * h + cameraForward * v;
  // Adding the present forward keeps the heading when h and v are both 0. The turn is capped per
  // frame: 400 degrees per second over 0.02 s allows 8 degrees.
  Vector3 turned = Vector3::RotateTowards(rotateDirection_current, rotateDirection_target + self.Forward(),
                                          omega * dt, 1000);
  // Weight 0 keeps the gradual turn, weight 1 faces along cameraForward.
  rotateDirection_current = Vector3::Slerp(turned, cameraForward, aimingWeightControl).Normalized();
  if (rotateDirection_current != Vector3::Zero())
    self.SetRotation(Quaternion::LookRotation(rotateDirection_current, Vector3::Up()));

  Vector3 input = (self.Rotation() * Vector3(h, 0, v)).Normalized();
  // While aiming, the body faces the camera's way, so h and v are taken relative to it and allow
  // sidestepping. Otherwise the character moves along its facing. This uses the rotation set just
  // above.
  Vector3 base = (v > BACKWARDS && aim) ? input : rotateDirection_current;
  moveDirection_current = base * VELOCITY_MULTIPLER();
  moveDirection_current.y = 0;
}

void PlayerMyController::FixedUpdate() {
  if (!IsMine() || Dead()) return;
  FUpdate_ApplyPlayerMovement();
}

void PlayerMyController::FUpdate_ApplyPlayerMovement() {
  if (!rig) return;
  Vector3 g = GetWorld().GetSceneSettings().gravity;
  if (isGrounded) {
    Vector3 vel = rig->Velocity();
    // Undoes the flip made for walking backwards, so the body moves opposite to its facing.
    Vector3 wanted = v > BACKWARDS ? moveDirection_current : -moveDirection_current;
    // Only the difference to the present velocity is applied: from rest, 4.4 is reached in one
    // step, while a gap of 14 is cut to 10. The zero y leaves vertical speed to gravity and jumps.
    Vector3 change(Mathf::Clamp(wanted.x - vel.x, -MAX_VELOCITY_CHANGE, MAX_VELOCITY_CHANGE), 0,
                   Mathf::Clamp(wanted.z - vel.z, -MAX_VELOCITY_CHANGE, MAX_VELOCITY_CHANGE));
    // Needs gravity to point down, since the root is taken of -2 * g.y: -9.81 gives about 4.43
    // m/s, which under the doubled gravity rises about 0.5 m.
    if (GetWorld().System<Input>().GetButtonDown("Jump")) {
      // The take-off speed and the horizontal change of this step together.
      rig->SetVelocity(Vector3(vel.x + change.x, std::sqrt(-2 * g.y), vel.z + change.z));
    } else {
      rig->AddForce(change, ForceMode::VelocityChange);
    }
  }
  // One more g downwards: falls are quicker than the world's gravity alone.
  rig->AddForce(Vector3(0, g.y * rig->mass, 0), ForceMode::Force);
  // Cleared after use; OnCollisionStay sets it again while contact lasts, so a step without
  // contact counts as airborne.
  isGrounded = false;
}

void PlayerMyController::OnCollisionStay(const Collision&) {
  isGrounded = true;
}

void PlayerMyController::BendUpperBody(const std::vector<Ref<Entity>>& chain, const Entity& character,
                                       float angle, float weight) {
  int n = 0;
  for (auto& bone : chain)
    if (bone) ++n;
  if (n == 0) return;
  float step = angle * weight / static_cast<float>(n);
  if (step == 0) return;
  Vector3 axis = character.Right();
  for (auto& bone : chain)
    if (bone) bone->Rotate(axis, step, Space::World);
}

void PlayerMyController::LUpdate_VLookAngle() {
  BendUpperBody(upperBodyChain, GetEntity(), V_LookAngle, aimingWeightControl);
}

// Writer and reader must handle the same values in the same order. The received flag goes into its
// own field and straight to the capsule; Update returns early on these copies, so it does not
// overwrite the capsule with the local crouching flag.
void PlayerMyController::OnSerializeView(net::StateStream& stream) {
  if (stream.IsWriting()) {
    stream.Write(crouching);
  } else {
    IS_CROUCHING_Network = stream.Read<bool>();
    UpdateCollider(IS_CROUCHING_Network);
  }
}

}  // namespace fray
