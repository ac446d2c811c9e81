#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "platform/core/content_error.h"
#include "platform/core/world.h"
#include "platform/input/input.h"

using namespace fray;

namespace {

// Each test gets a fresh World, so held keys, registered handles and log lines do not leak between
// tests. The world must stay declared before the input reference, because members are initialized
// in declaration order. The aliases further down only give the tests their suite names.
struct InputFixture : ::testing::Test {
  World world;
  Input& input = world.System<Input>();
  // The fixed 0.1 s matters to the ramp tests: an axis that moves 3 per second changes by 0.3 in
  // each step.
  void Step() { world.Frame(0.1f); }
};

}  // namespace

using Mapping = InputFixture;

TEST_F(Mapping, ContentMapsEveryNameTheGameReads) {
  for (const char* axis : {"Horizontal", "Vertical", "Mouse X", "Mouse Y"})
    EXPECT_TRUE(input.HasAxis(axis)) << axis;
  for (const char* button : {"Fire", "Fire1", "Reload", "Aim", "Sit", "Jump", "Run", "NextWeapon", "Remove",
                             "Score", "Music", "Pause"})
    EXPECT_TRUE(input.HasButton(button)) << button;
  // This looks for the prefix with a colon. The message for an unknown name reads "Input axis" or
  // "Input button" and would not match, so the lookups above cannot trip it.
  EXPECT_FALSE(world.GetLog().Contains("Input:")) << "the content mapping loads without errors";
}

TEST_F(Mapping, BrokenMappingNamesFileAndEntry) {
  struct Case {
    const char* json;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"buttons": {"Fire": ["Mouse9"]}})", "input.json: buttons.Fire[0]: unknown key \"Mouse9\""},
      {R"({"axes": {"Horizontal": {"positive": ["D"], "mouse": "x"}}})",
       "axes.Horizontal: an axis entry reads either"},
      {R"({"axes": {"Mouse X": {"mouse": "z"}}})", "axes.Mouse X.mouse"},
      {R"({"axes": {"Vertical": {"sensitivity": "fast", "positive": "W"}}})",
       "axes.Vertical.sensitivity: expected a number"},
      {R"({"keys": {}})", "keys: unknown entry"},
      {R"({"axes": {"Horizontal": {"pad": "LeftZ"}}})", "axes.Horizontal.pad: expected a pad axis"},
      {R"({"axes": {"Horizontal": {"pad": "LeftX", "positive": "D"}}})", "axes.Horizontal: an axis entry reads"},
      {R"({"axes": {"Horizontal": {"pad": "LeftX", "mouse": "x"}}})", "axes.Horizontal: an axis entry reads"},
      {R"({"axes": {"Horizontal": {"pad": "LeftX", "deadZone": 1}}})", "axes.Horizontal.deadZone"},
      {R"([1, 2])", "top level"},
  };
  for (const Case& c : cases) {
    try {
      input.Mapping().LoadMapping(nlohmann::json::parse(c.json), "input.json");
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const ContentError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
  // A failed load keeps the mapping that was there.
  EXPECT_TRUE(input.HasButton("Fire"));
}

TEST_F(Mapping, KeyNamesRoundTrip) {
  // This relies on the key codes running from 0 without gaps, with Count after the last real key.
  // Two keys that shared a name would fail here, since a name can lead back to only one of them.
  for (int i = 0; i < static_cast<int>(KeyCode::Count); ++i) {
    auto k = static_cast<KeyCode>(i);
    // The lookup yields an optional, and an empty one compares unequal to any key, so a key whose
    // name is not recognized fails as well.
    EXPECT_EQ(KeyFromName(KeyName(k)), k) << KeyName(k);
  }
  EXPECT_FALSE(KeyFromName("Hyper").has_value());
}

using ButtonEdges = InputFixture;

namespace {

// A mapping of pad sources only, on a world's devices.
struct PadFixture : InputFixture {
  void SetUp() override {
    input.Mapping().LoadMapping(nlohmann::json::parse(R"({
      "axes": {"Move": [{"positive": ["D"], "negative": ["A"], "sensitivity": 0},
                        {"pad": "LeftX", "deadZone": 0.2}],
               "Turn": {"pad": "RightX", "sensitivity": 50, "perSecond": true},
               "Throttle": {"pad": "RightTrigger", "deadZone": 0}},
      "buttons": {"Fire": ["Mouse0", "PadRightTrigger"], "Jump": ["Space", "PadA"],
                  "Forward": ["PadLeftStickUp"]}})"),
                                "input.json");
    input.Devices().OnPadAdded(1, "Pad One");
  }
  void Axis(PadAxis a, float v, int pad = 1) { input.Devices().OnPadAxis(pad, a, v); }
  void Frame(float dt = 0.02f) { world.Frame(dt); }
};

}  // namespace

using Pads = PadFixture;

TEST_F(Pads, AStickReadsZeroInItsDeadZoneAndSpreadsTheRestOverTheWholeRange) {
  struct Case {
    float stick, expected;
  };
  for (Case c : {Case{0.1f, 0}, Case{0.2f, 0}, Case{0.6f, 0.5f}, Case{1, 1}, Case{-0.6f, -0.5f}, Case{-1, -1}}) {
    Axis(PadAxis::LeftX, c.stick);
    Frame();
    EXPECT_NEAR(input.GetAxis("Move"), c.expected, 1e-5f) << c.stick;
    EXPECT_NEAR(input.GetAxisRaw("Move"), c.expected, 1e-5f) << c.stick;
  }
  Axis(PadAxis::LeftX, 0.3f);
  input.Devices().OnKeyDown(KeyCode::A);
  Frame();
  EXPECT_EQ(input.GetAxisRaw("Move"), -1) << "of two sources the one pushed further wins";
}

TEST_F(Pads, ALookStickTurnsByTheSecondNotByTheFrame) {
  Axis(PadAxis::RightX, 1);
  Frame(0.02f);
  float shortFrame = input.GetAxis("Turn");
  Frame(0.04f);
  float longFrame = input.GetAxis("Turn");
  EXPECT_NEAR(shortFrame, 50 * 0.02f, 1e-4f);
  EXPECT_NEAR(longFrame, 2 * shortFrame, 1e-4f);
}

TEST_F(Pads, TriggersAndStickDirectionsPressFromHalfWayAndLetGoBelowAThird) {
  struct Step {
    float value;
    bool held;
  };
  // Up past half way, held above a third on the way back, released under it.
  for (Step s : {Step{0.3f, false}, Step{0.55f, true}, Step{0.4f, true}, Step{0.3f, false}, Step{0.45f, false}}) {
    Axis(PadAxis::RightTrigger, s.value);
    Axis(PadAxis::LeftY, s.value);
    Frame();
    EXPECT_EQ(input.GetButton("Fire"), s.held) << s.value;
    EXPECT_EQ(input.GetButton("Forward"), s.held) << s.value;
  }
  EXPECT_NEAR(input.GetAxis("Throttle"), 0.45f, 1e-5f) << "the trigger is an axis too";
  Axis(PadAxis::LeftY, -1);
  Frame();
  EXPECT_FALSE(input.GetButton("Forward")) << "pulled back is not forward";
}

TEST_F(Pads, TwoPadsHoldTogetherAndARemovedPadLetsGoOfWhatItHeld) {
  input.Devices().OnPadAdded(2, "Pad Two");
  input.Devices().OnPadButton(1, KeyCode::PadA, true);
  input.Devices().OnPadButton(2, KeyCode::PadA, true);
  Axis(PadAxis::LeftX, 1, 1);
  Axis(PadAxis::LeftX, -0.5f, 2);
  Frame();
  EXPECT_TRUE(input.GetButtonDown("Jump"));
  EXPECT_NEAR(input.GetAxisRaw("Move"), 1, 1e-5f) << "the stick pushed furthest";
  input.Devices().OnPadRemoved(1);
  Frame();
  EXPECT_TRUE(input.GetButton("Jump")) << "the other pad still holds it";
  EXPECT_NEAR(input.GetAxisRaw("Move"), -0.375f, 1e-5f);
  input.Devices().OnPadRemoved(2);
  Frame();
  EXPECT_TRUE(input.GetButtonUp("Jump"));
  EXPECT_EQ(input.GetAxisRaw("Move"), 0);
  // Events of a pad no one plugged in are strays.
  input.Devices().OnPadButton(7, KeyCode::PadA, true);
  Frame();
  EXPECT_FALSE(input.GetButton("Jump"));
  EXPECT_EQ(world.GetLog().Count("Input: Gamepad connected: Pad Two"), 1);
  EXPECT_EQ(world.GetLog().Count("Input: Gamepad disconnected: Pad One"), 1);
}

// The content's own bindings: walking, looking, fighting and every vehicle's controls have a pad default.
TEST_F(Mapping, TheContentGivesThePadEveryActionOnFootAndInEachVehicle) {
  input.Devices().OnPadAdded(1, "Test Pad");
  struct Stick {
    const char* axis;
    PadAxis pad;
  };
  for (Stick c : {Stick{"Horizontal", PadAxis::LeftX}, Stick{"Vertical", PadAxis::LeftY},
                  Stick{"Mouse X", PadAxis::RightX}, Stick{"Mouse Y", PadAxis::RightY},
                  Stick{"PlaneRoll", PadAxis::LeftX}, Stick{"PlanePitch", PadAxis::LeftY},
                  Stick{"PlaneThrottle", PadAxis::RightY}}) {
    input.Devices().OnPadAxis(1, c.pad, 1);
    Step();
    EXPECT_GT(input.GetAxis(c.axis), 0) << c.axis;
    input.Devices().OnPadAxis(1, c.pad, 0);
    Step();
  }
  struct Press {
    const char* button;
    KeyCode key;
  };
  for (Press c : {Press{"Fire", KeyCode::PadRightTrigger}, Press{"Aim", KeyCode::PadLeftTrigger},
                  Press{"Jump", KeyCode::PadA}, Press{"Sit", KeyCode::PadB}, Press{"Reload", KeyCode::PadX},
                  Press{"NextWeapon", KeyCode::PadRightShoulder}, Press{"Weapon1", KeyCode::PadDpadUp},
                  Press{"Weapon4", KeyCode::PadDpadLeft}, Press{"Vehicle", KeyCode::PadY},
                  Press{"HeliUp", KeyCode::PadA}, Press{"HeliDown", KeyCode::PadB},
                  Press{"HeliForward", KeyCode::PadLeftStickUp}, Press{"HeliLeft", KeyCode::PadLeftStickLeft},
                  Press{"Fire1", KeyCode::PadLeftShoulder}, Press{"Pause", KeyCode::PadStart}}) {
    const auto& keys = input.KeyMap()["buttons"][c.button];
    EXPECT_NE(std::find(keys.begin(), keys.end(), std::string(KeyName(c.key))), keys.end()) << c.button;
  }
}

TEST_F(Pads, LosingFocusLetsGoOfThePads) {
  input.Devices().OnPadButton(1, KeyCode::PadA, true);
  Axis(PadAxis::RightTrigger, 1);
  Frame();
  ASSERT_TRUE(input.GetButton("Jump"));
  input.Devices().OnFocusLost();
  Frame();
  EXPECT_FALSE(input.GetButton("Jump"));
  EXPECT_FALSE(input.GetButton("Fire"));
  EXPECT_EQ(input.Devices().PadCount(), 1) << "still plugged in";
}

// Follows one press through its frames: down and held in the first, only held in the second, up
// and no longer held in the frame that samples the release, and nothing after that.
TEST_F(ButtonEdges, DownHeldUpAcrossFrames) {
  input.Devices().OnKeyDown(KeyCode::Space);
  Step();
  EXPECT_TRUE(input.GetButtonDown("Jump"));
  EXPECT_TRUE(input.GetButton("Jump"));
  EXPECT_TRUE(input.GetKeyDown(KeyCode::Space));
  Step();
  EXPECT_FALSE(input.GetButtonDown("Jump"));
  EXPECT_TRUE(input.GetButton("Jump"));
  input.Devices().OnKeyDown(KeyCode::Space, /*repeat=*/true);  // auto-repeat is no new press
  Step();
  EXPECT_FALSE(input.GetButtonDown("Jump"));
  input.Devices().OnKeyUp(KeyCode::Space);
  Step();
  EXPECT_TRUE(input.GetButtonUp("Jump"));
  EXPECT_FALSE(input.GetButton("Jump"));
  EXPECT_TRUE(input.GetKeyUp(KeyCode::Space));
  Step();
  EXPECT_FALSE(input.GetButtonUp("Jump"));
}

// Press and release both arrive before the frame samples them. The press is reported first and the
// release is put off to the next frame; otherwise a fast click would be lost to code that polls
// once per frame.
TEST_F(ButtonEdges, TapInsideOneFrameStillCountsOnce) {
  input.Devices().OnMouseButton(0, true, 10, 10);
  input.Devices().OnMouseButton(0, false, 10, 10);
  Step();
  EXPECT_TRUE(input.GetButtonDown("Fire"));
  EXPECT_TRUE(input.Devices().GetMouseButtonDown(0));
  Step();
  // No new event came in for this step: the up edge is the release carried over from the frame
  // before.
  EXPECT_TRUE(input.GetButtonUp("Fire"));
  EXPECT_FALSE(input.GetButton("Fire"));
}

// Scripted buttons go through the same frame edges as real ones. SetButton keeps its state until
// it is set again, while TapButton needs no matching release: down shows in the next frame and up
// in the one after.
TEST_F(ButtonEdges, ScriptedButtonsAndTaps) {
  input.SetButton("Fire", true);
  Step();
  EXPECT_TRUE(input.GetButtonDown("Fire"));
  Step();
  EXPECT_TRUE(input.GetButton("Fire"));
  EXPECT_FALSE(input.GetButtonDown("Fire"));
  input.SetButton("Fire", false);
  Step();
  EXPECT_TRUE(input.GetButtonUp("Fire"));
  input.TapButton("Score");
  Step();
  EXPECT_TRUE(input.GetButtonDown("Score"));
  Step();
  EXPECT_TRUE(input.GetButtonUp("Score"));
}

// Game code needs to ask for Escape only, and the Back key is covered too.
TEST_F(ButtonEdges, BackKeyReportsAsEscape) {
  input.Devices().OnKeyDown(KeyCode::Back);
  Step();
  EXPECT_TRUE(input.GetKeyDown(KeyCode::Escape));
}

// While a text field wants input, a key press reaches TypedText and KeyPresses but neither GetKey
// nor the buttons mapped to it.
TEST_F(ButtonEdges, TypingIntoAFieldDoesNotPressGameButtons) {
  input.Devices().SetTextInputWanted(true);
  input.Devices().OnKeyDown(KeyCode::R);
  input.Devices().OnTextInput("r");
  Step();
  EXPECT_FALSE(input.GetButton("Reload"));
  EXPECT_EQ(input.Devices().TypedText(), "r");
  // This must be an ASSERT, because the next line reads element 0, which an empty list does not
  // have.
  ASSERT_EQ(input.Devices().KeyPresses().size(), 1u);
  EXPECT_EQ(input.Devices().KeyPresses()[0], KeyCode::R);
  EXPECT_FALSE(input.GetKey(KeyCode::R));
  input.Devices().SetTextInputWanted(false);  // editing ended with the key still down
  // Escape goes down after editing ended and counts at once, so the hold-back applies to the key
  // still held from typing and not to the whole keyboard.
  input.Devices().OnKeyDown(KeyCode::Escape);
  Step();
  EXPECT_FALSE(input.GetButton("Reload")) << "no action until the key is released";
  EXPECT_TRUE(input.GetKeyDown(KeyCode::Escape));
  // The release lifts the hold on R, and the new press counts even though both arrive within the
  // same frame.
  input.Devices().OnKeyUp(KeyCode::R);
  input.Devices().OnKeyDown(KeyCode::R);
  Step();
  EXPECT_TRUE(input.GetButtonDown("Reload"));
}

// Unknown names read as 0 or false instead of failing. The axis is asked for twice but logged
// once, so code that polls every frame does not flood the log.
TEST_F(ButtonEdges, UnknownNamesLogOnceAndReadNothing) {
  EXPECT_EQ(input.GetAxis("Throttle"), 0);
  EXPECT_EQ(input.GetAxis("Throttle"), 0);
  EXPECT_FALSE(input.GetButtonDown("Teleport"));
  EXPECT_EQ(world.GetLog().Count("Input axis \"Throttle\" is not set up"), 1);
  EXPECT_EQ(world.GetLog().Count("Input button \"Teleport\" is not set up"), 1);
}

using Axes = InputFixture;

TEST_F(Axes, KeysRampWithSensitivityAndSnapOnReversal) {
  input.Devices().OnKeyDown(KeyCode::D);
  Step();  // 0.1 s at 3 per second
  EXPECT_NEAR(input.GetAxis("Horizontal"), 0.3f, 1e-5f);
  EXPECT_EQ(input.GetAxisRaw("Horizontal"), 1);
  Step();
  EXPECT_NEAR(input.GetAxis("Horizontal"), 0.6f, 1e-5f);
  input.Devices().OnKeyUp(KeyCode::D);
  input.Devices().OnKeyDown(KeyCode::A);
  Step();  // snap: from 0, not from 0.6
  EXPECT_NEAR(input.GetAxis("Horizontal"), -0.3f, 1e-5f);
  // Letting go brings -0.3 back to 0 within one step of 0.1 s, and the value stops there instead
  // of swinging to the other side.
  input.Devices().OnKeyUp(KeyCode::A);
  Step();  // gravity back toward 0
  EXPECT_NEAR(input.GetAxis("Horizontal"), 0.0f, 1e-5f);
  EXPECT_EQ(input.GetAxisRaw("Horizontal"), 0);
}

// Motion events within a frame add up: 20 + 10 to the right reads as 3.0, and 10 upward as 1.0.
// The next frame starts from zero again, unlike a key axis, which keeps its value between frames.
TEST_F(Axes, MouseMovementIsUpPositiveAndPerFrame) {
  input.Devices().OnMouseMotion(100, 100, 20, -10);  // right and up (the window reports y down)
  input.Devices().OnMouseMotion(120, 90, 10, 0);
  Step();
  EXPECT_NEAR(input.GetAxis("Mouse X"), 3.0f, 1e-5f);
  EXPECT_NEAR(input.GetAxis("Mouse Y"), 1.0f, 1e-5f);
  Step();
  EXPECT_EQ(input.GetAxis("Mouse X"), 0);
  input.Devices().OnMouseWheel(2);
  Step();
  EXPECT_NEAR(input.GetAxis("Mouse ScrollWheel"), 0.2f, 1e-5f);
  // The device reports the plain wheel count, while the axis above reads the same 2 as 0.2.
  EXPECT_EQ(input.Devices().MouseScrollDelta(), 2);
}

// An axis name has one virtual handle at a time. Registering the name again detaches the earlier
// handle, which can still be called but has no effect. Updates are visible without a Step().
TEST_F(Axes, TouchAxisRegisterReplaceUnregister) {
  auto first = input.RegisterVirtualAxis("Horizontal");
  first->Update(0.5f);
  EXPECT_EQ(input.GetAxis("Horizontal"), 0.5f);
  auto second = input.RegisterVirtualAxis("Horizontal");
  EXPECT_FALSE(first->Registered());
  EXPECT_TRUE(second->Registered());
  first->Update(-1);  // a replaced handle no longer feeds the axis
  second->Update(0.25f);
  EXPECT_EQ(input.GetAxis("Horizontal"), 0.25f);
  // The stale handle now writes after the live one, which shows that it is really cut off and was
  // not merely overwritten.
  first->Update(-1);
  EXPECT_EQ(input.GetAxis("Horizontal"), 0.25f);
  input.UnregisterVirtualAxis("Horizontal");
  EXPECT_FALSE(input.Mapping().VirtualAxisExists("Horizontal"));
  second->Update(0.9f);
  // The name is still known from the content mapping, so the axis reads 0. The 0.25 written
  // earlier is cleared along with the handle.
  EXPECT_EQ(input.GetAxis("Horizontal"), 0);
  // A touch-only name exists while registered and is unknown again afterwards.
  auto pad = input.RegisterVirtualAxis("Look X");
  // Virtual values are not limited to the range -1 to 1.
  pad->Update(4);
  EXPECT_EQ(input.GetAxis("Look X"), 4);
  input.UnregisterVirtualAxis("Look X");
  EXPECT_FALSE(input.HasAxis("Look X"));
}

// Keys, touch controls and scripts share one value per axis, and the last write stands. A held key
// writes in each frame and its release writes 0 once; after that the keyboard stays silent until
// it is used again.
TEST_F(Axes, LatestWriterOfTheFrameWins) {
  auto stick = input.RegisterVirtualAxis("Horizontal");
  input.Devices().OnKeyDown(KeyCode::D);
  Step();
  EXPECT_EQ(input.GetAxisRaw("Horizontal"), 1);
  stick->Update(-0.5f);  // a touch control writes after sampling
  EXPECT_EQ(input.GetAxisRaw("Horizontal"), -0.5f);
  Step();  // the held key writes again
  EXPECT_EQ(input.GetAxisRaw("Horizontal"), 1);
  input.Devices().OnKeyUp(KeyCode::D);
  Step();
  EXPECT_EQ(input.GetAxisRaw("Horizontal"), 0);
  stick->Update(0.7f);
  Step();  // an idle keyboard does not overwrite a stick held still
  Step();
  EXPECT_EQ(input.GetAxisRaw("Horizontal"), 0.7f);
  stick->Update(0.7f);
  input.SetAxis("Horizontal", -0.2f);  // a script writes last
  EXPECT_EQ(input.GetAxis("Horizontal"), -0.2f);
}

// A touch button follows the same rule as the mouse: a press and release within one frame still
// give a down frame and then an up frame. After unregistering, the old handle no longer presses
// anything.
TEST_F(Axes, TouchButtonPressInsideOneFrame) {
  auto jump = input.RegisterVirtualButton("Jump");
  jump->Pressed();
  jump->Released();
  Step();
  EXPECT_TRUE(input.GetButtonDown("Jump"));
  Step();
  EXPECT_TRUE(input.GetButtonUp("Jump"));
  input.UnregisterVirtualButton("Jump");
  jump->Pressed();
  Step();
  EXPECT_FALSE(input.GetButton("Jump"));
  auto brake = input.RegisterVirtualButton("Brake");  // a touch-only name
  EXPECT_TRUE(input.HasButton("Brake"));
  input.UnregisterVirtualButton("Brake");
  EXPECT_FALSE(input.HasButton("Brake"));
}

using Pointers = InputFixture;

// Platform finger ids are mapped to small indexes in order of arrival, and y is flipped against
// the screen height: 600 - 500 = 100. The screen size therefore has to be set before the events
// come in.
TEST_F(Pointers, FingersGetSmallIndexesAndScreenPointsAreYUp) {
  input.Devices().SetScreenSize(800, 600);
  input.Devices().OnFingerDown(1001, 10, 500);
  input.Devices().OnFingerDown(2002, 700, 100);
  Step();
  const auto& ev = input.Pointers().Events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].pointerId, 0);
  EXPECT_EQ(ev[1].pointerId, 1);
  EXPECT_EQ(ev[0].position, Point2(10, 100));
  EXPECT_TRUE(ev[0].touch);
  EXPECT_EQ(input.Devices().TouchCount(), 2);
  input.Devices().OnFingerMove(1001, 14, 490);
  input.Devices().OnFingerMove(1001, 20, 480);  // merged into one move with the summed movement
  // The up event stays separate from the merged move and follows it, so a receiver sees the final
  // movement before the release.
  input.Devices().OnFingerUp(1001, 20, 480);
  Step();
  ASSERT_EQ(input.Pointers().Events().size(), 2u);
  EXPECT_EQ(input.Pointers().Events()[0].phase, PointerPhase::Move);
  // The two moves add (4, 10) and (6, 10), with y already flipped to point up.
  EXPECT_EQ(input.Pointers().Events()[0].delta, Point2(10, 20));
  EXPECT_EQ(input.Pointers().Events()[1].phase, PointerPhase::Up);
  input.Devices().OnFingerDown(3003, 50, 50);  // the freed index is reused
  input.Devices().OnFingerMove(4004, 1, 1);    // a move without a down is dropped
  Step();
  ASSERT_EQ(input.Pointers().Events().size(), 1u);
  EXPECT_EQ(input.Pointers().Events()[0].pointerId, 0);
  // Finger 3003 took index 0 and acts as the primary pointer, although finger 2002 at index 1 has
  // been down longer.
  EXPECT_TRUE(input.Devices().PrimaryPointerHeld());
  input.Devices().OnFingerMove(3003, 58, 40);
  input.Devices().OnMouseMotion(0, 0, 100, 100);  // the first finger wins over the mouse
  Step();
  EXPECT_EQ(input.Devices().PrimaryPointerDelta(), Point2(8, 10));
}

// Capture needs three things at once: the game wants it, Escape has not released it, and touch
// mode is not On. Escape leaves the wish in place, which is why a later click can take the mouse
// back.
TEST_F(Pointers, CaptureFollowsPlayEscapeAndClicks) {
  EXPECT_FALSE(input.MouseCaptured());
  input.SetMouseCaptureWanted(true);
  EXPECT_TRUE(input.MouseCaptured());
  input.Devices().OnMouseButton(0, true, 5, 5);  // captured: clicks are shots, not pointers
  Step();
  EXPECT_TRUE(input.Pointers().Events().empty());
  // The button has to come up here so that the click further down counts as a new press.
  input.Devices().OnMouseButton(0, false, 5, 5);
  input.Devices().OnKeyDown(KeyCode::Escape);
  Step();
  EXPECT_FALSE(input.MouseCaptured());
  input.Devices().OnKeyUp(KeyCode::Escape);
  input.Devices().OnMouseButton(0, true, 5, 5);  // a click into the game takes it back
  Step();
  EXPECT_TRUE(input.MouseCaptured());
  input.SetMouseCaptureWanted(false);
  EXPECT_FALSE(input.MouseCaptured());
  input.SetMouseCaptureWanted(true);
  input.SetTouchMode(TouchMode::On);
  EXPECT_FALSE(input.MouseCaptured()) << "touch play never captures";
}

// A match dropped by a lost connection went to the main menu with the mouse still captured, so Retry
// could not be clicked until Escape.
TEST_F(Pointers, LeavingTheMatchFreesTheMouse) {
  input.Devices().SetMouseLook(true);
  input.SetMouseCaptureWanted(true);
  EXPECT_TRUE(input.MouseCaptured());
  input.Devices().SetMouseLook(false);
  EXPECT_FALSE(input.MouseCaptured());
  input.Devices().OnMouseButton(0, true, 5, 5);
  Step();
  ASSERT_EQ(input.Pointers().Events().size(), 1u) << "the menu's click is a pointer press";
  EXPECT_FALSE(input.MouseCaptured());
  input.Devices().OnMouseButton(0, false, 5, 5);
  input.Devices().SetMouseLook(true);
  input.SetMouseCaptureWanted(true);
  EXPECT_TRUE(input.MouseCaptured()) << "the next match captures it again";
}

// By default the touch controls appear once a finger has touched the screen. Off and On override
// that at once, and Off wins even with the finger still down.
TEST_F(Pointers, TouchModes) {
  EXPECT_FALSE(input.TouchControlsOn());
  input.Devices().OnFingerDown(1, 0, 0);
  Step();
  EXPECT_TRUE(input.TouchControlsOn());
  input.SetTouchMode(TouchMode::Off);
  EXPECT_FALSE(input.TouchControlsOn());
  input.SetTouchMode(TouchMode::On);
  EXPECT_TRUE(input.TouchControlsOn());
}

TEST(InputParts, MappingDevicesAndPointersWorkWithoutAWorld) {
  Log log;
  InputMapping mapping(log);
  mapping.LoadMapping(nlohmann::json::parse(R"({"axes": {"Horizontal": {"positive": "D", "negative": "A"}},
                                                "buttons": {"Fire": "Mouse0"}})"),
                      "input.json");
  InputDevices devices;
  PointerRouting pointers;
  std::vector<PointerPhase> seen;
  pointers.SetSink([&](const std::vector<PointerEvent>& events) {
    for (const PointerEvent& e : events) seen.push_back(e.phase);
    return PointerDispatch{};  // no widget under the press: it is the game's
  });
  auto frame = [&] {
    pointers.BeginFrame();
    devices.Sample(pointers);
    devices.AfterPointerDispatch(pointers.Dispatch());
    mapping.Sample(devices, 0.1f);
  };
  devices.OnKeyDown(KeyCode::A);
  devices.OnMouseButton(0, true, 10, 10);
  devices.OnMouseMotion(12, 10, 2, 0);
  devices.OnMouseMotion(15, 10, 3, 0);
  frame();
  EXPECT_EQ(mapping.GetAxisRaw("Horizontal"), -1);
  EXPECT_TRUE(mapping.GetButtonDown("Fire"));
  EXPECT_EQ(seen, (std::vector<PointerPhase>{PointerPhase::Down, PointerPhase::Move})) << "moves merged";
  EXPECT_EQ(pointers.Events().back().delta, Point2(5, 0));
  frame();
  EXPECT_TRUE(pointers.Events().empty()) << "a frame's events go with it";
  EXPECT_FALSE(mapping.GetButtonDown("Fire"));
  EXPECT_TRUE(mapping.GetButton("Fire"));
  EXPECT_FALSE(mapping.GetButton("Jump"));
  EXPECT_TRUE(log.Contains("Input button \"Jump\" is not set up")) << "unknown names go to the given log";
}

namespace {

// The player's key map beside the settings overrides the content's, entry by entry; a broken one is reported
// and the content's map stays whole.
class PlayerKeyMap : public ::testing::Test {
 protected:
  void SetUp() override {
    path = ::testing::TempDir() + "fraybox_keys_" + std::to_string(getpid()) + ".json";
  }
  void TearDown() override { std::remove(path.c_str()); }
  void Write(const std::string& text) { std::ofstream(path) << text; }
  // Whether holding `key` holds the button, in a fresh world with the player's map at `path`.
  static bool Holds(World& w, KeyCode key, const char* button) {
    InputDevices& dev = w.System<Input>().Devices();
    dev.OnKeyDown(key);
    w.Frame(0.02f);
    bool held = w.System<Input>().GetButton(button);
    dev.OnKeyUp(key);
    w.Frame(0.02f);
    return held;
  }
  WorldSettings Settings() const {
    WorldSettings ws;
    ws.keyMapPath = path;
    return ws;
  }
  std::string path;
};

TEST_F(PlayerKeyMap, ItsEntriesReplaceTheContentsOfTheSameNameOnly) {
  Write(R"({"buttons": {"Jump": ["J"]}, "axes": {"Vertical": {"positive": ["I"], "negative": ["K"]}}})");
  World w(Settings());
  EXPECT_TRUE(Holds(w, KeyCode::J, "Jump"));
  EXPECT_FALSE(Holds(w, KeyCode::Space, "Jump"));
  EXPECT_TRUE(Holds(w, KeyCode::R, "Reload")) << "the content's other keys stay";
  EXPECT_TRUE(w.GetLog().Contains("Input: keys of " + path)) << testing::PrintToString(w.GetLog().Lines());
}

TEST_F(PlayerKeyMap, WrittenItAppliesAtOnceAndAnEmptyOneGivesBackTheContents) {
  World w(Settings());
  Input& in = w.System<Input>();
  ASSERT_TRUE(in.WriteUserKeyMap(nlohmann::json::parse(R"({"buttons": {"Jump": ["J", "PadY"]}})")));
  EXPECT_TRUE(Holds(w, KeyCode::J, "Jump"));
  EXPECT_TRUE(Holds(w, KeyCode::PadY, "Jump")) << "pad keys go in the same lists";
  EXPECT_FALSE(Holds(w, KeyCode::Space, "Jump"));
  EXPECT_EQ(in.ReadUserKeyMap()["buttons"]["Jump"][0], "J");
  EXPECT_EQ(in.KeyMap()["buttons"]["Reload"], in.ContentKeyMap()["buttons"]["Reload"]);
  ASSERT_TRUE(in.WriteUserKeyMap(nlohmann::json::object()));
  EXPECT_FALSE(std::ifstream(path).good()) << "an empty map is no file";
  EXPECT_TRUE(Holds(w, KeyCode::Space, "Jump"));
}

TEST_F(PlayerKeyMap, ABrokenMapIsReportedAndTheContentsKept) {
  for (const char* text : {"not json", R"({"buttons": {"Jump": ["NoSuchKey"]}})", R"([1, 2])"}) {
    SCOPED_TRACE(text);
    Write(text);
    World w(Settings());
    EXPECT_TRUE(Holds(w, KeyCode::Space, "Jump"));
    EXPECT_TRUE(w.GetLog().Contains(path)) << testing::PrintToString(w.GetLog().Lines());
    EXPECT_TRUE(w.GetLog().Contains("the content's key map is used"));
  }
}

}  // namespace
