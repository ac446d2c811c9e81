// The flight model's steps on plain values.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/math/mathf.h"
#include "vehicles/flight_model.h"

namespace fray::test {

namespace {

// Each test sets up a FlightState and a FlightBody, runs Flight::Step or one of its helpers, and
// compares the result with a value worked out by hand. The state is both input and output: Step
// reads the stick values from it and may overwrite them with clamped or levelling values, so
// StepWith writes them again before each call. Step returns force, torque, drag, velocity and
// rotation for the caller to apply, and no physics body is involved. With this step length, 50
// calls make one second.
constexpr float DT = 0.02f;

// A plane flying along its nose at `speed`, turned by Euler angles in degrees.
FlightBody Flying(float speed, Vector3 euler = {}) {
  Quaternion r = Quaternion::Euler(euler);
  return {r * Vector3::Forward() * speed, r};
}

// The body is taken by value, so a test can pass the same one again; the new velocity and rotation
// are found in the output.
FlightOutput StepWith(FlightState& s, const FlightTuning& t, FlightBody body, float roll, float pitch,
                      float yaw, float throttle, bool airBrakes = false) {
  s.RollInput = roll;
  s.PitchInput = pitch;
  s.YawInput = yaw;
  s.ThrottleInput = throttle;
  s.AirBrakes = airBrakes;
  return Flight::Step(s, t, body, DT);
}

}  // namespace

// With the engine off the input is replaced by -0.5. Full input moves the throttle by 0.3 per
// second, so half of it takes off 0.15: after 50 steps 1 has become 0.85, and the power is 0.85 *
// 20 = 17.
TEST(FlightModel, WithTheEngineOffTheThrottleFallsBy015PerSecondWhateverTheInput) {
  for (float input : {1.0f, 0.0f, -1.0f, 0.3f}) {
    FlightTuning t;
    FlightState s;
    s.Throttle = 1;
    ASSERT_TRUE(s.m_Immobilized) << "a plane starts with the engine off";
    for (int i = 0; i < 50; ++i) StepWith(s, t, Flying(40), 0, 0, 0, input);
    EXPECT_NEAR(s.Throttle, 0.85f, 1e-4f) << "input " << input;
    EXPECT_NEAR(s.EnginePower, 0.85f * 20, 1e-3f);
    EXPECT_FLOAT_EQ(s.ThrottleInput, -0.5f);
  }
}

TEST(FlightModel, WithTheEngineOnTheThrottleFollowsTheInputAndStaysWithinZeroAndOne) {
  FlightTuning t;
  FlightState s;
  s.m_Immobilized = false;
  for (int i = 0; i < 50; ++i) StepWith(s, t, Flying(40), 0, 0, 0, 1);
  EXPECT_NEAR(s.Throttle, 0.3f, 1e-4f);
  // Ten seconds at 0.3 per second would add 3, so this shows the ceiling at 1 as well as the
  // clamping of the input 5. The loop with -1 likewise runs far past the floor at 0.
  for (int i = 0; i < 500; ++i) StepWith(s, t, Flying(40), 0, 0, 0, 5);
  EXPECT_FLOAT_EQ(s.Throttle, 1);
  EXPECT_FLOAT_EQ(s.ThrottleInput, 1) << "inputs are clamped to [-1, 1]";
  EXPECT_FLOAT_EQ(s.EnginePower, 20);
  for (int i = 0; i < 500; ++i) StepWith(s, t, Flying(40), 0, 0, 0, -1);
  EXPECT_FLOAT_EQ(s.Throttle, 0);
}

// Parking replaces the computed drag altogether: neither the original 0.3 nor the brake factor has
// a part in the 2. The angular drag is still the original value times the speed, so 0.05 becomes
// 20 at a speed of 400 and 0 at rest.
TEST(FlightModel, ParkedDragIsTwoWhateverTheSpeedAndTheAirBrakes) {
  FlightTuning t;
  for (float speed : {0.0f, 50.0f, 400.0f})
    for (bool brakes : {false, true}) {
      FlightState s;
      s.parked = true;
      s.myBreaks = brakes;
      s.m_OriginalDrag = 0.3f;
      s.m_OriginalAngularDrag = 0.05f;
      FlightOutput out = StepWith(s, t, Flying(speed), 0, 0, 0, 0);
      EXPECT_FLOAT_EQ(out.drag, 2) << "speed " << speed << " brakes " << brakes;
      EXPECT_NEAR(out.angularDrag, 0.05f * speed, 1e-4f) << "the angular drag still follows the speed";
    }
}

// myBreaks is what acts on the drag; AirBrakes is stored without effect on it. The factor of 18
// applies to the sum, not just the part added at speed: (0.5 + 0.1) * 18 = 10.8.
TEST(FlightModel, AirBrakesMultiplyTheWholeDragAndTheInputButtonChangesNone) {
  FlightTuning t;
  struct Case {
    bool myBreaks, airBrakesInput;
    float drag;
  } cases[] = {
      {false, false, 0.5f + 0.1f},
      {false, true, 0.5f + 0.1f},
      {true, false, (0.5f + 0.1f) * 18},
      {true, true, (0.5f + 0.1f) * 18},
  };
  for (const Case& c : cases) {
    FlightState s;
    s.m_OriginalDrag = 0.5f;
    s.myBreaks = c.myBreaks;
    FlightOutput out = StepWith(s, t, Flying(100), 0, 0, 0, 0, c.airBrakesInput);
    EXPECT_NEAR(out.drag, c.drag, 1e-4f) << "cockpit brakes " << c.myBreaks << " input " << c.airBrakesInput;
    EXPECT_EQ(s.AirBrakes, c.airBrakesInput) << "the input is stored";
  }
}

TEST(FlightModel, AtStandstillNoTorqueActsAndTheAerodynamicStepIsSkipped) {
  FlightTuning t;
  FlightState s;
  s.m_Immobilized = false;
  s.Throttle = 1;
  // An arbitrary value that the aerodynamic step would overwrite, so finding it again afterwards
  // proves that the step was skipped.
  s.m_AeroFactor = 0.7f;
  // The plane is tilted on all axes and the sticks are fully deflected, so a zero torque can only
  // come from the missing speed.
  FlightBody still{Vector3::Zero(), Quaternion::Euler({-10, 20, 30})};
  FlightOutput out = StepWith(s, t, still, 1, -1, 1, 1);
  EXPECT_FLOAT_EQ(out.torque.Magnitude(), 0);
  EXPECT_FLOAT_EQ(s.ForwardSpeed, 0);
  EXPECT_FLOAT_EQ(s.m_AeroFactor, 0.7f) << "the aerodynamic step did not run";
  EXPECT_EQ(out.velocity, Vector3::Zero());
  EXPECT_NEAR(Quaternion::Angle(out.rotation, still.rotation), 0, 1e-3f);
  Vector3 thrust = still.rotation * Vector3::Forward() * 20;
  EXPECT_NEAR((out.force - thrust).Magnitude(), 0, 1e-4f) << "only the engine pushes, no lift";
}

// An input of exactly 0 means hands off and is replaced by a pull back to level, 0.2 times the
// angle with opposite sign. Pitch also gets an amount for the bank: at 30 degrees the sine is 0.5,
// which gives 0.5 * 0.5 * 0.5 = 0.125. Even 0.001 counts as steering and is kept.
TEST(FlightModel, ZeroInputsAreReplacedByLevellingAndSmallOnesAreKept) {
  FlightTuning t;
  FlightState s;
  FlightBody banked = Flying(60, {-10, 0, 30});
  StepWith(s, t, banked, 0, 0, 0, 0);
  // Guards against a vacuous pass: with angles near 0 the levelling inputs would also be near 0.
  ASSERT_GT(std::fabs(s.RollAngle), 0.4f);
  ASSERT_GT(std::fabs(s.PitchAngle), 0.1f);
  float bank = std::sin(s.RollAngle);
  EXPECT_FLOAT_EQ(s.m_BankedTurnAmount, bank);
  EXPECT_FLOAT_EQ(s.RollInput, -s.RollAngle * 0.2f);
  EXPECT_FLOAT_EQ(s.PitchInput, -s.PitchAngle * 0.2f - std::fabs(bank * bank * 0.5f));

  FlightState k;
  StepWith(k, t, banked, 0.001f, -0.001f, 0, 0);
  EXPECT_FLOAT_EQ(k.RollInput, 0.001f);
  EXPECT_FLOAT_EQ(k.PitchInput, -0.001f);
}

// The same state is used throughout because the last case depends on it: with the nose vertical
// there is no horizontal heading to measure against, so the angles of the previous call stay.
TEST(FlightModel, AnglesAreMeasuredAgainstTheHorizonAndKeptWhenTheNoseIsVertical) {
  FlightState s;
  Flight::UpdateAngles(s, Quaternion::Identity());
  EXPECT_NEAR(s.RollAngle, 0, 1e-6f);
  EXPECT_NEAR(s.PitchAngle, 0, 1e-6f);
  Flight::UpdateAngles(s, Quaternion::Euler({0, 0, 30}));
  EXPECT_NEAR(std::fabs(s.RollAngle), 30 * Mathf::DEG2RAD, 1e-4f);
  Flight::UpdateAngles(s, Quaternion::Euler({20, 0, 0}));
  EXPECT_NEAR(std::fabs(s.PitchAngle), 20 * Mathf::DEG2RAD, 1e-4f);
  EXPECT_NEAR(s.RollAngle, 0, 1e-4f);
  float pitch = s.PitchAngle;
  // Set by hand to a value the earlier calls did not produce, so that a recomputed roll would be
  // noticed.
  s.RollAngle = 0.25f;
  Flight::UpdateAngles(s, Quaternion::Euler({-90, 0, 0}));
  EXPECT_FLOAT_EQ(s.PitchAngle, pitch) << "straight up: both angles keep their values";
  EXPECT_FLOAT_EQ(s.RollAngle, 0.25f);
}

// Lift shrinks linearly with speed and reaches 0 at 300; above that it must stay 0 rather than
// turn negative.
TEST(FlightModel, NoLiftAtOrAboveTheZeroLiftSpeed) {
  FlightTuning t;
  for (float speed : {300.0f, 301.0f, 500.0f}) {
    FlightState s;
    FlightOutput out = StepWith(s, t, Flying(speed), 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(s.m_AeroFactor, 1);
    EXPECT_FLOAT_EQ(Flight::LiftFor(s, t), 0) << "speed " << speed;
    EXPECT_NEAR(out.force.Magnitude(), 0, 1e-4f) << "engine off, no lift: no force at " << speed;
  }
  FlightState s;
  FlightOutput out = StepWith(s, t, Flying(150), 0, 0, 0, 0);
  // At 150, half the zero-lift speed, half of the squared-speed lift is left: 22500 * 0.002 * 0.5
  // = 22.5.
  float lift = 150 * 150 * 0.002f * 0.5f;
  EXPECT_NEAR(Flight::LiftFor(s, t), lift, 1e-3f);
  EXPECT_NEAR(Vector3::Dot(out.force, Vector3::Up()), lift, 1e-3f) << "level flight lifts straight up";
}

// The velocity points 30 degrees off the nose. The factor is the squared cosine, 0.75, and the
// forward speed 86.6, so the blend is 0.75 * 86.6 * 0.02 * 0.02, about 0.026 of the way toward the
// nose in one step.
TEST(FlightModel, TheAerodynamicStepPullsASideslipTowardTheNose) {
  FlightTuning t;
  FlightState s;
  Vector3 v = Quaternion::Euler({0, 30, 0}) * Vector3::Forward() * 100;
  FlightBody body{v, Quaternion::Identity()};
  FlightOutput out = StepWith(s, t, body, 0, 0, 0, 0);
  float alignment = std::cos(30 * Mathf::DEG2RAD);
  EXPECT_NEAR(s.m_AeroFactor, alignment * alignment, 1e-4f);
  EXPECT_NEAR(s.ForwardSpeed, 100 * alignment, 1e-3f);
  float k = s.m_AeroFactor * s.ForwardSpeed * 0.02f * DT;
  Vector3 expected = Vector3::LerpUnclamped(v, Vector3::Forward() * s.ForwardSpeed, k);
  EXPECT_NEAR((out.velocity - expected).Magnitude(), 0, 1e-3f);
  // Sliding sideways: the velocity stays, the nose turns toward it by the effect times the frame time.
  FlightState side;
  side.ForwardSpeed = 0;
  FlightBody slide{Vector3::Right() * 50, Quaternion::Identity()};
  // Called directly with a frame time of 1, and it changes the body in place. At 90 degrees of
  // slip the factor is 0, so the velocity is not blended, while the nose turns by 90 * 0.02 = 1.8
  // degrees.
  Flight::Aerodynamics(side, t, slide, 1);
  EXPECT_EQ(slide.velocity, Vector3::Right() * 50);
  EXPECT_NEAR(side.m_AeroFactor, 0, 1e-6f);
  Vector3 nose = slide.rotation * Vector3::Forward();
  EXPECT_NEAR(std::atan2(nose.x, nose.z) * Mathf::RAD2DEG, 90 * 0.02f, 1e-2f);
}

// The scale is forward speed times aerodynamic factor, 80 * 0.5 = 40. Yaw is weighted by 0.2 and
// roll enters with a minus sign, which makes the expected torque (20, -8, -10).
TEST(FlightModel, ControlTorqueGrowsWithSpeedAndAlignment) {
  FlightTuning t;
  FlightState s;
  s.PitchInput = 0.5f;
  s.YawInput = -1;
  s.RollInput = 0.25f;
  s.m_BankedTurnAmount = 0;
  s.ForwardSpeed = 80;
  s.m_AeroFactor = 0.5f;
  Vector3 torque = Flight::ControlTorque(s, t, Quaternion::Identity());
  Vector3 expected = (Vector3::Right() * 0.5f + Vector3::Up() * -0.2f - Vector3::Forward() * 0.25f) * 40;
  EXPECT_NEAR((torque - expected).Magnitude(), 0, 1e-4f);
}

// The stick names an angle as a share of the maximum, and the result is that angle in radians
// minus the present one. Half of 80 degrees is 0.698, less 0.2 gives 0.498. In the third case
// 1.396 + 1 is cut to 1.
TEST(FlightModel, MobileAdjustmentTurnsTheStickIntoAWishedAngle) {
  EXPECT_NEAR(Flight::MobileAdjust(0, 80, 0.3f), -0.3f, 1e-6f) << "a centred stick levels";
  EXPECT_NEAR(Flight::MobileAdjust(0.5f, 80, 0.2f), 40 * Mathf::DEG2RAD - 0.2f, 1e-6f);
  EXPECT_FLOAT_EQ(Flight::MobileAdjust(1, 80, -1), 1);
  // The throttle stick is first mapped from [-1, 1] to [0, 1], then the present throttle is
  // subtracted: 1 - 0.25 and 0 - 0.25.
  EXPECT_FLOAT_EQ(Flight::MobileThrottle(1, 0.25f), 0.75f);
  EXPECT_FLOAT_EQ(Flight::MobileThrottle(-1, 0.25f), -0.25f);
}

TEST(FlightModel, SoundFollowsPowerAndSpeedAndIsSilentWhenOff) {
  AeroplaneSoundSettings a;
  AeroplaneSoundLevels off = AeroplaneSound(a, false, 20, 20, 100, 100);
  EXPECT_FLOAT_EQ(off.engineVolume, 0);
  EXPECT_FLOAT_EQ(off.windVolume, 0);
  // The off state supplies volumes but no pitches, and this flag tells the caller not to apply
  // any.
  EXPECT_FALSE(off.setPitch);
  // A quarter of full power already gives half the engine volume, because the volume is full at 20
  // * 0.5 = 10. The pitch is 0.4 + 0.4 + 0.1 = 0.9.
  AeroplaneSoundLevels half = AeroplaneSound(a, true, 5, 20, 50, 60);
  EXPECT_TRUE(half.setPitch);
  EXPECT_NEAR(half.enginePitch, 0.4f + 0.25f * 1.6f + 50 * 0.002f, 1e-5f);
  EXPECT_NEAR(half.engineVolume, 0.5f, 1e-5f) << "engine volume is full at master volume times full power";
  EXPECT_NEAR(half.windPitch, 0.2f + 60 * 0.004f, 1e-5f);
  EXPECT_NEAR(half.windVolume, 0.6f * 0.5f, 1e-5f);
  // Power and speed are both beyond their full-volume points, so the engine stops at 1 and the
  // wind at its own maximum of 0.5.
  AeroplaneSoundLevels fast = AeroplaneSound(a, true, 20, 20, 0, 300);
  EXPECT_FLOAT_EQ(fast.engineVolume, 1);
  EXPECT_FLOAT_EQ(fast.windVolume, 0.5f);
}

// On a hit the world height is ignored, so 35 gives 45 and the 999 plays no part; without a hit
// the distance is ignored instead.
TEST(FlightModel, AltitudeIsTheHitDistancePlusTenOrTheWorldHeight) {
  EXPECT_FLOAT_EQ(Flight::AltitudeFrom(true, 35, 999), 45);
  EXPECT_FLOAT_EQ(Flight::AltitudeFrom(false, 0, 120), 120);
}

}  // namespace fray::test
