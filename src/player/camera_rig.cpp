/*
 * Moves a camera rig after a target, turns it with the mouse and sets the camera's distance. The
 * work is split over three nested entities: the rig holds position and yaw, the pivot height and
 * pitch, the camera its distance. The physics step and the late update both offer to follow, and
 * updateType lets one of them through.
 */
#include "player/camera_rig.h"

#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/math/mathf.h"
#include "platform/math/quaternion.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "player/player_my_controller.h"

namespace fray {

void AbstractTargetFollower::Fields(FieldVisitor& v) {
  v("target", target);
  v("autoTargetPlayer", autoTargetPlayer);
  v("updateType", updateType);
}

void AbstractTargetFollower::SetTarget(Entity* newTarget) {
  target = newTarget;
}

void AbstractTargetFollower::FindAndTargetPlayer() {
  if (Entity* player = GetWorld().FindWithTag("Player")) SetTarget(player);
}

void AbstractTargetFollower::Start() {
  if (autoTargetPlayer && !target) FindAndTargetPlayer();
}

// An inactive target is replaced only if a tagged player is found; otherwise it is kept and still
// followed.
bool AbstractTargetFollower::UpkeepTarget() {
  if (autoTargetPlayer && (!target || !target->ActiveInHierarchy())) FindAndTargetPlayer();
  return static_cast<bool>(target);
}

bool AbstractTargetFollower::TargetIsSimulated() const {
  auto* body = target ? target->GetComponent<Rigidbody>() : nullptr;
  return body && !body->isKinematic;
}

// In Auto mode a simulated body is followed here, in step with its own motion, and everything else
// in LateUpdate. The test runs on each call, so a body that turns kinematic changes over.
void AbstractTargetFollower::FixedUpdate() {
  if (!UpkeepTarget()) return;
  if (updateType == FollowUpdateType::FixedUpdate ||
      (updateType == FollowUpdateType::Auto && TargetIsSimulated()))
    FollowTarget(GetWorld().FixedDeltaTime());
}

void AbstractTargetFollower::LateUpdate() {
  if (!UpkeepTarget()) return;
  if (updateType == FollowUpdateType::LateUpdate ||
      (updateType == FollowUpdateType::Auto && !TargetIsSimulated()))
    FollowTarget(GetWorld().DeltaTime());
}

void PivotBasedCameraRig::Fields(FieldVisitor& v) {
  AbstractTargetFollower::Fields(v);
}

// Expects rig, pivot, camera as parent and child; a camera directly under the rig would make the
// rig its own pivot.
void PivotBasedCameraRig::Awake() {
  if (auto* camera = GetComponentInChildren<Camera>(true)) {
    cam = &camera->GetEntity();
    pivot = cam->Parent();
  }
}

void FreeLookCam::Fields(FieldVisitor& v) {
  PivotBasedCameraRig::Fields(v);
  v("moveSpeed", moveSpeed);
  v("turnSpeed", turnSpeed);
  v("turnSmoothing", turnSmoothing);
  v("lookAngle", lookAngle);
  v("z", z);
}

void FreeLookCam::FollowTarget(float deltaTime) {
  if (!target) return;
  Entity& self = GetEntity();
  // Covers a share of the remaining distance: moveSpeed 1 and a 0.02 s step close 2% of it.
  self.SetPosition(Vector3::Lerp(self.Position(), target->Position(), deltaTime * moveSpeed));
  if (pivot) {
    Vector3 p = pivot->LocalPosition();
    float wanted = z && z->crouching ? PIVOT_HEIGHT_CROUCHING : PIVOT_HEIGHT;
    // A 0.02 s step closes 20% of the gap, so crouching first lowers 1.75 to 1.62.
    p.y = Mathf::Lerp(p.y, wanted, deltaTime * 10);
    pivot->SetLocalPosition(p);
  }
}

void FreeLookCam::Update() {
  HandleRotationMovement();
}

void FreeLookCam::HandleRotationMovement() {
  float x = GetWorld().System<Input>().GetAxis("Mouse X");
  if (turnSmoothing > 0)
    smoothX = Mathf::SmoothDamp(smoothX, x, smoothXvelocity, turnSmoothing, Mathf::INFINITY_F,
                                GetWorld().DeltaTime());
  else
    smoothX = x;
  // No time factor here: a smoothed axis of 2 at turnSpeed 1.5 adds 3.
  lookAngle += smoothX * turnSpeed;
  GetEntity().SetRotation(Quaternion::Euler(0, lookAngle, 0));
  if (pivot) pivot->SetLocalRotation(Quaternion::Euler(z ? z->V_LookAngle : 0, 0, 0));
}

void CameraOrbitMy::Fields(FieldVisitor& v) {
  v("camera_PositionOffset_normal", camera_PositionOffset_normal);
  v("camera_PositionOffset_aiming", camera_PositionOffset_aiming);
  v("cameraPositionOffset_current", cameraPositionOffset_current);
  v("speed_offsetChange", speed_offsetChange);
}

void CameraOrbitMy::LateUpdate() {
  // The camera looks along its pivot's forward axis from this far behind it.
  Entity& self = GetEntity();
  // Only z changes. PlayerMyController eases the offset; 3 puts the camera at local z -3.
  Vector3 p = self.LocalPosition();
  p.z = -cameraPositionOffset_current;
  self.SetLocalPosition(p);
}

}  // namespace fray
