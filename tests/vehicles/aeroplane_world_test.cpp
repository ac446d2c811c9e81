// The flight model and its input components on a real physics body in a headless world.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/audio/sound_source.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/math/mathf.h"
#include "platform/net/network_view.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"
#include "vehicles/aeroplane_controller.h"

namespace fray::test {

// Flies the plane with every input at zero, so the flight model's own levelling acts.
class ZeroStick : public Component {
 public:
  // Sending zeros each fixed step matters because the controller's inputs would otherwise come
  // from a user control component, which reads the axes.
  void FixedUpdate() override {
    if (auto* p = GetComponent<AeroplaneController>()) p->Move(0, 0, 0, 0, false);
  }
};

// Each test builds its own plane with MakePlane, which fills the pointers below; they are null
// until then. The world owns the entities and components, so the pointers are plain views into it.
class AeroplaneWorld : public ::testing::Test {
 protected:
  World world;
  Entity* plane = nullptr;
  Rigidbody* body = nullptr;
  AeroplaneController* fm = nullptr;

  // One frame is exactly one fixed step of 0.02 s, so 50 frames are one simulated second and the
  // expected values can be worked out per step.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world.Frame(World::FIXED_DELTA_TIME);
  }
  void Ground() {
    Entity& g = world.CreateEntity("Ground");
    // The box is 1 thick and centred at -0.5, which puts its top at y = 0, so a plane's height
    // above ground equals its world y.
    g.SetPosition({0, -0.5f, 0});
    g.AddComponent<BoxCollider>().size = {4000, 1, 4000};
  }
  // A plane at `position`, turned by `euler` degrees; its input component of type C.
  template <class C>
  void MakePlane(Vector3 position, Vector3 euler = {}) {
    Entity& e = world.CreateEntity("Plane");
    e.SetPosition(position);
    e.SetEulerAngles(euler);
    e.AddComponent<BoxCollider>().size = {2, 1, 4};
    body = &e.AddComponent<Rigidbody>();
    // The mass and both drags are fixed here because tests compare against them: 0.1 is the base
    // of the expected drag and 0.05 the factor of the expected angular drag.
    body->mass = 1;
    body->drag = 0.1f;
    body->angularDrag = 0.05f;
    fm = &e.AddComponent<AeroplaneController>();
    e.AddComponent<C>();
    plane = &e;
  }
  Input& In() { return world.System<Input>(); }
};

TEST_F(AeroplaneWorld, StartTakesTheBodyTurnsTheEngineOffAndLetsTheLandingWheelsRoll) {
  MakePlane<AeroplaneUserControl4Axis>({0, 50, 0});
  // Both flags are set to the opposite of what Start leaves, so the checks below cannot pass on
  // default values.
  fm->myBreaks = true;
  fm->m_Immobilized = false;
  Entity& gear = world.CreateEntity("Gear", plane);
  auto& front = gear.AddComponent<WheelCollider>();
  // The second wheel hangs two levels below the plane, so the search for wheels has to reach
  // deeper than direct children.
  Entity& axle = world.CreateEntity("Axle", &gear);
  auto& rear = axle.AddComponent<WheelCollider>();
  Frames(1);
  EXPECT_FLOAT_EQ(fm->m_OriginalDrag, 0.1f);
  EXPECT_FLOAT_EQ(fm->m_OriginalAngularDrag, 0.05f);
  EXPECT_TRUE(fm->m_Immobilized);
  EXPECT_FALSE(fm->myBreaks);
  EXPECT_EQ(fm->Body(), body);
  EXPECT_FLOAT_EQ(front.motorTorque, AeroplaneController::FREE_WHEEL_TORQUE);
  EXPECT_FLOAT_EQ(rear.motorTorque, AeroplaneController::FREE_WHEEL_TORQUE);
}

TEST_F(AeroplaneWorld, WithTheEngineOffAFullThrottleInputStillWindsTheThrottleDown) {
  Ground();
  MakePlane<AeroplaneUserControl4Axis>({0, 50, 0});
  fm->Throttle = 1;
  In().SetAxis("Vertical", 1);
  Frames(50);
  // With the engine off the throttle loses 0.15 per second despite the full input: 50 steps of
  // 0.02 s take it from 1 to 0.85.
  EXPECT_NEAR(fm->Throttle, 1 - 50 * 0.02f * 0.15f, 1e-4f);
  fm->Reset();
  Frames(50);
  EXPECT_NEAR(fm->Throttle, 1, 1e-4f) << "engine on: the input winds it up again";
  EXPECT_FLOAT_EQ(fm->EnginePower, 20);
}

TEST_F(AeroplaneWorld, ABankedPlaneFlownWithZeroInputsLevelsAndReadsItsAltitude) {
  // Without gravity the plane keeps its height and speed well enough for the bank, altitude and
  // drag to be compared with simple numbers.
  world.GetSceneSettings().gravity = Vector3::Zero();
  Ground();
  MakePlane<ZeroStick>({0, 100, 0}, {0, 0, 30});
  Frames(1);
  // The velocity is set after the first frame, once Start has run, and along the nose, so nearly
  // all of the 60 counts as forward speed. Angular drag then reads about 0.05 * 60 = 3.
  body->SetVelocity(plane->Forward() * 60);
  Frames(1);
  float bank = std::fabs(fm->RollAngle);
  ASSERT_NEAR(bank, 30 * Mathf::DEG2RAD, 1e-3f);
  EXPECT_GT(fm->ForwardSpeed, 55);
  EXPECT_NEAR(fm->Altitude, 100, 0.5f) << "height above the ground below";
  EXPECT_NEAR(body->angularDrag, 0.05f * fm->ForwardSpeed, 1e-3f);
  Frames(100);
  float worst = 0;
  // The worst bank over a whole second is taken, because a plane rocking from side to side passes
  // through level and a single reading could catch it there. The limit is half of the starting 30
  // degrees, so 15.
  for (int i = 0; i < 50; ++i) {
    Frames(1);
    worst = std::max(worst, std::fabs(fm->RollAngle));
  }
  EXPECT_LT(worst, bank * 0.5f) << "levelling takes the bank out";
  EXPECT_GT(fm->ForwardSpeed, 10) << "still flying";
}

TEST_F(AeroplaneWorld, TheFourAxisControlFeedsACentredStickAsTheWishToLevel) {
  world.GetSceneSettings().gravity = Vector3::Zero();
  MakePlane<AeroplaneUserControl4Axis>({0, 100, 0}, {-10, 0, 20});
  In().SetAxis("Horizontal", 0.5f);
  In().SetAxis("Vertical", 1);
  Frames(1);
  // The angles are read before the second frame, since that frame computes its inputs from them. A
  // centred stick wishes 0, so the input is the wish minus the present angle: about 0.35 radians
  // in size for 20 degrees of bank.
  float roll = fm->RollAngle;
  float pitch = fm->PitchAngle;
  Frames(1);
  EXPECT_NEAR(fm->RollInput, -roll, 1e-3f);
  EXPECT_NEAR(fm->PitchInput, -pitch, 1e-3f);
  EXPECT_FLOAT_EQ(fm->YawInput, 0.5f) << "yaw from Horizontal";
  EXPECT_FLOAT_EQ(fm->ThrottleInput, -0.5f)
      << "Vertical is the throttle, forced down while the engine is off";
  // 80 degrees is about 1.4 radians; even less a bank of some 0.35 it stays above 1, so the clamp
  // decides the result.
  In().SetAxis("Mouse X", 1);
  Frames(1);
  EXPECT_FLOAT_EQ(fm->RollInput, 1) << "a full stick wishes 80 degrees of bank, clamped to 1";
}

TEST_F(AeroplaneWorld, OnlyTheOwnerOfThePlanesViewFliesIt) {
  world.GetSceneSettings().gravity = Vector3::Zero();
  MakePlane<AeroplaneUserControl2Axis>({0, 80, 0});
  // A view added in a world without a network session is not owned by this client, which is how
  // the test gets a foreign copy of the plane.
  auto& view = plane->AddComponent<net::NetworkView>();
  fm->Throttle = 1;
  Frames(10);
  ASSERT_FALSE(view.IsMine());
  EXPECT_FALSE(FliesHere(*plane));
  EXPECT_FLOAT_EQ(fm->Throttle, 1) << "a copy this client does not own runs no flight step";
  // A plane with no view at all counts as flown here. Its engine is still off, so a falling
  // throttle is the sign that flight steps run again.
  world.Destroy(view);
  Frames(10);
  EXPECT_TRUE(FliesHere(*plane));
  EXPECT_LT(fm->Throttle, 1);
}

TEST_F(AeroplaneWorld, AboveNoGroundTheAltitudeIsTheWorldHeight) {
  world.GetSceneSettings().gravity = Vector3::Zero();
  MakePlane<AeroplaneUserControl4Axis>({0, 80, 0});
  // With no ground below to measure against, the altitude falls back to the world y of 80.
  Frames(2);
  EXPECT_NEAR(fm->Altitude, 80, 1e-3f);
}

TEST_F(AeroplaneWorld, ParkedHoldsTheBodysDragAtTwoAndAirBrakesMultiplyIt) {
  world.GetSceneSettings().gravity = Vector3::Zero();
  MakePlane<AeroplaneUserControl4Axis>({0, 80, 0});
  fm->parked = true;
  Frames(1);
  body->SetVelocity(plane->Forward() * 100);
  Frames(1);
  EXPECT_FLOAT_EQ(body->drag, 2);
  fm->parked = false;
  fm->Breaking();
  // Speed is taken before the frame because the step sets the drag from the velocity it starts
  // with. At a speed of 96, for example, the drag is (0.1 + 0.096) * 18, about 3.5.
  float speed = body->Velocity().Magnitude();
  Frames(1);
  EXPECT_NEAR(body->drag, (0.1f + speed * 0.001f) * 18, 1e-3f);
  fm->NotBreaking();
  Frames(1);
  // Here the speed is read after the step; 1 m/s changes the drag by only 0.001, so the little
  // speed lost in one step stays within the tolerance.
  EXPECT_NEAR(body->drag, 0.1f + body->Velocity().Magnitude() * 0.001f, 1e-3f);
}

TEST_F(AeroplaneWorld, TwoAxisFire1BrakesByThrottleAndNotByDrag) {
  world.GetSceneSettings().gravity = Vector3::Zero();
  MakePlane<AeroplaneUserControl2Axis>({0, 80, 0});
  Frames(1);
  // Reset has to follow the first frame, as Start turns the engine off. With the engine off the
  // throttle would fall anyway, and the brake check would prove nothing.
  fm->Reset();
  fm->Throttle = 1;
  body->SetVelocity(plane->Forward() * 50);
  In().SetButton("Fire1", true);
  Frames(10);
  EXPECT_TRUE(fm->AirBrakes);
  EXPECT_LT(fm->Throttle, 1) << "held air brakes wish the throttle to 0";
  EXPECT_NEAR(body->drag, 0.1f + body->Velocity().Magnitude() * 0.001f, 1e-3f) << "no drag from the button";
  In().SetButton("Fire1", false);
  // The throttle is noted at the moment of release, so the rise is measured from wherever braking
  // left it.
  float t = fm->Throttle;
  Frames(10);
  EXPECT_FALSE(fm->AirBrakes);
  EXPECT_GT(fm->Throttle, t) << "released: the wished throttle is full";
}

TEST_F(AeroplaneWorld, AudioAddsTwoLoopingSourcesSilentWhileSoundIsOff) {
  MakePlane<AeroplaneUserControl4Axis>({0, 80, 0});
  auto& audio = plane->AddComponent<AeroplaneAudio>();
  auto clip = std::make_shared<AudioClip>();
  clip->samples.assign(2205, 0.1f);
  // The clips are assigned before the first frame, which creates and starts one looping source for
  // each. Turning the sound off only sets their volume to 0 and does not stop them.
  audio.m_EngineSound = clip;
  audio.m_WindSound = clip;
  Frames(1);
  auto sources = plane->GetComponentsInChildren<SoundSource>();
  ASSERT_EQ(sources.size(), 2u);
  for (SoundSource* s : sources) {
    EXPECT_TRUE(s->loop);
    EXPECT_TRUE(s->IsPlaying());
    EXPECT_FLOAT_EQ(s->volume, 0);
  }
  EXPECT_FLOAT_EQ(audio.m_EngineSoundSource->minDistance, 50);
  EXPECT_FLOAT_EQ(audio.m_WindSoundSource->maxDistance, 100);
  audio.sound = true;
  fm->Reset();
  // Full throttle is set along with the engine, so the engine source should be at full volume and
  // near double pitch within two frames.
  fm->Throttle = 1;
  Frames(2);
  EXPECT_FLOAT_EQ(audio.m_EngineSoundSource->volume, 1);
  EXPECT_GT(audio.m_EngineSoundSource->pitch, 1.9f);
}

}  // namespace fray::test
