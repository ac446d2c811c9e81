// Car driving: the drive step on values, then the car templates on physics wheels in a headless world.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/audio/sound_source.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/network_transform.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"
#include "util/find_object.h"
#include "vehicles/car_control_cs.h"

namespace fray::test {

namespace {

// The first tests feed CarDriveStep and EngineSoundGear hand-made values and compare what they
// return, with no world involved. The CarWorld tests then build a floor and a car template, let it
// settle, set input axes, buttons or canDrive, run frames and read the wheels, the body and the
// car's own fields. Make has to come before anything that uses car or body. Input stays as set
// until a test changes it, so throttle from one stage carries into the next. These names index the
// per-wheel arrays of the drive step as well as the fixture's Wheel().
enum { FL, FR, RL, RR };

// The limit is picked by the reversing flag passed in, not by the sign of the throttle: 150 mph
// forward, 50 mph in reverse. Both limits are exclusive for torque, so 149.9 still gives the full
// 1000 and 150 gives 0. A reversing car at 120 mph gets nothing even with forward throttle, while
// a non-reversing one at 49.9 mph gets -1000 for full backward throttle. Below the limit torque is
// proportional: 0.5 throttle gives 500.
TEST(CarDriveStep, MotorTorqueIsCutAtTheSpeedLimitOfTheDirection) {
  struct Case {
    bool reversing;
    float mph;
    float vertical;
    float expected;
  };
  const Case cases[] = {
      {false, 0, 1, 1000}, {false, 149.9f, 1, 1000},  {false, 150, 1, 0},
      {false, 151, 1, 0},  {false, 49.9f, -1, -1000}, {true, 49.9f, -1, -1000},
      {true, 50, -1, 0},   {true, 120, 1, 0},         {false, 60, 0.5f, 500},
  };
  for (const Case& c : cases) {
    CarDriveInput in;
    in.reversing = c.reversing;
    in.currentSpeed = c.mph;
    in.vertical = c.vertical;
    CarDriveOutput out = CarDriveStep(in);
    EXPECT_FLOAT_EQ(out.motorTorque[RL], c.expected) << c.reversing << " " << c.mph << " " << c.vertical;
    EXPECT_FLOAT_EQ(out.motorTorque[RR], c.expected);
  }
}

// Wheels outside the drive train must come out with a torque of exactly 0, not merely with their
// driven flag cleared, so both outputs are checked for each wheel.
TEST(CarDriveStep, TheDriveTrainPicksTheDrivenWheels) {
  const std::pair<DriveType, std::array<bool, 4>> cases[] = {
      {DriveType::RWD, {false, false, true, true}},
      {DriveType::FWD, {true, true, false, false}},
      {DriveType::AWD, {true, true, true, true}},
  };
  for (const auto& [type, driven] : cases) {
    CarDriveInput in;
    in.driveTrain = type;
    in.vertical = 1;
    CarDriveOutput out = CarDriveStep(in);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(out.driven[i], driven[i]) << static_cast<int>(type) << " wheel " << i;
      EXPECT_FLOAT_EQ(out.motorTorque[i], driven[i] ? 1000 : 0);
    }
  }
}

// Both bounds are strict. Forward speed has to be below -0.1 m/s, so -0.1 itself is not reversing,
// and the deciding wheel has to turn at less than 10 rpm. The rpm is signed: -300 counts as slow
// and passes, yet -200 rpm does not make a car moving forward at 3 m/s a reversing one.
TEST(CarDriveStep, ReversingNeedsBackwardMotionAndASlowDecidingWheel) {
  struct Case {
    float forward;
    float rpm;
    bool expected;
  };
  const Case cases[] = {{-0.2f, 0, true},     {-0.2f, 9.9f, true}, {-0.2f, 10, false}, {-0.1f, 0, false},
                        {-0.05f, -50, false}, {3, -200, false},    {-5, -300, true}};
  for (const Case& c : cases) {
    CarDriveInput in;
    in.localForwardSpeed = c.forward;
    in.decidingRpm = c.rpm;
    EXPECT_EQ(CarDriveStep(in).reversing, c.expected) << c.forward << " m/s, " << c.rpm << " rpm";
  }
}

// Steering is the horizontal input times 25 degrees, so -0.5 gives -12.5 on both front wheels.
TEST(CarDriveStep, FrontWheelsSteerAndTheHandbrakeHoldsAllFour) {
  CarDriveInput in;
  in.horizontal = -0.5f;
  in.handbrake = true;
  CarDriveOutput out = CarDriveStep(in);
  EXPECT_FLOAT_EQ(out.steerAngle[0], -12.5f);
  EXPECT_FLOAT_EQ(out.steerAngle[1], -12.5f);
  for (float b : out.brakeTorque) EXPECT_FLOAT_EQ(b, 500);
  // Releasing the handbrake must produce an explicit 0 for each wheel; a caller that copies the
  // output would otherwise keep the old 500.
  in.handbrake = false;
  for (float b : CarDriveStep(in).brakeTorque) EXPECT_FLOAT_EQ(b, 0);
}

// Four thresholds make three gears, 0 to 2. Within a gear the pitch is the fraction of the way to
// the next threshold plus an offset: 60 mph gives (60 - 45) / 30 + 0.6 = 1.1. Past the last
// threshold the gear stays at 2 but the fraction keeps growing, so 90 mph gives 45 / 30 + 0.6 =
// 2.1.
TEST(EngineSoundGear, PitchRisesThroughEachGearAndStepsUpAtTheThresholds) {
  const std::vector<float> gears = {0, 20, 45, 75};
  struct Case {
    float mph;
    int gearBefore;
    int gearAfter;
    float pitch;
  };
  // Each pass uses the gear the previous pass left: at 30 mph pass 0 leaves gear 0, so pass 1 gives
  // (30 - 20) / 25 + 0.3 whatever the gear was before, and leaves gear 1.
  const Case cases[] = {
      {0, 0, 0, 0.3f},         {10, 0, 0, 0.8f},        {30, 0, 1, 0.4f + 0.3f},
      {30, 1, 1, 0.4f + 0.3f}, {60, 2, 2, 0.5f + 0.6f}, {90, 0, 2, 1.5f + 0.6f},
  };
  for (const Case& c : cases) {
    // No case expects a negative pitch, so a call that fails to write it shows up as -1.
    float pitch = -1;
    int gear = EngineSoundGear(gears, c.mph, c.gearBefore, pitch);
    EXPECT_EQ(gear, c.gearAfter) << c.mph;
    EXPECT_NEAR(pitch, c.pitch, 1e-5f) << c.mph << " mph from gear " << c.gearBefore;
  }
  // The pitch argument is written only when a gear range applies. The next calls share this
  // variable to show that its old value survives.
  float untouched = 0.7f;
  EXPECT_EQ(EngineSoundGear({5, 20}, 3, 0, untouched), 0);
  EXPECT_FLOAT_EQ(untouched, 0.7f) << "below the first threshold the pitch is left alone";
  // Two equal thresholds span no range, and a fraction of it would divide by zero. The gear still
  // falls back from 1 to 0.
  EXPECT_EQ(EngineSoundGear({0, 0}, 3, 1, untouched), 0);
  EXPECT_FLOAT_EQ(untouched, 0.7f) << "equal thresholds give no pitch";
}

// A car template on a large flat floor, driven here (no network: its stream component is taken off).
class CarWorld : public ::testing::Test {
 protected:
  World world;
  // Declared after world, so it is destroyed before the world it refers to.
  World::Scope scope{world};
  // Both pointers are null until Make fills them, and they point into an entity the world owns.
  CarControlCS* car = nullptr;
  Rigidbody* body = nullptr;

  void SetUp() override {
    Entity& g = world.CreateEntity("Ground");
    // The box is 1 m thick and centred half a metre down, which puts the top of the floor at y =
    // 0. It reaches 1000 m from the origin each way, so long runs start off centre to stay on it.
    g.SetPosition({0, -0.5f, 0});
    // Ray tests against one box much larger than this miss now and then; 2 km is enough for 150 mph.
    g.AddComponent<BoxCollider>().size = {2000, 1, 2000};
  }
  /// The car at `z` along the floor, settled on its wheels.
  void Make(const std::string& name, float z = 0) {
    Entity* e = world.Instantiate(name, {0, 0.3f, z}, Quaternion::Identity());
    ASSERT_NE(e, nullptr);
    // Removed before the first frame runs, so the physics here is the sole source of the car's
    // motion.
    world.Destroy(*e->GetComponent<net::NetworkTransform>());
    car = e->GetComponent<CarControlCS>();
    body = e->GetComponent<Rigidbody>();
    ASSERT_TRUE(car && body);
    Frames(75);  // settles on its wheels
  }
  void Frames(int n) {
    // Each frame is given exactly one fixed step, which lets frame counts stand for time: 50
    // frames are one second.
    for (int i = 0; i < n; ++i) world.Frame(World::FIXED_DELTA_TIME);
  }
  Input& In() { return world.System<Input>(); }
  // The order of this table has to match the FL, FR, RL, RR enum, since tests pass those names as
  // the index.
  WheelCollider* Wheel(int i) {
    const Ref<WheelCollider>* w[4] = {&car->wheels.wheelFL, &car->wheels.wheelFR, &car->wheels.wheelRL,
                                      &car->wheels.wheelRR};
    return w[i]->Get();
  }
  /// Full throttle `vertical` for `seconds`; returns the highest speed seen (mph).
  float Hold(float vertical, float seconds) {
    In().SetAxis("Vertical", vertical);
    float top = 0;
    for (int i = 0; i < static_cast<int>(seconds / World::FIXED_DELTA_TIME); ++i) {
      Frames(1);
      top = std::max(top, car->currentSpeed);
    }
    return top;
  }
};

// canDrive is left unset, so full throttle has to be ignored: no motor torque, no reported speed,
// no travel. The drift is measured in the horizontal plane, which keeps suspension movement out of
// it.
TEST_F(CarWorld, AnUndrivenCarAppliesNothingButAlignsItsWheelModels) {
  Make("Car_Buggy");
  In().SetAxis("Vertical", 1);
  Vector3 start = car->GetEntity().Position();
  Frames(50);
  Vector3 moved = car->GetEntity().Position() - start;
  EXPECT_LT(std::hypot(moved.x, moved.z), 0.1f) << "nobody drives it";
  EXPECT_FLOAT_EQ(car->currentSpeed, 0);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(Wheel(i)->motorTorque, 0);
  // Turn the car: each model takes its physics wheel's world rotation, and keeps its place on the car.
  car->GetEntity().SetRotation(Quaternion::Euler({0, 40, 0}));
  // Read after the turn and before the frames, so the comparison at the end shows that aligning a
  // model writes its rotation and leaves its local position exactly as it was.
  Vector3 local = car->tires.wheelRL->LocalPosition();
  Frames(2);
  for (int i = 0; i < 4; ++i) {
    const Ref<Entity>* m[4] = {&car->tires.wheelFL, &car->tires.wheelFR, &car->tires.wheelRL,
                               &car->tires.wheelRR};
    Vector3 p;
    Quaternion q;
    Wheel(i)->GetWorldPose(p, q);
    EXPECT_LT(Quaternion::Angle((*m[i])->Rotation(), q), 0.5f) << i;
  }
  EXPECT_EQ(car->tires.wheelRL->LocalPosition(), local);
}

// Unlike the four standard models, which keep their place on the car, an extra model is given the
// wheel's world position too. The model here has no parent, so nothing else could carry it along
// with the car.
TEST_F(CarWorld, ExtraWheelModelsTakeTheirWheelsPositionAndRotation) {
  Make("Car_Buggy");
  Entity& extra = world.CreateEntity("ExtraWheel", &car->GetEntity());
  extra.SetLocalPosition({0, 0.7f, 0});
  auto& wheel = extra.AddComponent<WheelCollider>();
  wheel.radius = 0.3f;
  Entity& model = world.CreateEntity("ExtraModel");
  car->extraWheels.push_back(&wheel);
  car->extraWheelObjects.push_back(&model);
  // This makes the model list one longer than the wheel list. The pairing goes by index, and the
  // model without a wheel must not lead to a read past the end of extraWheels.
  car->extraWheelObjects.push_back(&world.CreateEntity("NoWheelForMe"));
  Frames(3);
  Vector3 p;
  Quaternion q;
  wheel.GetWorldPose(p, q);
  // The model holds the pose of the last update while the wheel is queried now, hence a tolerance
  // of 2 cm rather than equality.
  EXPECT_LT((model.Position() - p).Magnitude(), 0.02f) << "as of the last step";
  EXPECT_LT(Quaternion::Angle(model.Rotation(), q), 0.5f);
}

TEST_F(CarWorld, ForwardSpeedTopsOutAt150MphWhereTheTorqueIsCut) {
  // Starting at -900 leaves room for the run: 150 mph is about 67 m/s, so even 24 seconds at that
  // speed would cover some 1610 m and end near z = 710, still on the floor.
  Make("Car_Buggy", -900);
  car->canDrive = true;
  float top = Hold(1, 24);
  EXPECT_GT(top, 145) << "it gets there";
  EXPECT_LT(top, 152) << "and no further than a step past the cut";
  EXPECT_FALSE(car->reversing);
  EXPECT_GT(car->localCurrentSpeed.z, 60);
  EXPECT_GT(car->gear, 2) << "the engine sound went up the gears";
}

TEST_F(CarWorld, ReversingTopsOutAt50Mph) {
  Make("Car_Truck", 600);
  car->canDrive = true;
  // The torque has to be read during acceleration. Once the car reaches 50 mph the drive step cuts
  // it to 0 and the sign check below would fail.
  Hold(-1, 1);
  for (int i = 0; i < 4; ++i) EXPECT_LT(Wheel(i)->motorTorque, 0) << "all-wheel drive, wheel " << i;
  float top = Hold(-1, 11);
  EXPECT_TRUE(car->reversing);
  EXPECT_LT(car->localCurrentSpeed.z, -15);
  EXPECT_GT(top, 46);
  EXPECT_LT(top, 52);
}

TEST_F(CarWorld, TheHandbrakeHolds500OnEveryWheelUntilReleased) {
  Make("Car_Buggy");
  car->canDrive = true;
  Hold(1, 2);
  float before = car->currentSpeed;
  // The throttle goes to 0 first, so the slowing measured below comes without the motor working
  // against the brakes.
  In().SetAxis("Vertical", 0);
  In().SetButton("Jump", true);
  // One frame is enough for the button to reach the wheels. The release further down is held to
  // the same one-frame delay.
  Frames(1);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(Wheel(i)->brakeTorque, 500) << i;
  Frames(100);
  EXPECT_LT(car->currentSpeed, before * 0.3f) << "it slows down";
  In().SetButton("Jump", false);
  Frames(1);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(Wheel(i)->brakeTorque, 0) << i;
}

TEST_F(CarWorld, SteeringTurnsOnlyTheFrontWheels) {
  Make("Car_Buggy");
  car->canDrive = true;
  // Set before Hold, which touches the Vertical axis and leaves this one alone. Full input gives
  // the whole 25 degrees.
  In().SetAxis("Horizontal", 1);
  Hold(0.5f, 2);
  EXPECT_FLOAT_EQ(Wheel(FL)->steerAngle, 25);
  EXPECT_FLOAT_EQ(Wheel(FR)->steerAngle, 25);
  EXPECT_FLOAT_EQ(Wheel(RL)->steerAngle, 0);
  EXPECT_FLOAT_EQ(Wheel(RR)->steerAngle, 0);
  EXPECT_GT(car->GetEntity().EulerAngles().y, 5) << "positive steer turns right";
}

// Leaves out y, so that bobbing on the suspension or a change of height is not taken for the car
// having been moved.
float Horizontal(Vector3 v) {
  return std::hypot(v.x, v.z);
}

TEST_F(CarWorld, AParkedCarHoldsAgainstAPlayerRunningIntoItAndDrivesOffOnceSeated) {
  Make("Car_Truck");  // the buggy's low open frame lets a frictionless capsule ride up over its tail
  Entity& car_ = car->GetEntity();
  // The character's body, run into the car's tail along its rolling direction as the player controller
  // does: each step a velocity change of at most 10 towards the running speed, and one more g downwards.
  Entity& walker = world.CreateEntity("Walker");
  walker.SetPosition({0, 0.05f, -6});
  auto& capsule = walker.AddComponent<CapsuleCollider>();
  capsule.height = 1.8f;
  capsule.radius = 0.32f;
  capsule.center = {0, 0.92f, 0};
  capsule.friction = 0;
  auto& legs = walker.AddComponent<Rigidbody>();
  legs.mass = 70;
  // With rotation frozen the capsule stays upright when it hits the car instead of tipping over.
  legs.freezeRotationX = legs.freezeRotationY = legs.freezeRotationZ = true;
  Frames(5);
  Vector3 parked = car_.Position();
  // Four seconds at 4.4 m/s would cover about 17 m in the open, so after closing the gap from z =
  // -6 the runner spends most of this loop pushing against the car.
  for (int i = 0; i < 200; ++i) {
    Vector3 v = legs.Velocity();
    // VelocityChange ignores mass, and from rest the wanted 4.4 lies within the limit of 10, so
    // full running speed is restored in a single step after each contact.
    legs.AddForce({0, 0, std::clamp(4.4f - v.z, -10.0f, 10.0f)}, ForceMode::VelocityChange);
    legs.AddForce({0, -9.81f * legs.mass, 0}, ForceMode::Force);
    Frames(1);
  }
  EXPECT_GT(walker.Position().z, -3.5f) << "the runner reached the car's tail";
  EXPECT_LT(Horizontal(car_.Position() - parked), 0.03f) << "and pushed it no more than a few centimetres";
  for (int i = 0; i < 4; ++i) {
    // No button is pressed here: a car nobody drives gets the handbrake torque by itself.
    EXPECT_FLOAT_EQ(Wheel(i)->brakeTorque, 500) << "parked on the handbrake, wheel " << i;
    EXPECT_FLOAT_EQ(Wheel(i)->motorTorque, 0);
  }
  world.Destroy(walker);
  // Seated, the first drive step lets the brake go and the car drives off.
  car->canDrive = true;
  In().SetAxis("Vertical", 1);
  Frames(1);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(Wheel(i)->brakeTorque, 0) << i;
  Frames(99);
  // The displacement is turned into the car's own frame, so the 5 m count along its heading even
  // if the push had turned it slightly.
  EXPECT_GT(car_.InverseTransformDirection(car_.Position() - parked).z, 5) << "two seconds of full throttle";
  // Left with the throttle still held, it brakes instead of driving off empty.
  float leftAt = Horizontal(body->Velocity());
  // The Vertical axis is still at 1. Clearing canDrive alone has to drop the motor torque within
  // one frame and start the braking.
  car->canDrive = false;
  Frames(1);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(Wheel(i)->motorTorque, 0) << i;
  Frames(150);
  EXPECT_LT(Horizontal(body->Velocity()), leftAt * 0.6f);
}

TEST_F(CarWorld, AParkedCarStaysPutOnASlope) {
  // The floor is tilted before the car is made, so the car settles on the slope and the parked
  // position is taken from its resting state there.
  world.Find("Ground")->SetRotation(Quaternion::Euler({10, 0, 0}));
  Make("Car_Truck");
  Vector3 parked = car->GetEntity().Position();
  Frames(200);
  Vector3 moved = car->GetEntity().Position() - parked;
  EXPECT_LT(Horizontal(moved), 0.03f) << "no creeping down the slope";
  EXPECT_LT(std::fabs(moved.y), 0.1f);
}

// The hold on a parked car must be limited: firm enough for a 70 kg runner, but giving way to 2000
// kg at 12 m/s, and then taking hold again at the new place.
TEST_F(CarWorld, AHardKnockStillShovesAParkedCar) {
  Make("Car_Truck");
  Vector3 parked = car->GetEntity().Position();
  // A heavy crate flung into its side at 12 m/s, as another vehicle would hit it.
  Entity& crate = world.CreateEntity("Crate");
  crate.SetPosition({-4, 1.2f, 0});
  crate.AddComponent<BoxCollider>().size = {1.5f, 1.5f, 1.5f};
  auto& mass = crate.AddComponent<Rigidbody>();
  mass.mass = 2000;
  // Without gravity the crate flies level at its starting height and meets the car's side instead
  // of dropping to the floor on the way.
  mass.useGravity = false;
  mass.SetVelocity({12, 0, 0});
  Frames(100);
  EXPECT_GT(car->GetEntity().Position().x - parked.x, 0.5f) << "not an immovable wall";
  Vector3 shoved = car->GetEntity().Position();
  Frames(100);
  EXPECT_LT(Horizontal(car->GetEntity().Position() - shoved), 0.3f) << "and it comes to rest again";
}

// A hold anchored to the old parking spot would pull the car back by about 6.7 m, the length of
// the (6, 3) offset, once physics takes over again.
TEST_F(CarWorld, ACarHandedBackIsHeldWhereItIsNowNotWhereItWasParked) {
  Make("Car_Buggy");
  // Another client drove it away: here it was kinematic, following the stream, then came back.
  body->isKinematic = true;
  // The frames before and after the move let the car's update see the kinematic state and the new
  // position before the body is handed back.
  Frames(2);
  Vector3 there = car->GetEntity().Position() + Vector3(6, 0, 3);
  car->GetEntity().SetPosition(there);
  Frames(2);
  body->isKinematic = false;
  Frames(50);
  EXPECT_LT(Horizontal(car->GetEntity().Position() - there), 0.05f);
}

// canDrive is never set, so the switch works without a driver. Letting the button go must not turn
// the component on again, which the later frames check.
TEST_F(CarWorld, HoldingMusicSwitchesTheRadioOffForGood) {
  Make("Car_Buggy");
  auto* radio = FindObject::Find(&car->GetEntity(), "Radio")->GetComponent<SoundSource>();
  ASSERT_TRUE(radio->IsActiveAndEnabled());
  Frames(5);
  EXPECT_TRUE(radio->IsPlaying());
  In().SetButton("Music", true);
  Frames(1);
  EXPECT_FALSE(radio->Enabled());
  In().SetButton("Music", false);
  Frames(20);
  EXPECT_FALSE(radio->Enabled());
}

}  // namespace
}  // namespace fray::test
