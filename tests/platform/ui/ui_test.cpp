#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "platform/core/content_error.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_draw.h"

using namespace fray;

namespace fray {

// A menu component that content binds UI events to.
class MenuTarget : public Component {
 public:
  // Both vectors keep one entry per call in call order, so a test can detect a missing, repeated
  // or wrongly ordered call as well as a wrong argument.
  std::vector<int> picks;
  std::vector<bool> sounds;
  void Pick(int i) { picks.push_back(i); }
  void SetSound(bool on) { sounds.push_back(on); }
  void Show(Entity* panel) { panel->SetActive(true); }
};

}  // namespace fray

namespace {

// Records the pointer events its element receives.
class PointerLog : public Component, public UiPointerHandler {
 public:
  // Entries are the event kind followed by the pointer id, such as "down0", so one comparison
  // checks kind, order and pointer together.
  std::vector<std::string> events;
  // Holds one delta for each "drag" entry in events, in the same order.
  std::vector<Point2> drags;
  void OnPointerDown(const PointerEventData& e) override {
    events.push_back("down" + std::to_string(e.pointerId));
  }
  void OnDrag(const PointerEventData& e) override {
    events.push_back("drag" + std::to_string(e.pointerId));
    drags.push_back(e.delta);
  }
  void OnPointerUp(const PointerEventData& e) override {
    events.push_back("up" + std::to_string(e.pointerId));
  }
  void OnPointerClick(const PointerEventData& e) override {
    events.push_back("click" + std::to_string(e.pointerId));
  }
};

// Refuses every point, so its element can't be hit while this component is enabled. Disabling the
// component ends the effect.
class RejectAll : public Component, public UiHitTestFilter {
 public:
  bool IsRaycastLocationValid(Point2, Entity*) override { return false; }
};

WorldSettings UiContent() {
  ComponentRegistry::Add<MenuTarget>("MenuTarget");
  UiMethods::Register("Pick", &MenuTarget::Pick);
  UiMethods::Register("SetSound", &MenuTarget::SetSound);
  UiMethods::Register("Show", &MenuTarget::Show);
  WorldSettings s;
  s.contentDir = std::string(FRAY_TESTS_DIR "/platform/ui/content");
  return s;
}

// A 1280 x 720 screen with one canvas at scale 1; positions are screen points (y up).
struct UiFixture : ::testing::Test {
  // Must stay the first member: input, ui and canvas are initialised from it, and members are
  // initialised in declaration order.
  World world{UiContent()};
  Input& input = world.System<Input>();
  Ui& ui = world.System<Ui>();
  Entity& canvas = world.CreateEntity("Canvas");

  void SetUp() override {
    input.Devices().SetScreenSize(1280, 720);
    canvas.AddComponent<Canvas>();
  }
  // Places an element by its lower-left corner, measured from the lower-left corner of its parent.
  // Both anchors coincide, so sizeDelta is the full size rather than a margin: corner {150, 120}
  // with size {200, 100} directly on the canvas covers x 150..350 and y 120..220. Without a parent
  // argument the element goes on the canvas.
  Entity& Rect(const std::string& name, Point2 corner, Point2 size, Entity* parent = nullptr) {
    Entity& e = world.CreateEntity(name, parent ? parent : &canvas);
    auto& r = e.AddComponent<UiRect>();
    r.anchorMin = r.anchorMax = {0, 0};
    r.pivot = {0, 0};
    r.anchoredPosition = corner;
    r.sizeDelta = size;
    return e;
  }
  // Builds a clickable element whose first listener increments *clicks. The listener keeps the
  // pointer, so the counter must outlive every click on the button.
  Button& MakeButton(const std::string& name, Point2 corner, Point2 size, int* clicks) {
    Entity& e = Rect(name, corner, size);
    e.AddComponent<Image>();
    auto& b = e.AddComponent<Button>();
    b.onClick.AddListener([clicks] { ++*clicks; });
    return b;
  }
  // Advances the world by one 0.02 s frame, which handles the device events sent since the
  // previous one.
  void Step() { world.Frame(0.02f); }
  // The window reports y down from the top.
  void MouseDown(Point2 p) { input.Devices().OnMouseButton(0, true, p.x, 720 - p.y); }
  // Flips y for the device: the point {160, 150} is reported at y 570. The constant 720 ties the
  // mouse helpers to the screen height set in SetUp, so they would miss their targets after a
  // change of screen height.
  void MouseUp(Point2 p) { input.Devices().OnMouseButton(0, false, p.x, 720 - p.y); }
  // Moves the pointer to the point first, then presses and releases in separate frames, so one
  // call advances the world by two frames. Widgets therefore see the press and the release as
  // distinct steps, as with a real click.
  void Click(Point2 p) {
    input.Devices().OnMouseMotion(p.x, 720 - p.y, 0, 0);
    MouseDown(p);
    Step();
    MouseUp(p);
    Step();
  }
};

}  // namespace

using Routing = UiFixture;

// Bottom covers x 100..300, y 100..200 and Top covers x 150..350, y 120..220. The point {160, 150}
// lies in both, while {110, 110} lies in Bottom alone.
TEST_F(Routing, ClickOnOverlappingPairReachesOnlyTheTop) {
  int bottom = 0, top = 0;
  MakeButton("Bottom", {100, 100}, {200, 100}, &bottom);
  MakeButton("Top", {150, 120}, {200, 100}, &top);  // later sibling: drawn above
  Click({160, 150});
  EXPECT_EQ(top, 1);
  EXPECT_EQ(bottom, 0);
  Click({110, 110});  // only the bottom one is there
  EXPECT_EQ(bottom, 1);
  EXPECT_EQ(top, 1);
  // Down on one, up on the other: no click for either.
  MouseDown({110, 110});
  Step();
  // This point is inside Top but beyond Bottom's right and upper edges, so the press and the
  // release land on different buttons.
  MouseUp({340, 210});
  Step();
  EXPECT_EQ(bottom, 1);
  EXPECT_EQ(top, 1);
}

// A pointerless world lays out only in frames a pointer needs it, and a click there works as anywhere.
TEST_F(Routing, PointerlessWorldLaysOutOnlyForPointers) {
  ui.SetPointerless(true);
  int clicks = 0;
  Button& b = MakeButton("Ok", {100, 100}, {200, 100}, &clicks);
  Step();
  EXPECT_FALSE(ui.RectOf(b.GetEntity())) << "no pointer this frame: nothing laid out";
  Click({150, 150});
  EXPECT_EQ(clicks, 1);
  ASSERT_TRUE(ui.RectOf(b.GetEntity()));
  b.GetComponent<UiRect>()->anchoredPosition = {400, 400};
  Step();
  EXPECT_EQ(ui.RectOf(b.GetEntity())->x, 100) << "still the rectangle of the latest pointer frame";
  ui.SetPointerless(false);
  Step();
  EXPECT_EQ(ui.RectOf(b.GetEntity())->x, 400) << "a seen world lays out every frame";
}

// TouchFire is the later sibling and covers Under completely, so it would take each press here if
// its touch-only state did not matter.
TEST_F(Routing, HiddenTouchControlsLetTheMouseThroughButTakeFingers) {
  int under = 0, touch = 0;
  MakeButton("Under", {0, 0}, {400, 400}, &under);
  Button& pad = MakeButton("TouchFire", {0, 0}, {400, 400}, &touch);
  pad.GetEntity().AddComponent<TouchOnly>();
  input.SetTouchMode(TouchMode::Off);
  Click({50, 50});
  EXPECT_EQ(under, 1);
  EXPECT_EQ(touch, 0);
  // Same spot as the mouse click, with the touch mode still Off. Only the kind of pointer differs,
  // so that alone decides which button gets the click.
  input.Devices().OnFingerDown(7, 50, 720 - 50);
  Step();
  input.Devices().OnFingerUp(7, 50, 720 - 50);
  Step();
  EXPECT_EQ(touch, 1) << "hidden touch widgets still work for fingers";
  EXPECT_EQ(under, 1);
}

TEST_F(Routing, HitTestFilterAndInteractable) {
  int under = 0, over = 0;
  MakeButton("Under", {0, 0}, {100, 100}, &under);
  Button& b = MakeButton("Over", {0, 0}, {100, 100}, &over);
  // The filter sits on the button's own entity, so it removes Over from hit testing and the press
  // reaches Under.
  auto& filter = b.GetEntity().AddComponent<RejectAll>();
  Click({10, 10});
  EXPECT_EQ(under, 1) << "a rejecting filter lets the pointer through";
  filter.SetEnabled(false);
  // Unlike the filter, this leaves the button hittable: it swallows the press without reporting a
  // click, so neither counter moves.
  b.interactable = false;
  Click({10, 10});
  EXPECT_EQ(over, 0) << "not interactable: no click";
  EXPECT_EQ(under, 1) << "and it still covers what lies beneath";
  b.interactable = true;
  Click({10, 10});
  EXPECT_EQ(over, 1);
}

TEST_F(Routing, LabelsAndImagesBubbleToTheirButton) {
  int clicks = 0;
  Button& b = MakeButton("Button", {0, 0}, {200, 100}, &clicks);
  // Has the size of its button and, as a child, is drawn over it, so no point of the button can be
  // hit without hitting the label first.
  Entity& label = Rect("Label", {0, 0}, {200, 100}, &b.GetEntity());
  label.AddComponent<Image>();  // a picture on the button takes the hit and hands it up
  Click({20, 20});
  EXPECT_EQ(clicks, 1);
}

// Device finger ids are arbitrary, while pointer ids count from 0 in the order the fingers went
// down: finger 11 becomes pointer 0 and finger 22 becomes pointer 1. Each widget must see only the
// events of the finger that pressed it.
TEST_F(Routing, TwoFingersDriveTwoWidgetsAtOnce) {
  auto& stick = Rect("Stick", {0, 0}, {400, 400}).AddComponent<PointerLog>();
  auto& pad = Rect("Pad", {800, 0}, {480, 720}).AddComponent<PointerLog>();
  input.Devices().OnFingerDown(11, 100, 720 - 100);
  input.Devices().OnFingerDown(22, 1000, 720 - 300);
  Step();
  // Finger 11 goes from {100, 100} to {130, 110}, a y-up delta of (30, 10). Finger 22 goes from
  // {1000, 300} to {990, 340}, a delta of (-10, 40).
  input.Devices().OnFingerMove(11, 130, 720 - 110);
  input.Devices().OnFingerMove(22, 990, 720 - 340);
  Step();
  // Only finger 22 moves in this frame, so the stick must get no further drag entry: a pointer
  // that rests sends no drag.
  input.Devices().OnFingerMove(22, 995, 720 - 345);
  Step();
  input.Devices().OnFingerUp(11, 130, 720 - 110);
  Step();
  // The finger was still over the stick when it lifted, so a click follows the release even though
  // there was a drag in between.
  EXPECT_EQ(stick.events, (std::vector<std::string>{"down0", "drag0", "up0", "click0"}));
  EXPECT_EQ(pad.events, (std::vector<std::string>{"down1", "drag1", "drag1"}));
  ASSERT_EQ(stick.drags.size(), 1u);
  EXPECT_EQ(stick.drags[0], Point2(30, 10));
  ASSERT_EQ(pad.drags.size(), 2u);
  EXPECT_EQ(pad.drags[0], Point2(-10, 40));
  EXPECT_EQ(pad.drags[1], Point2(5, 5)) << "movement since the previous event, not since the press";
  input.Devices().OnFingerUp(22, 995, 720 - 345);
  Step();
  EXPECT_EQ(pad.events.back(), "click1");
}

// The press captures the pointer: the finger ends at {600, 600}, far outside the 100 x 100 stick,
// which still gets the drag and the release. No click follows, because the release happened
// outside the widget.
TEST_F(Routing, DragStaysWithThePressedWidgetOutsideIt) {
  auto& stick = Rect("Stick", {0, 0}, {100, 100}).AddComponent<PointerLog>();
  input.Devices().OnFingerDown(1, 50, 720 - 50);
  Step();
  input.Devices().OnFingerMove(1, 600, 720 - 600);
  Step();
  input.Devices().OnFingerUp(1, 600, 720 - 600);
  Step();
  EXPECT_EQ(stick.events, (std::vector<std::string>{"down0", "drag0", "up0"}));
}

TEST_F(Routing, TouchButtonHoldsAVirtualButton) {
  Entity& e = Rect("Jump", {0, 0}, {100, 100});
  auto& tb = e.AddComponent<TouchButton>();
  tb.buttonName = "Jump";
  tb.axisName = "Vertical";
  e.SetActive(false);
  e.SetActive(true);  // registers under the names now set
  // Device y 670 is 50 points above the bottom of the 720-high screen, inside the button.
  input.Devices().OnFingerDown(5, 50, 670);
  Step();
  EXPECT_TRUE(input.GetButtonDown("Jump"));
  EXPECT_EQ(input.GetAxis("Vertical"), 1);
  // A frame without a new finger event: the virtual button must stay held until the finger lifts.
  Step();
  EXPECT_TRUE(input.GetButton("Jump"));
  input.Devices().OnFingerUp(5, 50, 670);
  Step();
  EXPECT_TRUE(input.GetButtonUp("Jump"));
  EXPECT_EQ(input.GetAxis("Vertical"), 0);
}

// The desktop HUD with the mouse: a press belongs to the widget it lands on or to the game, never both.
TEST_F(Routing, APressOnAWidgetBelongsToItAloneAndTheCaptureClickIsNoShot) {
  int spawns = 0;
  MakeButton("Spawn", {100, 600}, {150, 48}, &spawns);
  InputDevices& dev = input.Devices();
  dev.SetMouseLook(true);
  input.SetMouseCaptureWanted(true);
  Step();
  Step();
  ASSERT_TRUE(input.MouseCaptured());
  MouseDown({120, 620});  // captured: the pointer sits in the middle, a click is a shot
  Step();
  EXPECT_TRUE(input.GetButtonDown("Fire"));
  EXPECT_EQ(spawns, 0);
  MouseUp({120, 620});
  dev.OnKeyDown(KeyCode::Escape);
  Step();
  dev.OnKeyUp(KeyCode::Escape);
  ASSERT_FALSE(input.MouseCaptured());

  // The pointer travels to the button: that is no look.
  dev.OnMouseMotion(120, 720 - 620, -520, 260);
  Step();
  EXPECT_EQ(input.GetAxis("Mouse X"), 0);
  EXPECT_EQ(input.GetAxis("Mouse Y"), 0);
  MouseDown({120, 620});
  Step();
  EXPECT_FALSE(input.GetButton("Fire")) << "the click on the button fires nothing";
  MouseUp({120, 620});
  Step();
  EXPECT_EQ(spawns, 1);
  EXPECT_FALSE(input.GetButtonUp("Fire"));
  EXPECT_FALSE(input.MouseCaptured()) << "a click on the HUD leaves the mouse free";
  dev.OnMouseButton(1, true, 120, 720 - 620);  // the right button over the HUD is no aim either
  Step();
  EXPECT_FALSE(input.GetButton("Aim"));
  dev.OnMouseButton(1, false, 120, 720 - 620);
  Step();
  // A panel the click opened and closed again (the spawn menu) leaves the mouse free.
  input.SetMouseCaptureWanted(false);
  Step();
  input.SetMouseCaptureWanted(true);
  Step();
  EXPECT_FALSE(input.MouseCaptured()) << "free until the player clicks the view";

  // A click into the 3D view takes the mouse back, and only that.
  dev.OnMouseMotion(640, 360, 520, -260);
  MouseDown({640, 360});
  Step();
  EXPECT_TRUE(input.MouseCaptured());
  EXPECT_FALSE(input.GetButton("Fire"));
  // What the window still reports from before the capture took hold never turns the view.
  dev.OnMouseMotion(640, 360, 300, 40);
  MouseUp({640, 360});
  Step();
  EXPECT_EQ(input.GetAxis("Mouse X"), 0);
  EXPECT_FALSE(input.GetButton("Fire"));
  dev.OnMouseMotion(640, 360, 10, 0);
  Step();
  EXPECT_NEAR(input.GetAxis("Mouse X"), 1.0f, 1e-5f) << "from then on the mouse looks";
  MouseDown({640, 360});
  Step();
  EXPECT_TRUE(input.GetButtonDown("Fire")) << "and clicks shoot";
  MouseUp({640, 360});

  // A movement key takes the mouse back as well, and still moves.
  dev.OnKeyDown(KeyCode::Escape);
  Step();
  dev.OnKeyUp(KeyCode::Escape);
  ASSERT_FALSE(input.MouseCaptured());
  dev.OnKeyDown(KeyCode::W);
  Step();
  EXPECT_TRUE(input.MouseCaptured());
  EXPECT_TRUE(input.GetKey(KeyCode::W));
}

// The touch HUD, played with fingers or with the mouse standing in for one: every control takes its own
// press, and none of them fires the gun or turns the view.
TEST_F(Routing, OnTheTouchHudEachControlTakesItsPressAlone) {
  Entity& jump = Rect("Jump", {1100, 200}, {100, 100});
  jump.AddComponent<Image>();
  jump.AddComponent<TouchButton>().buttonName = "Jump";
  jump.SetActive(false);
  jump.SetActive(true);
  int slots = 0;
  MakeButton("Weapon1", {900, 500}, {84, 56}, &slots);
  InputDevices& dev = input.Devices();
  dev.SetMouseLook(true);
  input.SetTouchMode(TouchMode::On);
  input.SetMouseCaptureWanted(true);
  Step();
  EXPECT_FALSE(input.MouseCaptured());

  struct Case {
    const char* what;
    std::function<void(bool down)> press;
    const char* button;  // the virtual button the control holds, or nullptr for a click
  };
  std::vector<Case> cases = {
      {"mouse on JUMP", [&](bool d) { dev.OnMouseButton(0, d, 1150, 720 - 250); }, "Jump"},
      {"finger on JUMP",
       [&](bool d) { d ? dev.OnFingerDown(7, 1150, 720 - 250) : dev.OnFingerUp(7, 1150, 720 - 250); },
       "Jump"},
      {"mouse on a slot", [&](bool d) { dev.OnMouseButton(0, d, 940, 720 - 520); }, nullptr},
      {"finger on a slot",
       [&](bool d) { d ? dev.OnFingerDown(8, 940, 720 - 520) : dev.OnFingerUp(8, 940, 720 - 520); }, nullptr},
      {"mouse on bare screen", [&](bool d) { dev.OnMouseButton(0, d, 300, 300); }, nullptr},
  };
  for (const Case& c : cases) {
    int before = slots;
    c.press(true);
    dev.OnMouseMotion(400, 300, 60, -30);
    Step();
    EXPECT_FALSE(input.GetButton("Fire")) << c.what;
    EXPECT_EQ(input.GetAxis("Mouse X"), 0) << c.what;
    if (c.button) {
      EXPECT_TRUE(input.GetButtonDown(c.button)) << c.what;
    }
    c.press(false);
    Step();
    EXPECT_FALSE(input.GetButton("Fire")) << c.what;
    if (std::string(c.what).find("slot") != std::string::npos) {
      EXPECT_EQ(slots, before + 1) << c.what;
    }
  }
}

using Events = UiFixture;

// The fixture's own listener stays attached during the first click, which brings clicks to 1.
// RemoveAllListeners then drops it, so the second click raises calls only.
TEST_F(Events, RemovedAndReAddedListenerFiresOnce) {
  int clicks = 0;
  Button& b = MakeButton("B", {0, 0}, {100, 100}, &clicks);
  int calls = 0;
  auto listener = [&calls] { ++calls; };
  UiListenerId id = b.onClick.AddListener(listener);
  EXPECT_TRUE(b.onClick.RemoveListener(id));
  // The id was used up by the first removal, so a second attempt reports false rather than
  // removing some other listener.
  EXPECT_FALSE(b.onClick.RemoveListener(id));
  b.onClick.AddListener(listener);
  Click({10, 10});
  EXPECT_EQ(calls, 1);
  b.onClick.RemoveAllListeners();
  b.onClick.AddListener(listener);
  Click({10, 10});
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(clicks, 1) << "RemoveAllListeners dropped the fixture's listener";
}

// Changes the listener list from inside a running Invoke. A removal applies at once, so "second"
// is skipped, while a listener added during the call has to wait for a later Invoke, so "added" is
// absent from the order.
TEST_F(Events, ListenerRemovedDuringTheEventIsNotCalled) {
  UiEvent<int> ev;
  std::vector<std::string> order;
  // Declared ahead of the first listener, which captures it by reference: the id is assigned only
  // when the second listener is added, before Invoke runs.
  UiListenerId second = 0;
  ev.AddListener([&](int v) {
    order.push_back("first " + std::to_string(v));
    ev.RemoveListener(second);
    ev.AddListener([&](int) { order.push_back("added"); });
  });
  second = ev.AddListener([&](int) { order.push_back("second"); });
  // An exception must not stop the event: it is written to the world's log and "last" still runs.
  ev.AddListener([](int) { throw std::runtime_error("broken listener"); });
  ev.AddListener([&](int) { order.push_back("last"); });
  ev.Invoke(world, 7);
  EXPECT_EQ(order, (std::vector<std::string>{"first 7", "last"}));
  EXPECT_TRUE(world.GetLog().Contains("Exception in a UI listener: broken listener"));
}

// The button positions and the bound argument 3 come from the Menu content, so the click points
// here must follow any change to that layout.
TEST_F(Events, ContentBindsCallsWithArgumentsAndEventValues) {
  Entity& menu = world.InstantiateOrThrow("Menu", {}, Quaternion::Identity());
  auto* target = menu.GetComponent<MenuTarget>();
  ASSERT_NE(target, nullptr);
  Click({150, 130});
  EXPECT_EQ(target->picks, (std::vector<int>{3}));
  EXPECT_TRUE(menu.FindChild("Panel")->ActiveSelf()) << "entity argument, target given without a type";
  // Two clicks on the same toggle switch it on and then off, which gives the bound method true and
  // then false.
  Click({420, 120});
  Click({420, 120});
  EXPECT_EQ(target->sounds, (std::vector<bool>{true, false})) << "the toggle passes its value";
}

// A wrong method name is reported when the content is loaded, not when the event first fires. The
// message must name both the content and the method so that its author can find the mistake.
TEST_F(Events, UnknownBoundMethodFailsTheLoad) {
  try {
    world.InstantiateOrThrow("BadMethod", {}, Quaternion::Identity());
    FAIL() << "loaded";
  } catch (const ContentError& e) {
    std::string m = e.what();
    EXPECT_NE(m.find("BadMethod"), std::string::npos) << m;
    EXPECT_NE(m.find("no UI method \"NoSuchMethod\""), std::string::npos) << m;
  }
}

using Widgets = UiFixture;

TEST_F(Widgets, PickerKeepsAppendedOptions) {
  Entity& e = Rect("Picker", {100, 400}, {300, 50});
  auto& p = e.AddComponent<Picker>();
  std::vector<int> changes;
  p.onValueChanged.AddListener([&](int v) { changes.push_back(v); });
  p.AddOptions({"Carbine", "Sniper"});
  // Makes the first entry in changes. The options appended afterwards must neither move the
  // selection nor fire the event.
  p.SetValue(1);
  p.AddOption("Flame Thrower");
  p.AddOptions({"Shotgun"});
  EXPECT_EQ(p.options, (std::vector<std::string>{"Carbine", "Sniper", "Flame Thrower", "Shotgun"}));
  EXPECT_EQ(p.Value(), 1) << "appending keeps the selection";
  EXPECT_EQ(p.SelectedText(), "Sniper");
  EXPECT_EQ(p.IndexOf("Flame Thrower"), 2);
  p.SetValue(1);   // unchanged: no event
  // With four options the last index is 3, so changes gains a 3, not 99.
  p.SetValue(99);  // clamped to the last
  EXPECT_EQ(p.SelectedText(), "Shotgun");
  EXPECT_EQ(changes, (std::vector<int>{1, 3}));

  // Choosing with the pointer: open, then tap the third row (rows of 40 below the picker).
  Click({200, 420});
  ASSERT_TRUE(p.IsOpen());
  // The picker's lower edge is at y 400 and the rows hang below it: the third row spans y
  // 280..320, and this click hits its middle at 300. Rows count from 0, so the value becomes 2.
  Click({200, 400 - 40 * 2 - 20});
  EXPECT_FALSE(p.IsOpen());
  EXPECT_EQ(p.SelectedText(), "Flame Thrower");
  EXPECT_EQ(changes.back(), 2);
  // A press outside an open list only closes it.
  int clicks = 0;
  // Other would normally take the click at {850, 150}. The open list must consume that press to
  // close itself, leaving the counter at 0.
  MakeButton("Other", {800, 100}, {100, 100}, &clicks);
  Click({200, 420});
  Click({850, 150});
  EXPECT_FALSE(p.IsOpen());
  EXPECT_EQ(clicks, 0);
  p.ClearOptions();
  EXPECT_EQ(p.SelectedText(), "");
}

// Covers both ways of ending an edit: Return fires onSubmit and onEndEdit, while a click elsewhere
// fires onEndEdit alone.
TEST_F(Widgets, TextInputSubmitsItsText) {
  Entity& e = Rect("Chat", {100, 100}, {400, 50});
  auto& t = e.AddComponent<TextInput>();
  std::vector<std::string> submitted, ended;
  t.onSubmit.AddListener([&](const std::string& s) { submitted.push_back(s); });
  t.onEndEdit.AddListener([&](const std::string& s) { ended.push_back(s); });
  Click({150, 120});
  ASSERT_TRUE(t.IsFocused());
  EXPECT_TRUE(input.Devices().TextInputWanted()) << "asks for the on-screen keyboard";
  input.Devices().OnTextInput("hi");
  // Within a frame the typed text is applied before the keys, so "hi" goes in and Backspace leaves
  // "h". The next text then completes "hey".
  input.Devices().OnKeyDown(KeyCode::Backspace);
  Step();
  input.Devices().OnTextInput("ey <color=red>x</color>");
  // Arrives in the same frame as the text above, which must already be in the field when Return
  // submits it. The colour tags are kept as typed.
  input.Devices().OnKeyDown(KeyCode::Return);
  Step();
  EXPECT_EQ(submitted, (std::vector<std::string>{"hey <color=red>x</color>"}));
  EXPECT_EQ(ended, submitted);
  EXPECT_FALSE(t.IsFocused());
  EXPECT_FALSE(input.Devices().TextInputWanted());
  EXPECT_FALSE(input.GetButtonDown("Submit")) << "the Enter that submitted belongs to the field's frame only";

  // A click elsewhere ends editing without submitting.
  Click({150, 120});
  // The submitted text is still in the field, so the new character is appended to it, as the last
  // onEndEdit value shows.
  input.Devices().OnTextInput("!");
  Step();
  Click({900, 600});
  EXPECT_FALSE(t.IsFocused());
  EXPECT_EQ(submitted.size(), 1u);
  EXPECT_EQ(ended.back(), "hey <color=red>x</color>!");
}

// The caret, deletion and length limit work in characters, not bytes: ñ takes two bytes in UTF-8
// but counts as one.
TEST_F(Widgets, TextInputEditsByCharacter) {
  Entity& e = Rect("Name", {0, 0}, {400, 50});
  auto& t = e.AddComponent<TextInput>();
  t.characterLimit = 5;
  t.Focus();
  // The text goes in first and puts the caret at 3. Left moves it to 2, then Backspace removes the
  // whole ñ before it, leaving "ab" with the caret at 1.
  t.ApplyTyping("añb", {KeyCode::LeftArrow, KeyCode::Backspace});
  EXPECT_EQ(t.Text(), "ab");
  EXPECT_EQ(t.CaretPosition(), 1u);
  t.ApplyTyping("ñ\x01ñ", {});  // control characters are dropped
  EXPECT_EQ(t.Text(), "aññb");
  // The text has 4 characters and the caret is at 3, so only x is accepted, giving "aññxb". Home
  // then moves to the start and Delete removes the a.
  t.ApplyTyping("xyz", {KeyCode::Home, KeyCode::Delete});  // only one more fits the limit of 5
  EXPECT_EQ(t.Text(), "ññxb");
  t.ApplyTyping("", {KeyCode::Escape});
  EXPECT_FALSE(t.IsFocused());
}

TEST_F(Widgets, TypingKeepsItsOrderAndCtrlASelectsAll) {
  Entity& e = Rect("Name", {100, 100}, {400, 50});
  auto& t = e.AddComponent<TextInput>();
  InputDevices& dev = input.Devices();
  Click({150, 120});
  ASSERT_TRUE(t.IsFocused());
  // A slow frame carries a typo, two quick Backspaces and the rest of the name, in that order.
  for (const char* c : {"A", "l", "x", "x"}) dev.OnTextInput(c);
  dev.OnKeyDown(KeyCode::Backspace);
  dev.OnKeyDown(KeyCode::Backspace, true);
  for (const char* c : {"i", "c", "e"}) dev.OnTextInput(c);
  Step();
  EXPECT_EQ(t.Text(), "Alice");
  dev.OnKeyUp(KeyCode::Backspace);
  // Ctrl+A selects the whole name; typing replaces it.
  dev.OnKeyDown(KeyCode::LeftControl);
  dev.OnKeyDown(KeyCode::A);
  Step();
  EXPECT_TRUE(t.AllSelected());
  EXPECT_EQ(t.Text(), "Alice");
  dev.OnKeyUp(KeyCode::A);
  dev.OnKeyUp(KeyCode::LeftControl);
  dev.OnTextInput("Bob");
  Step();
  EXPECT_EQ(t.Text(), "Bob");
  EXPECT_FALSE(t.AllSelected());
  // Selected, then Backspace empties it; a cursor key only ends the selection.
  t.ApplyEdits({{KeyCode::A, "", true}, {KeyCode::Backspace, "", false}});
  EXPECT_EQ(t.Text(), "");
  t.ApplyEdits({{KeyCode::None, "Carol", false},
                {KeyCode::A, "", true},
                {KeyCode::End, "", false},
                {KeyCode::None, "!", false}});
  EXPECT_EQ(t.Text(), "Carol!");
  EXPECT_FALSE(input.GetKey(KeyCode::A)) << "keys typed into the field are no game keys";
}

TEST_F(Widgets, EscapeClosesAnOpenListAndNothingElse) {
  Entity& e = Rect("Picker", {100, 400}, {300, 50});
  auto& p = e.AddComponent<Picker>();
  p.AddOptions({"English", "Deutsch"});
  Click({200, 420});
  ASSERT_TRUE(p.IsOpen());
  input.Devices().OnKeyDown(KeyCode::Escape);
  Step();
  EXPECT_FALSE(p.IsOpen());
  EXPECT_FALSE(input.GetKeyDown(KeyCode::Escape)) << "the Escape that closed the list does not also go back";
  EXPECT_EQ(p.Value(), 0);
  input.Devices().OnKeyUp(KeyCode::Escape);
  Step();
  input.Devices().OnKeyDown(KeyCode::Escape);
  Step();
  EXPECT_TRUE(input.GetKeyDown(KeyCode::Escape)) << "with no list open Escape is the game's";
}

// The toggle starts off, so the first click switches it on. The graphic's active state follows the
// value in both directions.
TEST_F(Widgets, ToggleFlipsAndShowsItsGraphic) {
  Entity& e = Rect("Toggle", {0, 0}, {50, 50});
  auto& tg = e.AddComponent<Toggle>();
  Entity& check = Rect("Check", {0, 0}, {50, 50}, &e);
  tg.graphic = &check;
  std::vector<bool> values;
  tg.onValueChanged.AddListener([&](bool v) { values.push_back(v); });
  Click({10, 10});
  EXPECT_TRUE(tg.IsOn());
  EXPECT_TRUE(check.ActiveSelf());
  tg.SetIsOn(true);  // unchanged: no event
  Click({10, 10});
  EXPECT_EQ(values, (std::vector<bool>{true, false}));
  EXPECT_FALSE(check.ActiveSelf());
}

using Layout = UiFixture;

TEST_F(Layout, CanvasScalesAnchorsPivotsAndOffsets) {
  // Twice the fixture's screen in both directions, where the scale is 1, so every canvas unit
  // becomes 2 pixels.
  input.Devices().SetScreenSize(2560, 1440);
  Entity& e = world.CreateEntity("Corner", &canvas);
  auto& r = e.AddComponent<UiRect>();
  r.anchorMin = r.anchorMax = {1, 1};  // top-right corner
  r.pivot = {1, 1};
  r.anchoredPosition = {-10, -20};
  r.sizeDelta = {100, 50};
  Entity& fill = world.CreateEntity("Fill", &e);
  fill.AddComponent<UiRect>().Stretch({5, 5}, {5, 5});
  ui.Layout();
  EXPECT_FLOAT_EQ(ui.ScaleOf(e), 2);
  ASSERT_TRUE(ui.RectOf(e));
  // Offset (-10, -20) and size 100 x 50 double to (-20, -40) and 200 x 100. With the pivot on the
  // top-right corner, the rectangle starts at x 2340, y 1300.
  EXPECT_EQ(*ui.RectOf(e), (ScreenRect{2560 - 20 - 200, 1440 - 40 - 100, 200, 100}));
  // The 5-unit margins become 10 pixels on each side, so the 200 x 100 parent leaves 180 x 80
  // starting at x 2350, y 1310.
  EXPECT_EQ(*ui.RectOf(fill), (ScreenRect{2560 - 220 + 10, 1440 - 140 + 10, 180, 80}));
  EXPECT_EQ(e.Position(), Vector3(2560 - 20, 1440 - 40, 0)) << "the entity sits at its pivot in pixels";
  // A 2:1 wide screen scales between width and height.
  EXPECT_NEAR(canvas.GetComponent<Canvas>()->ScaleFactorFor(2560, 720), std::sqrt(2.0f), 1e-5f);
}

// A position set on the entity by hand between two layouts is taken over into the rectangle
// instead of being overwritten by the next layout.
TEST_F(Layout, MovingTheEntityMovesItsRectangle) {
  Entity& knob = Rect("Knob", {100, 100}, {40, 40});
  ui.Layout();
  knob.SetPosition({300, 200, 0});  // the stick moves its knob to the finger
  ui.Layout();
  EXPECT_EQ(*ui.RectOf(knob), (ScreenRect{300, 200, 40, 40}));
  EXPECT_EQ(knob.Position(), Vector3(300, 200, 0));
  // Repeating the layout without a change must not shift anything, or the taken-over move would be
  // applied twice.
  ui.Layout();
  EXPECT_EQ(*ui.RectOf(knob), (ScreenRect{300, 200, 40, 40}));
  // Moving to another parent keeps the rectangle's own anchoring: no hand move is read into it.
  Entity& box = Rect("Box", {500, 500}, {100, 100});
  ui.Layout();
  // The knob keeps its offset of {300, 200}, now measured from Box's corner at {500, 500}, which
  // puts it at {800, 700}. The preceding layout gives Box its place first.
  knob.SetParent(&box);
  ui.Layout();
  EXPECT_EQ(*ui.RectOf(knob), (ScreenRect{800, 700, 40, 40}));
}

TEST_F(Layout, VerticalGroupStacksActiveChildrenFromTheTop) {
  Entity& list = Rect("List", {0, 0}, {300, 500});
  auto& g = list.AddComponent<VerticalLayoutGroup>();
  g.paddingTop = 10;
  g.paddingLeft = 5;
  g.paddingRight = 5;
  g.spacing = 4;
  // The group decides the position and the width of its children, so this corner and the width 50
  // are ignored. Only the height of 30 is kept.
  Entity& a = Rect("A", {999, 999}, {50, 30}, &list);
  Entity& hidden = Rect("Hidden", {0, 0}, {50, 30}, &list);
  hidden.SetActive(false);
  Entity& b = Rect("B", {0, 0}, {50, 40}, &list);
  ui.Layout();
  // The list's top is at y 500, so A's lower edge is 500 - 10 - 30 = 460, and its width is 300
  // less the two side paddings of 5.
  EXPECT_EQ(*ui.RectOf(a), (ScreenRect{5, 500 - 10 - 30, 290, 30}));
  // B follows A directly, with a single spacing of 4: 460 - 4 - 40 = 416. The inactive child
  // between them takes neither height nor spacing.
  EXPECT_EQ(*ui.RectOf(b), (ScreenRect{5, 500 - 10 - 30 - 4 - 40, 290, 40}));
  EXPECT_FALSE(ui.RectOf(hidden));
  // The group now sets the list's own height from its content: padding, two rows and one gap make
  // 84 in place of 500.
  g.fitContent = true;
  ui.Layout();
  EXPECT_FLOAT_EQ(list.GetComponent<UiRect>()->sizeDelta.y, 10 + 30 + 4 + 40);
}

// Ten rows of 50 in a view of 200 at y 100..300: rows 0 to 3 show, the rest wait below the view.
TEST_F(Routing, ScrollViewClipsScrollsAndTurnsADragIntoAScroll) {
  Entity& view = Rect("View", {0, 100}, {300, 200});
  view.AddComponent<VerticalLayoutGroup>();
  auto& scroll = view.AddComponent<ScrollView>();
  std::vector<int> clicks(10, 0);
  // The group stacks the rows, so row i spans y 250 - 50i to 300 - 50i while the view is
  // unscrolled. The index is captured by value so that each listener counts its own row.
  for (int i = 0; i < 10; ++i) {
    Entity& row = Rect("Row" + std::to_string(i), {0, 0}, {300, 50}, &view);
    row.AddComponent<Image>();
    row.AddComponent<Button>().onClick.AddListener([&clicks, i] { ++clicks[i]; });
  }
  // Clicks a point and returns the index of the row whose counter changed, or -1 if none did. It
  // finds the row by effect, so it tests clipping and scrolling together.
  auto clicked = [&](Point2 p) {
    std::vector<int> before = clicks;
    Click(p);
    for (int i = 0; i < 10; ++i)
      if (clicks[i] != before[i]) return i;
    return -1;
  };
  Step();
  // Ten rows of 50 make 500, which is 300 more than the view's height of 200.
  EXPECT_FLOAT_EQ(scroll.Overflow(), 300);
  EXPECT_EQ(clicked({150, 125}), 3);
  EXPECT_EQ(clicked({150, 75}), -1) << "row 4 lies below the view and must not take the click";

  // Puts the pointer over the view, so that the wheel acts on it.
  input.Devices().OnMouseMotion(150, 720 - 200, 0, 0);
  input.Devices().OnMouseWheel(-1);  // towards the user: further down the list
  Step();
  EXPECT_FLOAT_EQ(scroll.scrollPosition, 60);
  // The point lies 175 below the view's top. With 60 scrolled away it is 235 into the content,
  // which is row 4 (200..250).
  EXPECT_EQ(clicked({150, 125}), 4);

  input.Devices().OnMouseWheel(-20);
  Step();
  EXPECT_FLOAT_EQ(scroll.scrollPosition, 300) << "the scroll stops at the end of the content";
  // Now the point is 175 + 300 = 475 into the content, inside the last row.
  EXPECT_EQ(clicked({150, 125}), 9);
  input.Devices().OnMouseWheel(20);
  Step();
  EXPECT_FLOAT_EQ(scroll.scrollPosition, 0);

  // A finger that presses row 1 and slides up 100 scrolls by 100 and clicks nothing.
  input.Devices().OnFingerDown(1, 150, 720 - 225);
  Step();
  // The finger ends at y 325, above the view's top edge at 300, and the scroll still follows it
  // over the full distance.
  input.Devices().OnFingerMove(1, 150, 720 - 325);
  Step();
  input.Devices().OnFingerUp(1, 150, 720 - 325);
  Step();
  EXPECT_FLOAT_EQ(scroll.scrollPosition, 100);
  // Rows 3, 4 and 9 were clicked earlier, which leaves seven zeros. A click on row 1 would have
  // made it six.
  EXPECT_EQ(std::count(clicks.begin(), clicks.end(), 0), 7) << "the slide must not click the row it began on";

  // Fewer rows than fit: nothing to scroll, and a stale scroll position is taken back.
  for (int i = 4; i < 10; ++i) view.Children()[static_cast<size_t>(i)]->SetActive(false);
  Step();
  Step();
  // The four remaining rows add up to 200, exactly the view's height.
  EXPECT_FLOAT_EQ(scroll.Overflow(), 0);
  EXPECT_FLOAT_EQ(scroll.scrollPosition, 0);
  // The point is 25 below the top, which is row 0 only if the old position of 100 was really
  // dropped. Otherwise row 2 would be there.
  EXPECT_EQ(clicked({150, 275}), 0);
}

namespace {

// One press of a pad key, down and up over two frames.
void PadPress(UiFixture& f, KeyCode key) {
  f.input.Devices().OnPadButton(1, key, true);
  f.Step();
  f.input.Devices().OnPadButton(1, key, false);
  f.Step();
}

}  // namespace

TEST_F(Routing, APadMovesAHighlightBetweenWhatAPointerCouldPressAndPressesIt) {
  input.Devices().OnPadAdded(1, "Test Pad");
  // A column of two buttons, a third to the right of the lower one, one greyed out and one covered.
  int top = 0, lower = 0, right = 0, grey = 0, covered = 0;
  Button& topButton = MakeButton("Top", {100, 500}, {200, 60}, &top);
  Button& lowerButton = MakeButton("Lower", {100, 400}, {200, 60}, &lower);
  Button& rightButton = MakeButton("Right", {400, 400}, {200, 60}, &right);
  MakeButton("Grey", {100, 300}, {200, 60}, &grey).SetInteractable(false);
  MakeButton("Covered", {100, 200}, {200, 60}, &covered);
  Rect("Cover", {0, 150}, {1280, 150}).AddComponent<Image>();
  Step();

  PadPress(*this, KeyCode::PadDpadDown);
  EXPECT_EQ(ui.PadFocus(), &topButton) << "the first press shows the highlight at the top left";
  EXPECT_TRUE(topButton.IsPadFocused());
  PadPress(*this, KeyCode::PadDpadDown);
  EXPECT_EQ(ui.PadFocus(), &lowerButton);
  EXPECT_FALSE(topButton.IsPadFocused());
  PadPress(*this, KeyCode::PadDpadDown);
  EXPECT_EQ(ui.PadFocus(), &lowerButton) << "nothing below that a pointer could press";
  input.Devices().OnPadAxis(1, PadAxis::LeftX, 0.9f);
  Step();
  input.Devices().OnPadAxis(1, PadAxis::LeftX, 0);
  Step();
  EXPECT_EQ(ui.PadFocus(), &rightButton) << "the stick moves it as the D-pad does";

  input.Devices().OnPadButton(1, KeyCode::PadA, true);
  Step();
  EXPECT_EQ(right, 1);
  EXPECT_FALSE(input.GetKeyDown(KeyCode::PadA)) << "the press that clicked is no game key";
  input.Devices().OnPadButton(1, KeyCode::PadA, false);
  Step();
  EXPECT_EQ(top + lower + grey + covered, 0);

  // While the game plays, the pad is the game's.
  input.Devices().SetPadNavigation(false);
  input.Devices().OnPadButton(1, KeyCode::PadA, true);
  Step();
  EXPECT_TRUE(input.GetKeyDown(KeyCode::PadA));
  EXPECT_EQ(right, 1);
}

TEST_F(Routing, APadPressIntoATextFieldStartsTypingAndMovingOnEndsIt) {
  input.Devices().OnPadAdded(1, "Test Pad");
  Entity& e = Rect("Name", {100, 500}, {300, 60});
  auto& field = e.AddComponent<TextInput>();
  int clicks = 0;
  MakeButton("Connect", {100, 400}, {300, 60}, &clicks);
  Step();
  PadPress(*this, KeyCode::PadDpadDown);
  ASSERT_EQ(ui.PadFocus(), &field);
  PadPress(*this, KeyCode::PadA);
  ASSERT_EQ(ui.FocusedInput(), &field);
  PadPress(*this, KeyCode::PadDpadDown);
  EXPECT_EQ(ui.FocusedInput(), nullptr) << "the field no longer holds the pad";
  PadPress(*this, KeyCode::PadA);
  EXPECT_EQ(clicks, 1);
}

TEST_F(Routing, PadBPressesBackAndUpDownChooseOnAnOpenPicker) {
  input.Devices().OnPadAdded(1, "Test Pad");
  int back = 0, other = 0;
  MakeButton("Other", {100, 600}, {60, 40}, &other);  // small: not where the highlight starts
  MakeButton("BackButton", {900, 50}, {200, 60}, &back);
  Entity& e = Rect("Picker", {100, 400}, {300, 50});
  e.AddComponent<Image>();
  auto& picker = e.AddComponent<Picker>();
  picker.AddOptions({"Low", "Medium", "High"});
  Step();
  PadPress(*this, KeyCode::PadB);
  EXPECT_EQ(back, 1);
  EXPECT_EQ(other, 0);

  PadPress(*this, KeyCode::PadDpadDown);
  ASSERT_EQ(ui.PadFocus(), &picker) << "the highlight appears on the top left of the main widgets";
  PadPress(*this, KeyCode::PadA);
  ASSERT_TRUE(picker.IsOpen());
  PadPress(*this, KeyCode::PadDpadDown);
  PadPress(*this, KeyCode::PadDpadDown);
  EXPECT_EQ(picker.Value(), 2);
  PadPress(*this, KeyCode::PadDpadUp);
  EXPECT_EQ(picker.Value(), 1);
  PadPress(*this, KeyCode::PadB);
  EXPECT_FALSE(picker.IsOpen());
  EXPECT_EQ(back, 1) << "B closed the list and did not also go back";
}

TEST_F(Routing, APadMovingDownAListScrollsItIntoView) {
  input.Devices().OnPadAdded(1, "Test Pad");
  Entity& view = Rect("View", {0, 100}, {300, 200});
  view.AddComponent<VerticalLayoutGroup>();
  auto& scroll = view.AddComponent<ScrollView>();
  std::vector<Button*> rows;
  int clicks = 0;
  for (int i = 0; i < 10; ++i) {
    Entity& row = Rect("Row" + std::to_string(i), {0, 0}, {300, 50}, &view);
    row.AddComponent<Image>();
    rows.push_back(&row.AddComponent<Button>());
    rows.back()->onClick.AddListener([&clicks] { ++clicks; });
  }
  Step();
  for (int i = 0; i < 7; ++i) PadPress(*this, KeyCode::PadDpadDown);
  ASSERT_EQ(ui.PadFocus(), rows[6]);
  auto r = ui.RectOf(rows[6]->GetEntity());
  ASSERT_TRUE(r);
  EXPECT_GE(r->y, 100 - 0.01f) << "row 6 was scrolled up into the view";
  EXPECT_FLOAT_EQ(scroll.scrollPosition, 150);
  PadPress(*this, KeyCode::PadA);
  EXPECT_EQ(clicks, 1);
}

TEST_F(Routing, AShortcutKeyClicksItsButtonOnlyWhileItCanBeClicked) {
  int clicks = 0;
  Button& b = MakeButton("Take", {0, 0}, {100, 100}, &clicks);
  b.GetEntity().AddComponent<ButtonShortcut>().buttonName = "Use";
  auto press = [&] {
    input.SetButton("Use", true);
    Step();
    Step();  // held: one click per press, not per frame
    input.SetButton("Use", false);
    Step();
  };
  press();
  EXPECT_EQ(clicks, 1);
  b.interactable = false;
  press();
  EXPECT_EQ(clicks, 1) << "a greyed-out button ignores its key";
  b.interactable = true;
  b.GetEntity().SetActive(false);
  press();
  EXPECT_EQ(clicks, 1) << "a hidden button ignores its key";
  b.GetEntity().SetActive(true);
  Entity& field = Rect("Field", {200, 0}, {100, 40});
  auto& typing = field.AddComponent<TextInput>();
  ui.SetFocus(&typing);
  press();
  EXPECT_EQ(clicks, 1) << "typing an E into a text field is not the shortcut";
  ui.SetFocus(nullptr);
  press();
  EXPECT_EQ(clicks, 2);

  // A toggle with a key flips once per press and runs its value change each time.
  Entity& scope = Rect("Scope", {400, 0}, {100, 100});
  scope.AddComponent<Image>();
  auto& toggle = scope.AddComponent<Toggle>();
  std::vector<bool> values;
  toggle.onValueChanged.AddListener([&](bool on) { values.push_back(on); });
  scope.AddComponent<ButtonShortcut>().buttonName = "Use";
  b.GetEntity().SetActive(false);
  press();
  press();
  EXPECT_EQ(values, (std::vector<bool>{true, false}));
  toggle.interactable = false;
  press();
  EXPECT_EQ(values.size(), 2u) << "a greyed-out toggle ignores its key";
}

TEST_F(Routing, OnePressOfASharedKeyNeverClicksTheButtonItsClickBroughtUp) {
  int ins = 0, outs = 0;
  // "In" updates before "Out", so Out's shortcut runs later in the frame in which In's click showed it.
  Button& in = MakeButton("In", {0, 0}, {100, 100}, &ins);
  in.GetEntity().AddComponent<ButtonShortcut>().buttonName = "Use";
  Button& out = MakeButton("Out", {0, 200}, {100, 100}, &outs);
  out.GetEntity().AddComponent<ButtonShortcut>().buttonName = "Use";
  Step();  // both have started: a button that was shown before updates as soon as it is shown again
  out.GetEntity().SetActive(false);
  // Runs after the fixture's counting listener and swaps the two buttons in the middle of the
  // frame, while the key press that caused the click is still current.
  in.onClick.AddListener([&] {
    in.GetEntity().SetActive(false);
    out.GetEntity().SetActive(true);
  });
  Step();
  input.TapButton("Use");
  Step();
  EXPECT_EQ(ins, 1);
  EXPECT_TRUE(out.GetEntity().ActiveSelf());
  EXPECT_EQ(outs, 0) << "the button the click showed waits for the next press";
  // Lets a frame pass without a tap, so the second tap counts as a new press. In is hidden by now,
  // and only Out can answer it.
  Step();
  input.TapButton("Use");
  Step();
  EXPECT_EQ(outs, 1);
}

TEST(RichText, ColourMarkup) {
  const Color base = Color::White();
  struct Case {
    const char* text;
    std::vector<TextRun> runs;
  };
  // The last field of a run is the text size, with 0 where no size tag applies. Adjacent text with
  // the same style forms one run, so "bold" joins the space after its tag, and nested tags leave
  // no empty runs. A tag with an unknown colour name or a five-digit code stays in the text
  // literally, closing tag included, while an unclosed valid tag lasts to the end. In an
  // eight-digit code the last pair is alpha: 80 hex is 128 of 255.
  const Case cases[] = {
      {"plain", {{"plain", base, 0}}},
      {"a<color=red>b</color>c", {{"a", base, 0}, {"b", Color(1, 0, 0, 1), 0}, {"c", base, 0}}},
      {"<color=#00FF0080>g</color>", {{"g", Color(0, 1, 0, 128 / 255.0f), 0}}},
      {"<color=\"blue\">x</color>", {{"x", Color(0, 0, 1, 1), 0}}},
      {"<color=red><color=#0000FF>in</color>out</color>",
       {{"in", Color(0, 0, 1, 1), 0}, {"out", Color(1, 0, 0, 1), 0}}},
      {"<b>bold</b> <size=30>big</size>", {{"bold ", base, 0}, {"big", base, 30}}},
      {"<color=nope>x</color> 1 < 2", {{"<color=nope>x</color> 1 < 2", base, 0}}},
      {"<color=red>unclosed", {{"unclosed", Color(1, 0, 0, 1), 0}}},
      {"<color=#12345>bad", {{"<color=#12345>bad", base, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseRichText(c.text, base), c.runs) << c.text;
  EXPECT_EQ(StripRichText("<color=yellow>Kill</color> feed"), "Kill feed");
  EXPECT_EQ(ParseMarkupColor("Orange"), Color(1, 165 / 255.0f, 0, 1));
}

using Drawing = UiFixture;

namespace {

// A vertex colour as the draw lists store it: RGBA bytes in memory order.
uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  // Red goes into the lowest byte, which a little-endian machine stores first: opaque red is
  // 0xFF0000FF. Nothing is masked, so each argument must be within 0..255.
  return r | g << 8 | b << 16 | a << 24;
}

// True if some vertex of the draw data has colour `c` and lies inside the y-down box.
bool HasVertex(const UiDrawData& d, uint32_t c, float x0, float y0, float x1, float y1) {
  // The colour must match exactly and the box edges count as inside. One matching vertex is
  // enough, so a true result shows that something of that colour was drawn there, not that it
  // fills the box.
  for (const UiDrawList& list : d.lists)
    for (size_t i = 0; i < list.vertexCount; ++i) {
      UiVertex v = list.Vertex(i);
      if (v.color == c && v.x >= x0 && v.x <= x1 && v.y >= y0 && v.y <= y1) return true;
    }
  return false;
}

// The position in drawing order of the first vertex of colour `c` (lists in order, then vertices), or -1.
long FirstVertexOf(const UiDrawData& d, uint32_t c) {
  long n = 0;
  for (const UiDrawList& list : d.lists)
    for (size_t i = 0; i < list.vertexCount; ++i, ++n)
      if (list.Vertex(i).color == c) return n;
  return -1;
}

}  // namespace

// A name tag over a button belongs under it ("Bob" was drawn over RESPAWN); other immediate labels stay on
// top.
TEST_F(Drawing, LabelsOfTheUnderLayerAreDrawnBeneathTheCanvases) {
  Entity& button = Rect("Respawn", {100, 100}, {400, 100});
  button.AddComponent<Image>().color = Color(1, 0, 0, 1);
  ImmediateGui& gui = world.System<ImmediateGui>();
  GuiStyle style;
  style.normalTextColor = Color(0, 1, 0, 1);
  gui.Label({150, 560, 200, 40}, "Bob", style, GuiLayer::UnderCanvases);
  style.normalTextColor = Color(0, 0, 1, 1);
  gui.Label({150, 560, 200, 40}, "debug", style);
  const UiDrawData& d = BuildUiDrawData(world);
  long tag = FirstVertexOf(d, Rgba(0, 255, 0, 255));
  long panel = FirstVertexOf(d, Rgba(255, 0, 0, 255));
  long over = FirstVertexOf(d, Rgba(0, 0, 255, 255));
  ASSERT_GE(tag, 0);
  ASSERT_GE(panel, 0);
  ASSERT_GE(over, 0);
  EXPECT_LT(tag, panel) << "the tag goes first, so the button covers it";
  EXPECT_GT(over, panel);
}

TEST_F(Drawing, PanelsTextAndLabelsReachTheDrawLists) {
  Entity& panel = Rect("Panel", {100, 100}, {200, 100});
  panel.AddComponent<Image>().color = Color(1, 0, 0, 1);
  Entity& touch = Rect("TouchOnlyPanel", {600, 100}, {100, 100});
  touch.AddComponent<Image>().color = Color(0, 1, 0, 1);
  touch.AddComponent<TouchOnly>();
  Entity& label = Rect("Label", {100, 400}, {400, 50});
  auto& t = label.AddComponent<Text>();
  t.text = "HP <color=#0000FF>100</color>";
  // Multiplied by the magenta style colour below, yellow leaves only red: (1, 1, 0) times (1, 0,
  // 1) is (1, 0, 0).
  world.System<ImmediateGui>().color = Color(1, 1, 0, 1);
  GuiStyle style;
  style.normalTextColor = Color(1, 0, 1, 1);
  world.System<ImmediateGui>().Label({10, 10, 300, 40}, "outlined", style);
  ASSERT_EQ(world.System<ImmediateGui>().Labels().size(), 1u);
  EXPECT_EQ(world.System<ImmediateGui>().Labels()[0].color, Color(1, 0, 0, 1))
      << "style colour times GUI colour";

  input.SetTouchMode(TouchMode::Off);
  const UiDrawData* d = &BuildUiDrawData(world);
  EXPECT_GT(d->TotalVertexCount(), 0);
  EXPECT_EQ(d->width, 1280);
  EXPECT_EQ(d->height, 720);
  // y-down: the panel at y 100..200 up from the bottom of 720 is 520..620 from the top.
  EXPECT_TRUE(HasVertex(*d, Rgba(255, 0, 0, 255), 100, 520, 300, 620));
  EXPECT_FALSE(HasVertex(*d, Rgba(0, 255, 0, 255), 0, 0, 1280, 720)) << "touch-only panel hidden";
  // The label's y 400..450 measured from the bottom is 270..320 from the top.
  EXPECT_TRUE(HasVertex(*d, Rgba(0, 0, 255, 255), 100, 270, 500, 320)) << "the blue digits of the label";
  // The immediate label's rectangle is already y down, so 10, 10, 300, 40 is used without a flip.
  // The box keeps it apart from the panel, which is the same red.
  EXPECT_TRUE(HasVertex(*d, Rgba(255, 0, 0, 255), 10, 10, 310, 50)) << "the immediate label";
  // Only the touch mode changes, and no frame runs: the visibility of touch-only elements is
  // decided each time the draw data is built.
  input.SetTouchMode(TouchMode::On);
  d = &BuildUiDrawData(world);
  EXPECT_TRUE(HasVertex(*d, Rgba(0, 255, 0, 255), 600, 520, 700, 620));
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  UiTextures::Of(world).FontAtlasPixels(&pixels, &w, &h);
  EXPECT_TRUE(pixels && w > 0 && h > 0);
}

namespace {

// One client's screen with a 400 x 200 sprite image that keeps its proportions.
struct SpriteScreen {
  World world{UiContent()};
  SpriteScreen() {
    world.System<Input>().Devices().SetScreenSize(1280, 720);
    Entity& canvas = world.CreateEntity("Canvas");
    canvas.AddComponent<Canvas>();
    Entity& e = world.CreateEntity("Icon", &canvas);
    auto& r = e.AddComponent<UiRect>();
    // Everything is at the lower-left corner, so the image's box runs from x 0 to 400.
    r.anchorMin = r.anchorMax = r.pivot = {0, 0};
    r.sizeDelta = {400, 200};
    auto& img = e.AddComponent<Image>();
    img.sprite.path = "Icons/wide";
    img.preserveAspect = true;
  }
  // The y-down horizontal extent of the sprite's quad.
  std::pair<float, float> SpriteSpan() {
    const UiDrawData& d = BuildUiDrawData(world);
    UiTextureId id = UiTextures::Of(world).SpriteId("Icons/wide");
    // Starts with an inverted range. If no command uses the sprite's texture, the width comes out
    // hugely negative and the callers' checks fail.
    float lo = 1e9f, hi = -1e9f;
    for (const UiDrawList& list : d.lists)
      for (const UiDrawCommand& cmd : list.commands) {
        if (cmd.texture != id) continue;
        for (unsigned k = 0; k < cmd.elementCount; ++k) {
          // Indices are relative to the command's own vertex offset, so both offsets are needed to
          // reach the right vertex.
          UiVertex v = list.Vertex(cmd.vertexOffset + list.indices[cmd.indexOffset + k]);
          lo = std::min(lo, v.x);
          hi = std::max(hi, v.x);
        }
      }
    return {lo, hi};
  }
};

}  // namespace

TEST(UiTextures, TwoWorldsInOneProcessKeepTheirOwnSpriteTablesAndAtlases) {
  // Held by pointer so that it can be destroyed before b, the reverse of what two local objects
  // would do.
  auto a = std::make_unique<SpriteScreen>();
  SpriteScreen b;
  UiTextures& ta = UiTextures::Of(a->world);
  UiTextures& tb = UiTextures::Of(b.world);
  ASSERT_NE(&ta, &tb);

  // Each world numbers its sprites in its own order, whatever the other did first.
  UiTextureId health = ta.SpriteId("Icons/health");
  UiTextureId armorInA = ta.SpriteId("Icons/armor");
  UiTextureId armorInB = tb.SpriteId("Icons/armor");
  EXPECT_EQ(armorInB, health) << "the first sprite of each world gets the same number";
  EXPECT_NE(armorInA, armorInB);
  EXPECT_EQ(tb.SpritePath(armorInB), "Icons/armor");
  EXPECT_EQ(ta.SpritePath(health), "Icons/health") << "same number, other world, other sprite";
  EXPECT_EQ(tb.SpritePath(armorInA), "") << "a's numbers mean nothing in b";
  unsigned char* atlasA = nullptr;
  unsigned char* atlasB = nullptr;
  int aw = 0, ah = 0, bw = 0, bh = 0;
  ta.FontAtlasPixels(&atlasA, &aw, &ah);
  tb.FontAtlasPixels(&atlasB, &bw, &bh);
  EXPECT_NE(atlasA, atlasB) << "each world has its own atlas";

  // A sprite size the renderer of a learnt stays in a: b still fills the whole rectangle.
  ta.SetSpriteSize("Icons/wide", 100, 100);
  EXPECT_EQ(tb.SpriteSize("Icons/wide"), nullptr);
  auto [aLo, aHi] = a->SpriteSpan();
  auto [bLo, bHi] = b.SpriteSpan();
  EXPECT_NEAR(aHi - aLo, 200, 0.5f) << "square sprite in a 400 x 200 box: 200 wide";
  EXPECT_NEAR(bHi - bLo, 400, 0.5f) << "size unknown in b: the whole box";

  // b's atlas and ImGui context outlive a.
  a.reset();
  // Builds b's draw data again after a is gone, which would fail if b depended on anything that a
  // owned.
  auto [lo, hi] = b.SpriteSpan();
  EXPECT_NEAR(hi - lo, 400, 0.5f);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  tb.FontAtlasPixels(&pixels, &w, &h);
  EXPECT_TRUE(pixels && w > 0 && h > 0);
}
