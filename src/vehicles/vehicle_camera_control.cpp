#include "vehicles/vehicle_camera_control.h"

#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/math/mathf.h"
#include "platform/math/quaternion.h"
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
}

void VehicleCameraControl::Awake() {
  if (playerCar) playerRigid = playerCar->GetComponent<Rigidbody>();
}

void VehicleCameraControl::Update() {
  if (!playerRigid) return;
  if (playerCar) {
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
  float currentHeight = self.Position().y;
  if (localVelocity.z * 3 < -5) wantedYaw = car.EulerAngles().y + 180;
  currentYaw = Mathf::LerpAngle(currentYaw, wantedYaw, rotationDamping * t);
  currentHeight = Mathf::Lerp(currentHeight, wantedHeight, heightDamping * t);
  Vector3 back = Quaternion::Euler({0, currentYaw, 0}) * Vector3::Forward();
  Vector3 position = car.Position() - back * distance;
  position.y = currentHeight + defaultHeight;
  self.SetPosition(position);
  self.LookAt(car.Position());
}

}  // namespace fray
