// The helicopter's flight step on plain values.
#include <gtest/gtest.h>

#include <string>

#include "vehicles/heli_flight.h"

namespace fray::test {

namespace {

// Each test puts a HeliState into a chosen condition, passes button flags to HeliFlight::Step and
// checks both the returned forces and what the step left in the state. Within a step the engine
// buttons are handled first, and a held direction on the ground then ends it before lift, thrust
// and turning. Engine force, move input and tilt live in the state and build up from call to call,
// so several tests reuse one state on purpose. Forces scale with the mass passed in, which the
// expected values repeat.
constexpr float DT = 0.02f;
constexpr float MASS = 50;

// Default tuning is used for each call. The default height of 5 lies low in the lift range, so
// lift is nearly full unless a test passes another height.
HeliStepOutput StepWith(HeliState& s, const ControlPanelFlags& f, float height = 5, float yaw = 0) {
  return HeliFlight::Step(s, HeliTuning{}, f, MASS, height, yaw, DT);
}

}  // namespace

// The nonzero move and tilt values are there to reveal any build-up or decay after the cut. The
// rotor speed is 15 * 80 and not 15.1 * 80, because it is taken from the engine force before the
// up button raises it.
TEST(HeliFlight, OnTheGroundAHeldDirectionEndsTheStepBeforeLift) {
  struct Case {
    const char* name;
    ControlPanelFlags flags;
  };
  const Case cases[] = {
      {"forward", {.up = true, .forward = true}},
      {"back", {.up = true, .back = true}},
      {"left", {.up = true, .left = true}},
      {"right", {.up = true, .right = true}},
  };
  for (const Case& c : cases) {
    HeliState s;
    s._engineForce = 15;
    s.hMove = {0, 0.5f, 0};
    s.hTilt = {0, 4, 0};
    s.IsOnGround = true;
    HeliStepOutput out = StepWith(s, c.flags);
    EXPECT_FALSE(out.flew) << c.name;
    EXPECT_EQ(out.relativeForce, Vector3::Zero()) << c.name << ": no lift, no thrust";
    EXPECT_EQ(out.relativeTorque, Vector3::Zero()) << c.name << ": no turn";
    EXPECT_FLOAT_EQ(s.hMove.y, 0.5f) << c.name << ": forward input unchanged";
    EXPECT_FLOAT_EQ(s.hTilt.y, 4) << c.name << ": tilt unchanged";
    EXPECT_FLOAT_EQ(s._engineForce, 15.1f) << c.name << ": the engine still follows up, before the cut";
    EXPECT_FLOAT_EQ(out.mainRotorSpeed, 15 * 80) << c.name;

    // The same state and buttons are reused with just the ground flag changed, so that flag alone
    // explains the different outcome.
    s.IsOnGround = false;
    out = StepWith(s, c.flags);
    EXPECT_TRUE(out.flew) << c.name << " in the air";
    EXPECT_GT(out.relativeForce.y, 0) << c.name << " in the air: lift";
  }
}

// Up adds 0.1 per step and down takes 0.12, so 0.05 would go negative without the floor. A
// thousand up steps reach 100 with no cap in the way.
TEST(HeliFlight, TheEngineForceHasAFloorOfZeroAndNoCeiling) {
  HeliState s;
  s._engineForce = 0.05f;
  HeliStepOutput out = StepWith(s, {.down = true});
  EXPECT_TRUE(out.engineForceWritten);
  EXPECT_FLOAT_EQ(s._engineForce, 0);
  StepWith(s, {.down = true});
  EXPECT_FLOAT_EQ(s._engineForce, 0);
  for (int i = 0; i < 1000; ++i) StepWith(s, {.up = true});
  EXPECT_NEAR(s._engineForce, 100, 1e-2f);
  out = StepWith(s, {});
  EXPECT_FALSE(out.engineForceWritten) << "no button, no write";
  // The two buttons do not cancel: the net change is 0.1 - 0.12 = -0.02. The tolerance of 0.01 is
  // tight enough to tell that from no change at all.
  StepWith(s, {.up = true, .down = true});
  EXPECT_NEAR(s._engineForce, 100 - 0.02f, 1e-2f) << "both buttons: up then down";
}

// The pitch is the engine force divided by 40, so 20 gives 0.5 and 48 gives the highest value,
// 1.2. The rotor speeds keep growing past that point.
TEST(HeliFlight, SoundPitchAndRotorsFollowTheEngineUpToTheirCaps) {
  struct Case {
    float engine, pitch, main, tail;
  };
  // Pitch stops at 48, the main rotor (before its clamp) is 80 per unit, the tail 40.
  const Case cases[] = {{0, 0, 0, 0},           {20, 0.5f, 1600, 800},  {37.5f, 0.9375f, 3000, 1500},
                        {48, 1.2f, 3840, 1920}, {75, 1.2f, 6000, 3000}, {200, 1.2f, 16000, 8000}};
  for (const Case& c : cases) {
    HeliState s;
    s._engineForce = c.engine;
    HeliStepOutput out = StepWith(s, {});
    EXPECT_FLOAT_EQ(HeliFlight::SoundPitchFor(c.engine), c.pitch) << c.engine;
    EXPECT_FLOAT_EQ(out.mainRotorSpeed, c.main) << c.engine;
    EXPECT_FLOAT_EQ(out.tailRotorSpeed, c.tail) << c.engine;
  }
  // A negative force must not yield a negative pitch.
  EXPECT_FLOAT_EQ(HeliFlight::SoundPitchFor(-5), 0);
}

// Lift per unit of mass is the engine force times the share of height left below 100: at 25 it is
// 20 * 0.75 = 15. Heights outside 0 to 100 count as the nearer end, so lift neither grows below 0
// nor turns into a downward pull above 100.
TEST(HeliFlight, LiftFadesLinearlyWithHeightAndIsGoneAtOneHundred) {
  HeliTuning t;
  EXPECT_FLOAT_EQ(HeliFlight::LiftFor(t, 20, 0, MASS), 20 * MASS);
  EXPECT_FLOAT_EQ(HeliFlight::LiftFor(t, 20, -3, MASS), 20 * MASS) << "below 0 counts as 0";
  EXPECT_FLOAT_EQ(HeliFlight::LiftFor(t, 20, 25, MASS), 15 * MASS);
  EXPECT_NEAR(HeliFlight::LiftFor(t, 20, 99, MASS), 0.2f * MASS, 1e-3f);
  EXPECT_FLOAT_EQ(HeliFlight::LiftFor(t, 20, 100, MASS), 0);
  EXPECT_FLOAT_EQ(HeliFlight::LiftFor(t, 20, 250, MASS), 0);

  HeliState s;
  s.IsOnGround = false;
  s._engineForce = 30;
  EXPECT_FLOAT_EQ(StepWith(s, {}, 100).relativeForce.y, 0) << "the step adds no lift at 100";
  EXPECT_FLOAT_EQ(StepWith(s, {}, 50).relativeForce.y, 15 * MASS);
}

// One state runs through the phases in order, each starting from what the last one left: 25 steps
// reach 0.5, 50 more would reach 1.5 but stop at 1, and release brings it back to 0.
TEST(HeliFlight, ForwardInputBuildsUpPushesAndPitchesBackwardOnlyPitches) {
  HeliState s;
  s.IsOnGround = false;
  for (int i = 0; i < 25; ++i) StepWith(s, {.forward = true});
  EXPECT_NEAR(s.hMove.y, 0.5f, 1e-4f) << "one unit per second of holding";
  for (int i = 0; i < 50; ++i) StepWith(s, {.forward = true});
  EXPECT_FLOAT_EQ(s.hMove.y, 1);
  HeliStepOutput out = StepWith(s, {.forward = true});
  EXPECT_FLOAT_EQ(out.relativeForce.z, 10 * MASS);
  EXPECT_GT(out.localEuler.x, 0) << "nose down toward the forward input";

  for (int i = 0; i < 50; ++i) StepWith(s, {});
  EXPECT_NEAR(s.hMove.y, 0, 1e-4f) << "released: back to 0 at one unit per second";

  // Sixty steps would reach -1.2, so the lower limit of -1 is tested too. The yaw of 33 is passed
  // in to show that it comes back unchanged next to the new pitch.
  for (int i = 0; i < 60; ++i) out = StepWith(s, {.back = true}, 5, 33);
  EXPECT_FLOAT_EQ(s.hMove.y, -1);
  EXPECT_FLOAT_EQ(out.relativeForce.z, 0) << "backward input adds no thrust";
  EXPECT_LT(out.localEuler.x, 0) << "it pitches the model backwards";
  EXPECT_FLOAT_EQ(out.localEuler.y, 33) << "yaw unchanged";
  EXPECT_FLOAT_EQ(out.localEuler.z, 0) << "no lateral input, no roll";
}

// The turn torque is 1.3 minus the forward input, times the mass: 65 at rest and 25 with an input
// of 0.8.
TEST(HeliFlight, TurnButtonsTorqueTheYawWeakerWithForwardInput) {
  HeliState s;
  s.IsOnGround = false;
  HeliStepOutput out = StepWith(s, {.right = true});
  EXPECT_FLOAT_EQ(out.relativeTorque.y, 1.3f * MASS);
  out = StepWith(s, {.left = true});
  EXPECT_FLOAT_EQ(out.relativeTorque.y, -1.3f * MASS);
  // The step uses this value as it stood at the start. If the decay of 0.02 came first, the torque
  // would be (1.3 - 0.78) * 50 = 26 instead of 25.
  s.hMove.y = 0.8f;
  out = StepWith(s, {.right = true});
  EXPECT_NEAR(out.relativeTorque.y, (1.3f - 0.8f) * MASS, 1e-3f);
  EXPECT_FLOAT_EQ(s.hTurn, 0) << "no lateral input: the move step's turn term stays 0";
}

}  // namespace fray::test
