/*
 * Moves a chase camera behind a vehicle in fixed steps and widens its view with speed in the frame
 * update. Each fixed step eases yaw and height toward the wanted place, then lets Unobstructed
 * shorten the way from a pivot above the vehicle if something blocks it. `boom_` and
 * `heightShortfall_` carry the pulled-in state to the next step, so Unobstructed should run once
 * per step.
 */
#include "vehicles/vehicle_camera_control.h"

#include <algorithm>
#include <cmath>

#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/math/mathf.h"
#include "platform/math/quaternion.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"

namespace fray {

void VehicleCameraControl::Fields(FieldVisitor& v) {
  v("playerCar", playerCar);
  v("distance", distance);
  v("height", height);
  v("defaultHeight", defaultHeight);
  v("heightDamping", heightDamping);
  v("rotationDamping", rotationDamping);
  v("defaultFOV", defaultFOV);
  v("zoomMultiplier", zoomMultiplier);
  v("collisionRadius", collisionRadius);
  v("collisionPivotHeight", collisionPivotHeight);
  v("collisionMargin", collisionMargin);
  v("collisionMinDistance", collisionMinDistance);
  v("collisionReturnRate", collisionReturnRate);
}

void VehicleCameraControl::Awake() {
  // Update only replaces a body it already has, so a vehicle assigned after this needs
  // `playerRigid` set as well.
  if (playerCar) playerRigid = playerCar->GetComponent<Rigidbody>();
}

void VehicleCameraControl::OnEnable() {
  boom_ = std::numeric_limits<float>::infinity();
  heightShortfall_ = 0;
}

void VehicleCameraControl::Update() {
  if (!playerRigid) return;
  if (playerCar) {
    // Follows a change of `playerCar`; if the new vehicle has no body, the previous one stays in
    // use.
    Rigidbody* now = playerCar->GetComponent<Rigidbody>();
    if (now && now != playerRigid.Get()) playerRigid = now;
  }
  if (auto* camera = GetComponent<Camera>())
    camera->fieldOfView = defaultFOV + playerRigid->Velocity().Magnitude() * zoomMultiplier;
}

void VehicleCameraControl::FixedUpdate() {
  if (!playerCar || !playerRigid) return;
  float t = World::FIXED_DELTA_TIME;
  Entity& car = *playerCar;
  Entity& self = GetEntity();
  Vector3 localVelocity = car.InverseTransformDirection(playerRigid->Velocity());
  float wantedYaw = car.EulerAngles().y;
  float wantedHeight = car.Position().y + height;
  float currentYaw = self.EulerAngles().y;
  // A camera pulled in sits lower than the eased height; easing goes on from the height it was after.
  float currentHeight = self.Position().y + heightShortfall_;
  // Swings to the front only below about -1.67 units per second: -1.5 gives -4.5 and keeps the
  // camera behind, -2 gives -6 and flips it. Slow rolling backward therefore does not turn the
  // view.
  if (localVelocity.z * 3 < -5) wantedYaw = car.EulerAngles().y + 180;
  currentYaw = Mathf::LerpAngle(currentYaw, wantedYaw, rotationDamping * t);
  currentHeight = Mathf::Lerp(currentHeight, wantedHeight, heightDamping * t);
  // Despite its name this points forward along the eased yaw; subtracting it below puts the camera
  // behind.
  Vector3 back = Quaternion::Euler({0, currentYaw, 0}) * Vector3::Forward();
  Vector3 position = car.Position() - back * distance;
  position.y = currentHeight + defaultHeight;
  Vector3 placed = Unobstructed(car.Position() + Vector3::Up() * collisionPivotHeight, position);
  // If the wanted height is 5 and the camera ends up at 3, the 2 kept here let the next step ease
  // on from 5.
  heightShortfall_ = position.y - placed.y;
  self.SetPosition(placed);
  self.LookAt(car.Position());
}

Vector3 VehicleCameraControl::Unobstructed(Vector3 pivot, Vector3 wanted) {
  Vector3 offset = wanted - pivot;
  float length = offset.Magnitude();
  // Too short to divide by for a direction.
  if (length < 1e-4f) return wanted;
  Vector3 direction = offset / length;
  // Infinite means nothing was hit. A hit at 4 allows 3.9; one at 0.5 would allow 0.4 and is
  // raised to the minimum of 1, or to `length` if that is shorter.
  float allowed = std::numeric_limits<float>::infinity();
  RaycastHit hit;
  // The vehicle's own body never counts, nor do triggers (its seat volume among them).
  if (Physics::SphereCast(GetWorld(), pivot, collisionRadius, direction, length, hit, Physics::DEFAULT_LAYERS,
                          QueryTriggers::Ignore, playerRigid.Get()))
    allowed = std::max(hit.distance - collisionMargin, std::min(collisionMinDistance, length));
  if (allowed < boom_) {
    boom_ = allowed;  // in at once: the camera must never show the far side of a wall
  } else if (std::isfinite(boom_)) {
    float target = std::min(allowed, length);
    // Closes a share of the gap: from 3 toward 11 with a share of 0.08, the next value is 3.64.
    // The cap of 1 prevents overshooting at high rates.
    boom_ = Mathf::Lerp(boom_, target, std::min(1.0f, collisionReturnRate * World::FIXED_DELTA_TIME));
    // Easing only approaches the full length, so the last millimetre is skipped to return to the
    // clear state.
    if (boom_ >= length - 1e-3f) boom_ = std::numeric_limits<float>::infinity();
  }
  return boom_ >= length ? wanted : pivot + direction * boom_;
}

}  // namespace fray
