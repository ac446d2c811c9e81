// The chase camera on a body moved by hand in a headless world without gravity.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "vehicles/vehicle_camera_control.h"

namespace fray::test {

namespace {

class ChaseCamera : public ::testing::Test {
 protected:
  World world;
  World::Scope scope{world};
  Entity* car = nullptr;
  Rigidbody* body = nullptr;
  Entity* cam = nullptr;
  VehicleCameraControl* chase = nullptr;

  void SetUp() override {
    car = &world.CreateEntity("Car");
    car->SetPosition({0, 10, 0});
    car->SetEulerAngles({0, 30, 0});
    car->AddComponent<BoxCollider>().size = {2, 1, 4};
    body = &car->AddComponent<Rigidbody>();
    body->useGravity = false;
    body->mass = 1000;
    cam = &world.CreateEntity("Car Camera");
    cam->SetPosition({0, 10, -10});
    cam->AddComponent<Camera>();
  }
  void Follow(bool withCar = true) {
    // A template sets playerCar before the component is created; here creation runs again once it is set.
    Entity& holder = *cam;
    auto& c = holder.AddComponent<VehicleCameraControl>();
    if (withCar) {
      c.playerCar = car;
      c.Awake();
    }
    chase = &c;
  }
  /// Frames with the car held at `velocity` (world units per second along its own axes).
  void Drive(Vector3 localVelocity, int frames) {
    for (int i = 0; i < frames; ++i) {
      body->SetVelocity(car->Rotation() * localVelocity);
      world.Frame(World::FIXED_DELTA_TIME);
    }
  }
  /// Where the camera is, in the car's axes.
  Vector3 CameraInCarAxes() { return car->InverseTransformDirection(cam->Position() - car->Position()); }
};

TEST_F(ChaseCamera, FieldOfViewIs60AtRestAnd66At20MetresPerSecond) {
  Follow();
  Drive({}, 3);
  EXPECT_FLOAT_EQ(cam->GetComponent<Camera>()->fieldOfView, 60);
  Drive({0, 0, 20}, 3);
  EXPECT_NEAR(cam->GetComponent<Camera>()->fieldOfView, 66, 1e-3f);
}

TEST_F(ChaseCamera, SettlesTenBehindAndFiveAboveLookingAtTheCar) {
  Follow();
  Drive({}, 500);
  Vector3 rel = CameraInCarAxes();
  EXPECT_NEAR(rel.z, -10, 0.05f);
  EXPECT_NEAR(rel.x, 0, 0.05f);
  EXPECT_NEAR(cam->Position().y - car->Position().y, 5, 0.05f);
  Vector3 toCar = (car->Position() - cam->Position()).Normalized();
  EXPECT_GT(Vector3::Dot(cam->Forward(), toCar), 0.9999f);
}

TEST_F(ChaseCamera, SwingsToTheFrontOnlyWhenReversingFasterThanFiveThirdsMetresPerSecond) {
  Follow();
  Drive({}, 200);
  Drive({0, 0, -1.5f}, 300);
  EXPECT_LT(CameraInCarAxes().z, -9) << "slow reversing keeps it behind";
  Drive({0, 0, -1.8f}, 300);
  EXPECT_GT(CameraInCarAxes().z, 9) << "faster reversing swings it to face the front";
  Drive({0, 0, 4}, 300);
  EXPECT_LT(CameraInCarAxes().z, -9) << "driving forward again brings it back";
}

TEST_F(ChaseCamera, WithoutAVehicleItStaysWhereItIs) {
  Follow(false);
  Drive({0, 0, 20}, 50);
  EXPECT_EQ(cam->Position(), Vector3(0, 10, -10));
  EXPECT_FLOAT_EQ(cam->GetComponent<Camera>()->fieldOfView, 60);
}

}  // namespace
}  // namespace fray::test
