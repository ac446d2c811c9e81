/*
 * Tests the stick first as plain placement maths, then inside a world where finger events have to
 * come out as axis values. The fixture builds a canvas, the stick and its knob, and runs one frame
 * so the stick is ready. From there a test reports a finger event and calls Step before it reads
 * the axes or the knob.
 */
#include "hud/joystick.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"

using namespace fray;

TEST(Joystick, DirectionIsAUnitVectorTowardTheFingerAndTheKnobStaysWithinTheRadius) {
  // About 0.7071, each part of a diagonal unit vector; a knob held at radius 70 then sits 49.5
  // from the base on both axes.
  const float r = std::sqrt(0.5f);
  struct Case {
    const char* name;
    Point2 touch;  // relative to the base at (200, 300)
    // Screen up becomes z, and y stays 0. The length is 1 however small the drag: one pixel right
    // already gives (1, 0, 0), while the knob moves just that pixel.
    Vector3 direction;
    Point2 knob;  // relative to the base
  } cases[] = {
      {"one pixel right", {1, 0}, {1, 0, 0}, {1, 0}},
      {"far up and right", {500, 500}, {r, 0, r}, {70 * r, 70 * r}},
      {"on the base", {0, 0}, {0, 0, 0}, {0, 0}},
      {"down inside the radius", {0, -30}, {0, 0, -1}, {0, -30}},
      {"far left", {-400, 0}, {-1, 0, 0}, {-70, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The base is away from the origin, so a result that left it out would fail.
    auto p = Joystick::Place({200, 300}, {200 + c.touch.x, 300 + c.touch.y}, 70);
    EXPECT_NEAR(p.direction.x, c.direction.x, 1e-5f);
    EXPECT_EQ(p.direction.y, 0);
    EXPECT_NEAR(p.direction.z, c.direction.z, 1e-5f);
    EXPECT_NEAR(p.position.x, 200 + c.knob.x, 1e-3f);
    EXPECT_NEAR(p.position.y, 300 + c.knob.y, 1e-3f);
  }
}

namespace {

// A stick of 240 x 240 centred at (220, 220) on a 1280 x 720 screen, with its knob, driven by a finger.
struct StickFixture : ::testing::Test {
  // Must stay ahead of `input` and `canvas`, whose initialisers use it.
  World world;
  Input& input = world.System<Input>();
  Entity& canvas = world.CreateEntity("Canvas");
  Entity* stickEntity = nullptr;
  Joystick* stick = nullptr;
  Entity* knob = nullptr;

  void SetUp() override {
    input.Devices().SetScreenSize(1280, 720);
    world.System<Ui>();
    canvas.AddComponent<Canvas>();
    stickEntity = &Rect("JoyStick", {220, 220}, {240, 240}, canvas);
    stickEntity->AddComponent<Image>();
    knob = &Rect("Knob", {0, 0}, {100, 100}, *stickEntity);
    // Rect anchors to the parent's lower left corner; moving the anchors to the middle makes
    // offset (0, 0) the centre of the stick.
    knob->GetComponent<UiRect>()->anchorMin = knob->GetComponent<UiRect>()->anchorMax = {0.5f, 0.5f};
    // The knob lies over the middle of the stick and would otherwise take the touch meant for it.
    knob->AddComponent<Image>().raycastTarget = false;
    stick = &stickEntity->AddComponent<Joystick>();
    stick->radius = 70;
    stick->joy_model = knob;
    Step();
  }
  // `centre` is measured from the parent's lower left corner to the middle of the new rectangle.
  Entity& Rect(const std::string& name, Point2 centre, Point2 size, Entity& parent) {
    Entity& e = world.CreateEntity(name, &parent);
    auto& r = e.AddComponent<UiRect>();
    r.anchorMin = r.anchorMax = {0, 0};
    r.pivot = {0.5f, 0.5f};
    r.anchoredPosition = centre;
    r.sizeDelta = size;
    return e;
  }
  void Step() { world.Frame(0.02f); }
  // The window reports y down from the top.
  void Down(Point2 p) { input.Devices().OnFingerDown(1, p.x, 720 - p.y); }
  void Move(Point2 p) { input.Devices().OnFingerMove(1, p.x, 720 - p.y); }
  void Up(Point2 p) { input.Devices().OnFingerUp(1, p.x, 720 - p.y); }
  float H() { return input.GetAxis("Horizontal"); }
  float V() { return input.GetAxis("Vertical"); }
};

}  // namespace

TEST_F(StickFixture, ADragFeedsHorizontalAndVerticalAndReleaseZeroesThem) {
  EXPECT_FLOAT_EQ(stick->startpos.x, 220);
  EXPECT_FLOAT_EQ(stick->startpos.y, 220);
  // Off centre on purpose, so an axis fed by the press alone would show a value.
  Down({230, 225});
  Step();
  EXPECT_TRUE(knob->ActiveSelf());
  EXPECT_EQ(H(), 0) << "the axes wait for the first drag";
  // The finger is 11 to the right of the base and level with it, which gives full tilt on one
  // axis.
  Move({231, 220});
  Step();
  EXPECT_FLOAT_EQ(H(), 1);
  EXPECT_FLOAT_EQ(V(), 0);
  // 380 right and 380 up, far outside the radius, so the knob has to be held back at 70.
  Move({600, 600});
  Step();
  EXPECT_NEAR(H(), 0.7071f, 1e-4f);
  EXPECT_NEAR(V(), 0.7071f, 1e-4f);
  EXPECT_NEAR((knob->Position() - stick->startpos).Magnitude(), 70, 0.5f) << "the knob stays on the radius";
  Up({600, 600});
  Step();
  EXPECT_EQ(H(), 0);
  EXPECT_EQ(V(), 0);
  // The axes are zero after one frame; the knob's place is checked after a further one.
  Step();
  EXPECT_NEAR(knob->Position().x, 220, 0.5f) << "the knob went back to the base";
  EXPECT_NEAR(knob->Position().y, 220, 0.5f);
}

TEST_F(StickFixture, AutomaticModeMovesTheBaseToTheTouchAndHidesOnRelease) {
  Entity& base = Rect("Base", {0, 0}, {60, 60}, *stickEntity);
  stick->auto_ = true;
  stick->joy_sphere = &base;
  // Still within the stick, which spans 100 to 340 both ways, but away from its centre.
  Down({180, 260});
  Step();
  EXPECT_FLOAT_EQ(stick->startpos.x, 180);
  EXPECT_FLOAT_EQ(stick->startpos.y, 260);
  EXPECT_TRUE(base.ActiveSelf());
  // 60 straight below the new base. Measured from the old centre at 220 the horizontal axis would
  // not be zero.
  Move({180, 200});
  Step();
  EXPECT_FLOAT_EQ(H(), 0);
  EXPECT_FLOAT_EQ(V(), -1);
  Up({180, 200});
  Step();
  Step();
  EXPECT_FALSE(knob->ActiveSelf());
  EXPECT_FALSE(base.ActiveSelf());
}

TEST_F(StickFixture, ReEnablingReplacesTheAxesUnderTheSameNames) {
  // Keeps the old axis at hand, to show later that it was replaced and not registered again.
  auto before = stick->horizontalVirtualAxis;
  ASSERT_TRUE(before && before->Registered());
  stick->SetEnabled(false);
  EXPECT_FALSE(input.Mapping().VirtualAxisExists("Horizontal"));
  auto other = input.RegisterVirtualAxis("Vertical");
  stick->SetEnabled(true);
  EXPECT_FALSE(before->Registered());
  EXPECT_FALSE(other->Registered()) << "the stick's own axis took the name";
  EXPECT_TRUE(stick->verticalVirtualAxis->Registered());
  // A press and an 80 pixel drag up show that the new axis, not just its registration, works.
  Down({220, 220});
  Step();
  Move({220, 300});
  Step();
  EXPECT_FLOAT_EQ(V(), 1);
}
