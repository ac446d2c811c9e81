/*
 * Tests wheel colliders on a four-wheeled car: settling on the suspension, driving, steering,
 * braking and ignoring triggers underneath. BuildCar has to run before Drive, since it fills the
 * wheel pointers that Drive writes to. Each test lets the car settle with zero inputs before it
 * measures or accelerates, because the car is created above its resting height.
 */
#include <cmath>

#include "physics_test_support.h"

using namespace fray;
using namespace fray::test;

namespace {

struct WheelTest : PhysicsFixture {
  Entity* car = nullptr;
  Rigidbody* body = nullptr;
  WheelCollider* wheels[4] = {};

  void BuildCar() {
    // The argument is a half size, so the slab is 400 m across and the car cannot drive off it.
    Ground(200);
    car = &Make("Car", {0, 1, 0});
    body = &Body(*car, 1200);
    Entity& chassis = Make("Chassis", {0, 0.3f, 0}, car);
    Box(chassis, {1.8f, 0.6f, 4});
    // Wheels 0 and 1 are the front pair and 2 and 3 the rear, even ones on the left. Drive relies
    // on this order.
    const Vector3 spots[4] = {{-0.8f, 0, 1.4f}, {0.8f, 0, 1.4f}, {-0.8f, 0, -1.4f}, {0.8f, 0, -1.4f}};
    for (int i = 0; i < 4; ++i) {
      Entity& w = Make("Wheel" + std::to_string(i), spots[i], car);
      wheels[i] = &w.AddComponent<WheelCollider>();
      wheels[i]->radius = 0.4f;
    }
  }
  void Drive(float torque, float steer, float brake, int steps) {
    for (int s = 0; s < steps; ++s) {
      for (int i = 0; i < 4; ++i) {
        wheels[i]->motorTorque = i >= 2 ? torque : 0;  // rear-wheel drive
        wheels[i]->steerAngle = i < 2 ? steer : 0;
        wheels[i]->brakeTorque = brake;
      }
      Step();
    }
  }
};

TEST_F(WheelTest, CarSettlesOnItsSuspensionAndReportsWheelPoses) {
  BuildCar();
  Drive(0, 0, 0, 100);
  for (WheelCollider* w : wheels) {
    EXPECT_TRUE(w->IsGrounded());
    Vector3 p;
    Quaternion q;
    w->GetWorldPose(p, q);
    EXPECT_NEAR(p.y, 0.4f, 0.02f);  // the wheel centre stands one radius above the ground
    EXPECT_NEAR(w->Rpm(), 0, 1);
    Vector3 point, normal;
    ASSERT_TRUE(w->GetGroundHit(point, normal));
    EXPECT_NEAR(normal.y, 1, 1e-3f);
  }
  EXPECT_LT(std::fabs(body->Velocity().Magnitude()), 0.05f);
  EXPECT_NEAR(car->Up().y, 1, 1e-3f);
}

TEST_F(WheelTest, MotorTorqueDrivesForwardPositiveSteerTurnsRightAndBrakesStop) {
  BuildCar();
  Drive(0, 0, 0, 50);
  Drive(1000, 0, 0, 150);
  float speed = car->InverseTransformDirection(body->Velocity()).z;
  EXPECT_GT(speed, 4);
  EXPECT_GT(car->Position().z, 5);
  EXPECT_NEAR(car->Position().x, 0, 0.1f);
  EXPECT_GT(wheels[2]->Rpm(), 50);  // rolling forward
  // rpm matches the ground speed of the wheel
  EXPECT_NEAR(wheels[0]->Rpm(), speed / 0.4f * 60 / (2 * Mathf::PI), 5);
  // The front wheel's pose turns with the steer angle: its axle swings back on the right side.
  Drive(1000, 20, 0, 1);
  Vector3 p;
  Quaternion q;
  wheels[0]->GetWorldPose(p, q);
  Vector3 axle = q * Vector3::Right();
  // A right turn of 20° swings the axle's right end backward, so its forward part is -sin(20°),
  // about -0.34. The unsteered rear axle gives 0.
  EXPECT_NEAR(Vector3::Dot(axle, car->Forward()), -std::sin(20 * Mathf::DEG2RAD), 0.02f);
  wheels[2]->GetWorldPose(p, q);
  EXPECT_NEAR(Vector3::Dot(q * Vector3::Right(), car->Forward()), 0, 0.02f);
  float yawBefore = car->EulerAngles().y;
  Drive(1000, 20, 0, 60);
  // DeltaAngle takes the short way round, so a yaw that wraps past 360 still reads as a small
  // turn.
  float turned = Mathf::DeltaAngle(yawBefore, car->EulerAngles().y);
  EXPECT_GT(turned, 10);  // yaw grows clockwise seen from above: to the right
  Drive(0, 0, 500, 300);
  EXPECT_LT(body->Velocity().Magnitude(), 0.2f);
}

TEST_F(WheelTest, WheelRaysIgnoreTriggersUnderTheCar) {
  BuildCar();
  Entity& zone = Make("Zone", {0, 0.2f, 0});
  // The trigger's top is at y = 0.4. A wheel resting on it would have its centre at 0.8 instead of
  // 0.4.
  Box(zone, {10, 0.4f, 10}, true);
  Drive(0, 0, 0, 100);
  Vector3 p;
  Quaternion q;
  wheels[0]->GetWorldPose(p, q);
  EXPECT_NEAR(p.y, 0.4f, 0.02f);
}

}  // namespace
