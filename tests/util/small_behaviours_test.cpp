#include <gtest/gtest.h>

#include <functional>

#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"
#include "util/small_behaviours.h"

using namespace fray;

TEST(FpsDisplay, FormatsMillisecondsWithOneDecimalAndWholeFramesPerSecond) {
  struct Case {
    float seconds;
    const char* text;
  } cases[] = {
      {1.0f / 60, "16.7 ms (60 fps)"}, {0.02f, "20.0 ms (50 fps)"}, {1.0f / 30, "33.3 ms (30 fps)"},
      {0.00125f, "1.3 ms (800 fps)"},  {0.1f, "100.0 ms (10 fps)"}, {0.0004f, "0.4 ms (2500 fps)"},
      {0.003f, "3.0 ms (333 fps)"},
  };
  // Time keeps one rounded decimal and the rate is a rounded whole number: 0.00125 s is 1.25 ms
  // and reads 1.3, and 1 / 0.003 = 333.3 reads 333.
  for (const Case& c : cases) EXPECT_EQ(FpsDisplay::Format(c.seconds), c.text) << c.seconds;
  EXPECT_EQ(FpsDisplay::Format(0), "0.0 ms (\u221e fps)") << "no frame time yet: no division by zero";
}

TEST(FpsDisplay, HiddenUntilAskedForWithF3OrTheSetting) {
  World w;
  Entity& e = w.CreateEntity("Readout");
  Text& text = e.AddComponent<Text>();
  e.AddComponent<FpsDisplay>();
  w.Frame(0.02f);
  EXPECT_FALSE(text.Enabled()) << "off by default";
  InputDevices& dev = w.System<Input>().Devices();
  dev.OnKeyDown(KeyCode::F3);
  w.Frame(0.02f);
  dev.OnKeyUp(KeyCode::F3);
  EXPECT_TRUE(text.Enabled());
  EXPECT_EQ(w.GetPreferences().GetInt(FpsDisplay::PREF_SHOW), 1) << "kept for the next match";
  w.Frame(0.02f);
  EXPECT_TRUE(text.Enabled()) << "one press, one flip";
  w.GetPreferences().SetInt(FpsDisplay::PREF_SHOW, 0);
  w.Frame(0.02f);
  EXPECT_FALSE(text.Enabled());
}

TEST(FpsDisplay, IntervalZeroRefreshesEveryFrameOthersWaitForTheInterval) {
  World w;
  Entity& e = w.CreateEntity("Readout");
  Text& text = e.AddComponent<Text>();
  FpsDisplay& fps = e.AddComponent<FpsDisplay>();
  EXPECT_EQ(fps.text.Get(), &text) << "takes the label of its entity";
  fps.interval = 0;
  // The average starts at 0 and moves a tenth of the way to each new frame time: 0.04 s gives
  // 0.004, then 0.02 s gives 0.0056. Uneven frame times keep a raw, unsmoothed value from passing.
  float smoothed = 0;
  for (int i = 0; i < 5; ++i) {
    float dt = i % 2 ? 0.02f : 0.04f;
    w.Frame(dt);
    smoothed += (dt - smoothed) * 0.1f;
    EXPECT_FLOAT_EQ(fps.deltaTime, smoothed);
    EXPECT_EQ(text.text, FpsDisplay::Format(smoothed)) << "frame " << i;
    EXPECT_EQ(fps.timer, 0);
  }

  fps.interval = 0.1f;
  // An empty label shows whether a refresh happened: it stays empty at 0.05 s and is filled when
  // the timer reaches 0.1 s, which also sets the timer back to 0.
  text.text = "";
  w.Frame(0.05f);
  EXPECT_EQ(text.text, "") << "half the interval in";
  EXPECT_FLOAT_EQ(fps.timer, 0.05f);
  w.Frame(0.05f);
  EXPECT_EQ(text.text, FpsDisplay::Format(fps.deltaTime));
  EXPECT_EQ(fps.timer, 0);
}

// Turned angle about one local axis over one second, at a frame rate.
struct SpinCase {
  const char* name;
  std::function<void(Entity&)> add;
  Vector3 axis;
  // Degrees expected after one second at 30 and at 60 frames per second; equal values mean the
  // turn is scaled by delta time.
  float at30, at60;
};

TEST(Spinners, OnlyRotateFollowsTheFrameRate) {
  // Rotate adds its speed once per frame, so 1 degree gives 30 or 60 in a second. The other three
  // turn by degrees per second.
  const SpinCase cases[] = {
      {"Rotate", [](Entity& e) { e.AddComponent<Rotate>().speed = Vector3(0, 1, 0); }, Vector3(0, 1, 0), 30,
       60},
      {"Rotate1", [](Entity& e) { e.AddComponent<Rotate1>(); }, Vector3(0, 0, 1), 3, 3},
      {"RotateIcon", [](Entity& e) { e.AddComponent<RotateIcon>(); }, Vector3(0, 0, -1), 50, 50},
      {"RotateVisual", [](Entity& e) { e.AddComponent<RotateVisual>().speed = 40; }, Vector3(0, 1, 0), 40,
       40},
  };
  for (const SpinCase& c : cases) {
    for (int fpsRate : {30, 60}) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << fpsRate << " fps");
      World w;
      Entity& parent = w.CreateEntity("Tilted");
      parent.SetRotation(Quaternion::Euler(30, 0, 20));  // turns are about the spinner's own axes
      Entity& e = w.CreateEntity("Spinner", &parent);
      c.add(e);
      for (int i = 0; i < fpsRate; ++i) w.Frame(1.0f / static_cast<float>(fpsRate));
      float expected = fpsRate == 30 ? c.at30 : c.at60;
      Quaternion want = Quaternion::AngleAxis(expected, c.axis);
      // Comparing whole rotations, not just angles, also catches a turn about the wrong axis or in
      // the wrong direction.
      EXPECT_LT(Quaternion::Angle(e.LocalRotation(), want), 0.05f);
    }
  }
}

TEST(Spinners, TheShowcaseTurnsOnlyWhileThePointerIsHeldInsideTheTouchArea) {
  World w;
  Entity& showcase = w.CreateEntity("Turntable");
  auto& turn = showcase.AddComponent<RotateObjectOnTouch>();
  Input& input = w.System<Input>();
  input.SetAxis("Mouse X", 2);
  // The angle to identity has no sign, so a turn of -30 degrees reads as 30 here; the direction is
  // checked separately below.
  auto yaw = [&] { return Quaternion::Angle(showcase.LocalRotation(), Quaternion::Identity()); };

  input.Devices().OnMouseButton(0, true, 100, 100);
  for (int i = 0; i < 3; ++i) w.Frame(0.02f);
  ASSERT_TRUE(input.Devices().PrimaryPointerHeld());
  EXPECT_FLOAT_EQ(yaw(), 0) << "held outside the touch area: nothing turns";

  turn.TouchArea();
  w.Frame(0.02f);
  // Mouse X stays at 2 for the whole test, so one frame inside the area turns 2 * -15 = -30
  // degrees, whatever the frame's length.
  EXPECT_LT(Quaternion::Angle(showcase.LocalRotation(), Quaternion::AngleAxis(-30, Vector3::Up())), 0.01f)
      << "-15 degrees per unit of Mouse X, per frame";
  turn.NotTouchArea();
  w.Frame(0.02f);
  EXPECT_NEAR(yaw(), 30, 0.01f) << "left the area: stops";

  turn.TouchArea();
  input.Devices().OnMouseButton(0, false, 100, 100);
  w.Frame(0.02f);
  EXPECT_NEAR(yaw(), 30, 0.01f) << "in the area but the button is up: stops";
}

TEST(IgnoreUiRaycastWhenInactive, HitsCountOnlyWhileActiveWithAllParents) {
  World w;
  Entity& panel = w.CreateEntity("Panel");
  Entity& button = w.CreateEntity("Zoom", &panel);
  auto& filter = button.AddComponent<IgnoreUiRaycastWhenInactive>();
  EXPECT_TRUE(filter.IsRaycastLocationValid({10, 10}, nullptr));
  panel.SetActive(false);
  // Hiding the parent leaves the button's own flag set, so the filter has to look at the whole
  // parent chain and not at ActiveSelf.
  EXPECT_TRUE(button.ActiveSelf());
  EXPECT_FALSE(filter.IsRaycastLocationValid({10, 10}, nullptr)) << "the parent is hidden";
  panel.SetActive(true);
  button.SetActive(false);
  EXPECT_FALSE(filter.IsRaycastLocationValid({10, 10}, nullptr));
  button.SetActive(true);
  EXPECT_TRUE(filter.IsRaycastLocationValid({10, 10}, nullptr));
}
