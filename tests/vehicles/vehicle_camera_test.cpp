// The chase camera on a body moved by hand in a headless world without gravity.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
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

TEST_F(ChaseCamera, AWallBehindTheCarPullsTheCameraToTheCarsSideAndItEasesBackOnceGone) {
  Follow();
  Drive({}, 500);
  ASSERT_NEAR(CameraInCarAxes().z, -10, 0.05f);
  // A wall across the road six units behind the car, higher than the camera flies.
  Entity& wall = world.CreateEntity("Wall");
  wall.SetPosition(car->Position() + car->Rotation() * Vector3(0, 0, -6));
  wall.SetRotation(car->Rotation());
  wall.AddComponent<BoxCollider>().size = {30, 30, 0.5f};
  for (int i = 0; i < 100; ++i) {
    Drive({}, 1);
    ASSERT_GT(CameraInCarAxes().z, -5.75f) << "in front of the wall's near face, frame " << i;
  }
  Vector3 pivot = car->Position() + Vector3(0, 1.2f, 0);
  RaycastHit hit;
  EXPECT_FALSE(
      Physics::Raycast(world, pivot, cam->Position() - pivot, (cam->Position() - pivot).Magnitude(), hit))
      << "nothing between the car and the camera";
  EXPECT_LT(CameraInCarAxes().z, -4) << "pulled only as far as the wall";
  Vector3 toCar = (car->Position() - cam->Position()).Normalized();
  EXPECT_GT(Vector3::Dot(cam->Forward(), toCar), 0.9999f) << "still looking at the car";
  // Clear again: out gradually, not in one jump, and back at the normal distance and height.
  world.Destroy(wall);
  float before = CameraInCarAxes().z;
  Drive({}, 1);
  float after = CameraInCarAxes().z;
  EXPECT_LT(after, before - 0.01f) << "on its way out";
  EXPECT_GT(after, before - (10 + before) * 0.5f) << "but eased";
  Drive({}, 200);
  EXPECT_NEAR(CameraInCarAxes().z, -10, 0.05f);
  EXPECT_NEAR(cam->Position().y - car->Position().y, 5, 0.05f);
}

TEST_F(ChaseCamera, TheCarsOwnCollidersTriggersAndTheGroundBelowNeverPullItIn) {
  // A tail boom on the car's body that reaches past the camera, a trigger volume round the camera and a
  // floor under the wheels.
  Entity& boom = world.CreateEntity("Boom", car);
  boom.SetLocalPosition({0, 4, -8});
  boom.AddComponent<BoxCollider>().size = {3, 8, 14};
  Entity& zone = world.CreateEntity("Zone");
  zone.SetPosition(car->Position() + car->Rotation() * Vector3(0, 3, -7));
  zone.AddComponent<BoxCollider>().size = {10, 10, 10};
  zone.GetComponent<BoxCollider>()->isTrigger = true;
  Entity& floor = world.CreateEntity("Floor");
  floor.SetPosition({0, 8.9f, 0});
  floor.AddComponent<BoxCollider>().size = {200, 1, 200};
  Follow();
  Drive({}, 500);
  Vector3 rel = CameraInCarAxes();
  EXPECT_NEAR(rel.z, -10, 0.05f);
  EXPECT_NEAR(rel.x, 0, 0.05f);
  EXPECT_NEAR(cam->Position().y - car->Position().y, 5, 0.05f);
}

TEST_F(ChaseCamera, WithoutAVehicleItStaysWhereItIs) {
  Follow(false);
  Drive({0, 0, 20}, 50);
  EXPECT_EQ(cam->Position(), Vector3(0, 10, -10));
  EXPECT_FLOAT_EQ(cam->GetComponent<Camera>()->fieldOfView, 60);
}

}  // namespace
}  // namespace fray::test
