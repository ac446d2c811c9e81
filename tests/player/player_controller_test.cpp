// The local player's movement, camera and look replication, on clients of one room in the city.
#include <gtest/gtest.h>

#include <cmath>

#include "match/match_fixture.h"
#include "platform/anim/animator.h"
#include "platform/math/mathf.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "player/camera_rig.h"
#include "player/player_my_controller.h"
#include "player/pose_driver.h"
#include "player/v_look_sync.h"
#include "util/find_object.h"

namespace fray::test {

namespace {

float HorizontalLength(Vector3 v) {
  return std::sqrt(v.x * v.x + v.z * v.z);
}

// Yaw in degrees of a horizontal direction (0 along +z, 90 along +x).
float Yaw(Vector3 d) {
  return std::atan2(d.x, d.z) * Mathf::RAD2DEG;
}

}  // namespace

class PlayerControl : public MatchFixture {
 protected:
  Entity& Me(int i) { return *Gm(i)->player; }
  PlayerMyController& Ctl(int i) { return *Me(i).GetComponent<PlayerMyController>(); }
  Rigidbody& Body(int i) { return *Me(i).GetComponent<Rigidbody>(); }
  FreeLookCam& Cam(int i) {
    Entity* rig = W(i).Find("Free Look Camera Rig");
    EXPECT_NE(rig, nullptr);
    return *rig->GetComponent<FreeLookCam>();
  }
  Input& In(int i) { return cluster->InputOf(i); }
  // Exactly n frames of every client.
  void Frames(int n) {
    for (int k = 0; k < n; ++k) Step(0.02);
  }

  // Turns client i's camera (and so "forward") toward the middle of the map, away from its edge, and lets
  // the player settle on the ground.
  void FaceTheMiddle(int i) {
    Vector3 p = Me(i).Position();
    Cam(i).lookAngle = Yaw(Vector3(-p.x, 0, -p.z));
    Step(0.5);
  }
  // Horizontal speed of client i's body over `seconds`, measured on its position.
  float MeasuredSpeed(int i, float seconds = 0.5f) {
    int n = static_cast<int>(std::lround(seconds / 0.02f));
    Vector3 a = Me(i).Position();
    Frames(n);
    Vector3 b = Me(i).Position();
    return HorizontalLength(b - a) / (0.02f * static_cast<float>(n));
  }
  void Release(int i) {
    In(i).SetAxis("Horizontal", 0);
    In(i).SetAxis("Vertical", 0);
    Step(0.3);
  }
};

TEST_F(PlayerControl, GaitSpeedsAreMeasuredOnTheMovingBody) {
  StartMatch();
  FaceTheMiddle(0);
  PlayerMyController& c = Ctl(0);
  ASSERT_TRUE(c.run) << "a new player runs";
  struct Gait {
    const char* name;
    bool run, crouch, aim;
    float speed;
  } gaits[] = {
      {"running", true, false, false, 4.4f},
      {"walking", false, false, false, 2.5f},
      {"aiming", true, false, true, 1.3f},
      {"crouching", true, true, false, 1.1f},
      {"crouching and aiming", false, true, true, 0.9f},
  };
  bool forward = true;
  for (const Gait& g : gaits) {
    SCOPED_TRACE(g.name);
    // Through the player's own toggles.
    if (c.run != g.run) In(0).TapButton("Run");
    if (c.crouching != g.crouch) In(0).TapButton("Sit");
    if (c.aiming != g.aim) In(0).TapButton("Aim");
    Step(0.1);
    ASSERT_EQ(c.run, g.run);
    ASSERT_EQ(c.crouching, g.crouch);
    ASSERT_EQ(c.IS_AIMING(), g.aim);
    // Back and forth, so that the player stays in the open.
    In(0).SetAxis("Vertical", forward ? 1.0f : 0.5f);
    In(0).SetAxis("Horizontal", 0.0f);
    if (!forward) Cam(0).lookAngle += 180;
    forward = !forward;
    Step(0.6);
    EXPECT_NEAR(MeasuredSpeed(0), g.speed, 0.01f * g.speed);
    EXPECT_NEAR(c.VELOCITY_MULTIPLER(), g.speed, 1e-6f);
    Release(0);
  }
  // No input brakes to a standstill.
  EXPECT_LT(MeasuredSpeed(0, 0.2f), 0.05f);
  EXPECT_EQ(c.VELOCITY_MULTIPLER(), 0);
}

TEST_F(PlayerControl, BackwardsNeverStrafesEvenWhileAiming) {
  StartMatch();
  FaceTheMiddle(0);
  PlayerMyController& c = Ctl(0);
  // Face away from the middle so that backing up goes toward it.
  Cam(0).lookAngle += 180;
  In(0).TapButton("Aim");
  Step(0.6);
  ASSERT_TRUE(c.IS_AIMING());
  In(0).SetAxis("Vertical", -1);
  In(0).SetAxis("Horizontal", 0.8f);
  Step(0.6);
  for (int k = 0; k < 5; ++k) {
    Vector3 vel = Body(0).Velocity();
    Vector3 facing = Me(0).Forward();
    Vector3 right = Me(0).Right();
    EXPECT_NEAR(Vector3::Dot(vel, facing), -1.3f, 0.06f) << "moves opposite to its facing at the aiming gait";
    EXPECT_NEAR(Vector3::Dot(vel, right), 0, 0.06f) << "no sideways component";
    Step(0.1);
  }
  // While aiming the weight stays near 1 and the character faces the camera's backward direction.
  EXPECT_GT(c.aimingWeightControl, 0.85f);
  Vector3 camBack = -Cam(0).GetEntity().Forward();
  EXPECT_LT(std::fabs(Mathf::DeltaAngle(Yaw(Me(0).Forward()), Yaw(camBack))), 10.0f);
}

TEST_F(PlayerControl, HoldingCTurnsAtThreeHundredInsteadOfFourHundredDegreesPerSecond) {
  StartMatch();
  FaceTheMiddle(0);
  for (bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "C held" : "C up");
    // Start facing the camera, then ask for a turn to the right.
    Me(0).SetRotation(Quaternion::Euler(0, Cam(0).lookAngle, 0));
    Ctl(0).rotateDirection_current = Me(0).Forward();
    if (slow) In(0).Devices().OnKeyDown(KeyCode::C);
    Step(0.04);
    float before = Yaw(Me(0).Forward());
    In(0).SetAxis("Horizontal", 1);
    Frames(5);
    float turned = Mathf::DeltaAngle(before, Yaw(Me(0).Forward()));
    EXPECT_NEAR(turned, slow ? 30.0f : 40.0f, 0.05f);
    EXPECT_FLOAT_EQ(Ctl(0).ROTATION_SPEED_MULTIPLER(), slow ? 300.0f : 400.0f);
    if (slow) In(0).Devices().OnKeyUp(KeyCode::C);
    Release(0);
    EXPECT_FALSE(Ctl(0).crouching) << "the slow-turn key does not crouch";
  }
}

// On each map the take-off speed comes from that map's own gravity: the Moon's jump is slower and higher.
TEST_F(PlayerControl, JumpTakesOffAtTheRootOfTwiceGravityWhateverTheMass) {
  for (const char* name : {"SkiFi_City", "Moon"}) {
    SCOPED_TRACE(name);
    map = name;
    StartMatch();
    ASSERT_EQ(W(0).ActiveSceneName(), name);
    FaceTheMiddle(0);
    float g = W(0).GetSceneSettings().gravity.y;
    ASSERT_LT(g, 0);
    float takeOff = std::sqrt(-2 * g);
    for (float mass : {70.0f, 140.0f}) {
      SCOPED_TRACE(mass);
      Body(0).mass = mass;
      Step(0.3);
      // The Moon's slow fall takes a while to settle.
      ASSERT_TRUE(
          cluster->StepUntil([&] { return Ctl(0).isGrounded && std::abs(Body(0).Velocity().y) < 0.05f; }, 3));
      float ground = Me(0).Position().y;
      In(0).TapButton("Jump");
      float top = ground, fastest = 0;
      // Up and down again: 4 v / (2|g|) seconds of flight, a little more to land.
      int steps = static_cast<int>(std::ceil(2 * takeOff / -g / 0.02f)) + 20;
      for (int k = 0; k < steps; ++k) {
        Step(0.02);
        top = std::max(top, Me(0).Position().y);
        fastest = std::max(fastest, Body(0).Velocity().y);
      }
      // One extra g pulls down on top of the world's: the peak is v² / (4|g|).
      // The fastest rise seen is the take-off speed less one step of the doubled gravity.
      EXPECT_NEAR(fastest, takeOff + 2 * g * W(0).FixedDeltaTime(), 0.02f);
      EXPECT_NEAR(top - ground, takeOff * takeOff / (-4 * g), 0.07f);
      EXPECT_NEAR(Me(0).Position().y, ground, 0.05f) << "back on the ground";
    }
  }
}

TEST_F(PlayerControl, TheCrouchFlagOnTheStreamResizesTheRemoteCapsule) {
  StartMatch();
  Step(0.3);
  Entity* copy = PlayerOf(1, 0);
  ASSERT_NE(copy, nullptr);
  auto* capsule = copy->GetComponent<CapsuleCollider>();
  auto* remote = copy->GetComponent<PlayerMyController>();
  EXPECT_FLOAT_EQ(capsule->height, 1.8f);
  In(0).TapButton("Sit");
  Step(0.05);
  EXPECT_FLOAT_EQ(Me(0).GetComponent<CapsuleCollider>()->height, 1.1f);
  EXPECT_FLOAT_EQ(Me(0).GetComponent<CapsuleCollider>()->center.y, 0.58f);
  ASSERT_TRUE(cluster->StepUntil([&] { return remote->IS_CROUCHING_Network; }, 1));
  EXPECT_FLOAT_EQ(capsule->height, 1.1f);
  EXPECT_FLOAT_EQ(capsule->center.y, 0.58f);
  EXPECT_FALSE(remote->crouching) << "the copy keeps no toggles of its own";
  EXPECT_EQ(remote->moveDirection_current, Vector3::Zero()) << "and plays no movement";
  In(0).TapButton("Sit");
  ASSERT_TRUE(cluster->StepUntil([&] { return !remote->IS_CROUCHING_Network; }, 1));
  EXPECT_FLOAT_EQ(capsule->height, 1.8f);
  EXPECT_FLOAT_EQ(capsule->center.y, 0.92f);
}

TEST_F(PlayerControl, LookAngleIsClampedPitchesTheCameraAndReachesOthersSmoothed) {
  StartMatch();
  // Mouse down a long way: the look angle stops at +50, and the pivot with it.
  In(0).SetAxis("Mouse Y", -3);
  Step(0.5);
  EXPECT_FLOAT_EQ(Ctl(0).V_LookAngle, 50);
  Entity& pivot = *Cam(0).pivot;
  EXPECT_NEAR(Mathf::DeltaAngle(0, pivot.LocalEulerAngles().x), 50, 0.01f);
  In(0).SetAxis("Mouse Y", 4);
  Step(0.5);
  EXPECT_FLOAT_EQ(Ctl(0).V_LookAngle, -50);
  EXPECT_NEAR(Mathf::DeltaAngle(0, pivot.LocalEulerAngles().x), -50, 0.01f);
  In(0).SetAxis("Mouse Y", 0);
  In(0).TapButton("Aim");
  Step(1);

  // Others follow the streamed values, smoothed at 9 per second.
  V_LookSync* seen = PlayerOf(1, 0)->GetComponent<V_LookSync>();
  EXPECT_FLOAT_EQ(seen->v_look_angel_network, -50);
  EXPECT_FLOAT_EQ(seen->aimingWeightControl_network, 1);
  EXPECT_NEAR(seen->v_look_angel_lerp, -50, 0.5f);
  EXPECT_NEAR(seen->aimingWeightControl_lerp, 1, 0.01f);
  In(0).SetAxis("Mouse Y", -2);  // 10 degrees a frame, from -50 to +50
  Frames(10);
  In(0).SetAxis("Mouse Y", 0);
  ASSERT_TRUE(cluster->StepUntil([&] { return seen->v_look_angel_network == 50; }, 1));
  float first = seen->v_look_angel_lerp;
  EXPECT_LT(first, 50) << "the copy eases toward the new angle";
  Step(0.02);
  EXPECT_GT(seen->v_look_angel_lerp, first);
  Step(1);
  EXPECT_NEAR(seen->v_look_angel_lerp, 50, 0.2f);
  // The angle goes out in hundredths of a degree, rounded to the nearest.
  Ctl(0).V_LookAngle = 12.3456f;
  ASSERT_TRUE(cluster->StepUntil([&] { return seen->v_look_angel_network != 50; }, 1));
  EXPECT_FLOAT_EQ(seen->v_look_angel_network, 12.35f);
  // The owner's own smoothed copy never moves.
  EXPECT_EQ(Me(0).GetComponent<V_LookSync>()->v_look_angel_lerp, 0);
}

TEST_F(PlayerControl, AimingPullsTheCameraInAlongItsPivot) {
  StartMatch();
  Step(0.5);
  auto& orbit = *Cam(0).cam->GetComponent<CameraOrbitMy>();
  Entity& camera = *Cam(0).cam;
  EXPECT_FLOAT_EQ(orbit.cameraPositionOffset_current, orbit.camera_PositionOffset_normal);
  EXPECT_NEAR(camera.LocalPosition().z, -orbit.camera_PositionOffset_normal, 1e-5f);
  In(0).TapButton("Aim");
  Step(0.04);
  // 15 units per second: two frames of 0.02 s move it 0.6 in (less the frame that read the toggle).
  float moved = orbit.camera_PositionOffset_normal - orbit.cameraPositionOffset_current;
  EXPECT_GT(moved, 0.29f);
  EXPECT_LT(moved, 0.61f);
  Step(0.3);
  EXPECT_FLOAT_EQ(orbit.cameraPositionOffset_current, orbit.camera_PositionOffset_aiming);
  EXPECT_NEAR(camera.LocalPosition().z, -orbit.camera_PositionOffset_aiming, 1e-5f);
  EXPECT_LT(orbit.camera_PositionOffset_aiming, orbit.camera_PositionOffset_normal);
  In(0).TapButton("Aim");
  Step(0.3);
  EXPECT_FLOAT_EQ(orbit.cameraPositionOffset_current, orbit.camera_PositionOffset_normal);
}

TEST_F(PlayerControl, CrouchingLowersTheCameraPivot) {
  StartMatch();
  Step(0.5);
  Entity& pivot = *Cam(0).pivot;
  EXPECT_NEAR(pivot.LocalPosition().y, FreeLookCam::PIVOT_HEIGHT, 0.01f);
  In(0).TapButton("Sit");
  Step(0.12);
  float mid = pivot.LocalPosition().y;
  EXPECT_LT(mid, 1.55f);
  EXPECT_GT(mid, 1.1f);
  Step(0.6);
  EXPECT_NEAR(pivot.LocalPosition().y, FreeLookCam::PIVOT_HEIGHT_CROUCHING, 0.01f);
  In(0).TapButton("Sit");
  Step(0.7);
  EXPECT_NEAR(pivot.LocalPosition().y, FreeLookCam::PIVOT_HEIGHT, 0.01f);
}

TEST_F(PlayerControl, OthersSeeTheAimPitchOnTheUpperBody) {
  StartMatch();
  In(0).TapButton("Aim");
  In(0).SetAxis("Mouse Y", -1);  // 5 degrees a frame, down
  Frames(8);                     // 40 degrees
  In(0).SetAxis("Mouse Y", 0);
  Step(1.5);
  ASSERT_FLOAT_EQ(Ctl(0).V_LookAngle, 40);
  for (int viewer : {0, 1}) {
    SCOPED_TRACE(viewer == 0 ? "owner" : "other client");
    Entity* body = viewer == 0 ? &Me(0) : PlayerOf(1, 0);
    Entity* head = body->FindChild("Model/Torso/Head");
    ASSERT_NE(head, nullptr);
    // The head ends pitched down by the look angle against the body; the animated pose adds little.
    float pitch = Vector3::SignedAngle(body->Forward(), head->Forward(), body->Right());
    EXPECT_NEAR(pitch, 40, 6);
  }
}

TEST_F(PlayerControl, AFingerOnTheHudStickRunsThePlayer) {
  StartMatch();
  In(0).Devices().SetScreenSize(1280, 720);
  FaceTheMiddle(0);
  Entity* stick = FindObject::Find(W(0).FindWithTag("PlayerCanvas"), "JoyStick");
  ASSERT_NE(stick, nullptr);
  Vector3 base = stick->Position();
  // The window reports y down from the top.
  In(0).Devices().OnFingerDown(5, base.x, 720 - base.y);
  Frames(1);
  In(0).Devices().OnFingerMove(5, base.x, 720 - (base.y + 40));
  Frames(2);
  EXPECT_FLOAT_EQ(Ctl(0).v, 1);
  EXPECT_FLOAT_EQ(Ctl(0).h, 0);
  Step(0.6);
  EXPECT_NEAR(MeasuredSpeed(0), 4.4f, 0.02f);
  In(0).Devices().OnFingerUp(5, base.x, 720 - (base.y + 40));
  Frames(2);
  EXPECT_EQ(Ctl(0).v, 0);
}

TEST_F(PlayerControl, TheThrowStateOnLayerFiveOutlastsTheGrenadeSequence) {
  StartMatch();
  Animator& anim = *Me(0).GetComponent<Animator>();
  ASSERT_EQ(anim.CurrentStateName(5), "Empty");
  anim.SetBool("throw", true);
  // The grenade goes at 1.1 s and the count is settled 0.9 s later, while the state still holds.
  Step(2.05);
  EXPECT_EQ(anim.CurrentStateName(5), "Throw");
  anim.SetBool("throw", false);
  Frames(2);
  EXPECT_EQ(anim.CurrentStateName(5), "Empty");
}

TEST_F(PlayerControl, ALookPadDragPitchesAsFarAsTheSameMouseMove) {
  StartMatch();
  In(0).Devices().SetScreenSize(1280, 720);
  Frames(2);
  // The mouse first: once a finger has touched the screen the touch HUD is on and the mouse no longer looks.
  float before = Ctl(0).V_LookAngle;
  for (int k = 1; k <= 3; ++k) {
    In(0).Devices().OnMouseMotion(640, 360 - 4.0f * k, 0, -4);
    Frames(1);
  }
  float byMouse = Ctl(0).V_LookAngle - before;
  Frames(5);
  // 12 pixels up on the right half of the screen (the window reports y down).
  In(0).Devices().OnFingerDown(3, 900, 400);
  Frames(1);
  before = Ctl(0).V_LookAngle;
  // Three steps of 4 pixels, one a frame, as a finger moving steadily reports them.
  for (int k = 1; k <= 3; ++k) {
    In(0).Devices().OnFingerMove(3, 900, 400 - 4.0f * k);
    Frames(1);
  }
  float byFinger = Ctl(0).V_LookAngle - before;
  In(0).Devices().OnFingerUp(3, 900, 388);
  EXPECT_LT(byMouse, 0) << "moving up looks up";
  EXPECT_NEAR(byFinger, byMouse, 1e-4f);
}

TEST_F(PlayerControl, AimingRaisesTheRightArmAlongTheLookAndCrouchingLowersTheBody) {
  StartMatch();
  Step(0.5);
  Entity* arm = Me(0).FindChild("Model/RightArm");
  Entity* model = Me(0).FindChild("Model");
  ASSERT_TRUE(arm && model);
  auto armAlongFacing = [&] { return Vector3::Dot(-arm->Up(), Me(0).Forward()); };
  EXPECT_LT(armAlongFacing(), 0.3f) << "the arm hangs at rest";
  In(0).TapButton("Aim");
  Step(0.5);
  EXPECT_GT(armAlongFacing(), 0.9f) << "the arm points where the character faces";
  // Looking down 30 degrees takes the arm down with it, here and on the others' copy.
  In(0).SetAxis("Mouse Y", -1);
  Frames(6);
  In(0).SetAxis("Mouse Y", 0);
  Step(1);
  for (Entity* body : {&Me(0), PlayerOf(1, 0)}) {
    Entity* a = body->FindChild("Model/RightArm");
    float down = Vector3::SignedAngle(body->Forward(), -a->Up(), body->Right());
    EXPECT_NEAR(down, 30 + (90 + PoseTuning{}.aimArmDegrees), 2);
  }
  float standing = model->Position().y - Me(0).Position().y;
  In(0).TapButton("Sit");
  Step(0.5);
  EXPECT_LT(model->Position().y - Me(0).Position().y, standing - 0.2f);
}

TEST_F(PlayerControl, TheKeyboardAndMouseDriveEveryControl) {
  StartMatch();
  FaceTheMiddle(0);
  InputDevices& dev = In(0).Devices();
  PlayerMyController& c = Ctl(0);
  dev.OnKeyDown(KeyCode::W);
  Step(0.5);
  EXPECT_FLOAT_EQ(c.v, 1);
  EXPECT_NEAR(MeasuredSpeed(0, 0.2f), 4.4f, 0.05f) << "W runs";
  dev.OnKeyDown(KeyCode::LeftShift);
  Frames(1);
  dev.OnKeyUp(KeyCode::LeftShift);
  EXPECT_FALSE(c.run) << "Left Shift toggles walking";
  dev.OnKeyDown(KeyCode::LeftControl);
  Frames(1);
  dev.OnKeyUp(KeyCode::LeftControl);
  EXPECT_TRUE(c.crouching) << "Left Ctrl toggles crouching";
  dev.OnMouseButton(1, true, 640, 360);
  Frames(1);
  dev.OnMouseButton(1, false, 640, 360);
  EXPECT_TRUE(c.aiming) << "the right mouse button toggles aiming";
  dev.OnKeyUp(KeyCode::W);
  dev.OnKeyDown(KeyCode::D);
  Step(0.5);  // the keys ease in and out over a third of a second
  EXPECT_FLOAT_EQ(c.h, 1);
  EXPECT_EQ(c.v, 0);
  dev.OnKeyUp(KeyCode::D);
  dev.OnKeyDown(KeyCode::Z);
  Frames(1);
  dev.OnKeyUp(KeyCode::Z);
  EXPECT_FALSE(c.crouching) << "Z toggles crouching too";
  float yaw = Cam(0).lookAngle;
  dev.OnMouseMotion(700, 360, 60, 0);
  Step(0.3);
  EXPECT_GT(Cam(0).lookAngle, yaw + 5) << "the mouse turns the camera";
  Step(0.3);
  float ground = Me(0).Position().y;
  dev.OnKeyDown(KeyCode::Space);
  Frames(1);
  dev.OnKeyUp(KeyCode::Space);
  Frames(10);
  EXPECT_GT(Me(0).Position().y, ground + 0.2f) << "Space jumps";
}

}  // namespace fray::test
