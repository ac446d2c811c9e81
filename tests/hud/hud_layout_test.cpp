#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hud/joystick.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"
#include "util/find_object.h"

using namespace fray;

namespace {

// An element a player presses or reads: buttons, toggles, touch keys, the stick, text fields, and the vitals.
bool IsControl(const Entity& e) {
  if (e.GetComponent<Selectable>() || e.GetComponent<TouchButton>() || e.GetComponent<Joystick>() ||
      e.GetComponent<PointerEvents>())
    return true;
  const std::string& n = e.Name();
  return n == "HpText" || n == "ArmorText" || n == "BulletsText";
}

bool Overlap(const ScreenRect& a, const ScreenRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

struct Shown {
  std::string name;
  ScreenRect rect;
};

// The controls drawn on the screen as it is now, with their rectangles.
std::vector<Shown> ShownControls(Ui& ui) {
  ui.Layout();
  std::vector<Shown> out;
  for (const Ui::Node& n : ui.Nodes()) {
    Entity* e = n.entity.Get();
    if (!e || !e->ActiveInHierarchy() || n.hiddenTouch || !IsControl(*e)) continue;
    out.push_back({e->Name(), n.rect});
  }
  return out;
}

}  // namespace

// The screen's strips a cut-out takes, as rectangles (y up from the bottom edge).
std::vector<ScreenRect> CutOuts(const ScreenInsets& in, float w, float h) {
  std::vector<ScreenRect> out;
  if (in.left > 0) out.push_back({0, 0, in.left, h});
  if (in.right > 0) out.push_back({w - in.right, 0, in.right, h});
  if (in.top > 0) out.push_back({0, h - in.top, w, in.top});
  if (in.bottom > 0) out.push_back({0, 0, w, in.bottom});
  return out;
}

// The match HUD on a 16:9 monitor, a 20:9 phone and a 4:3 tablet, with the touch HUD and without, on a
// screen with no cut-out and with a notch on a long edge or at the top: no two controls overlap, none covers
// the crosshair (which stays at the screen's exact centre) and none lies in the cut-out, on foot and with
// each control that comes and goes (the pickup button, a seat's "Get in", the scope toggle) shown.
TEST(HudLayout, NoTwoControlsOverlapAndNoneCoversTheCrosshairOrACutOut) {
  struct Screen {
    const char* name;
    int width, height;
  } screens[] = {{"16:9", 1920, 1080}, {"20:9", 2400, 1080}, {"4:3", 2048, 1536}};
  struct Cut {
    const char* name;
    ScreenInsets insets;
  } cuts[] = {{"no cut-out", {}},
              {"notch left", {132, 0, 0, 0}},
              {"notch right, rounded bottom", {0, 0, 132, 48}},
              {"notch top", {0, 96, 0, 0}}};
  const char* extras[] = {"", "PickupButton", "CarKeys", "SniperAim"};
  for (const Screen& s : screens) {
    for (const Cut& cut : cuts) {
      for (bool touch : {true, false}) {
        for (const char* extra : extras) {
          SCOPED_TRACE(std::string(s.name) + ", " + cut.name + (touch ? ", touch" : ", desktop") + " with " +
                       (*extra ? extra : "nothing else"));
          World world;
          World::Scope scope(world);
          Input& input = world.System<Input>();
          input.Devices().SetScreenSize(s.width, s.height);
          input.Devices().SetSafeAreaInsets(cut.insets);
          input.SetTouchMode(touch ? TouchMode::On : TouchMode::Off);
          Ui& ui = world.System<Ui>();
          Entity* hud = world.Instantiate("PlayerCanvas", {}, Quaternion::Identity());
          ASSERT_NE(hud, nullptr);
          if (*extra) {
            Entity* e = FindObject::Find(hud, extra);
            ASSERT_NE(e, nullptr);
            e->SetActive(true);
          }
          std::vector<Shown> controls = ShownControls(ui);
          std::vector<ScreenRect> cutOuts =
              CutOuts(cut.insets, static_cast<float>(s.width), static_cast<float>(s.height));
          ASSERT_GT(controls.size(), touch ? 12u : 3u);
          // The crosshair's own box, 40 canvas units around the exact centre.
          Entity* cross = FindObject::Find(hud, "Crosshair");
          ASSERT_NE(cross, nullptr);
          std::optional<ScreenRect> crosshair = ui.RectOf(*cross);
          ASSERT_TRUE(crosshair);
          EXPECT_NEAR(crosshair->Center().x, s.width / 2.0f, 1);
          EXPECT_NEAR(crosshair->Center().y, s.height / 2.0f, 1);
          ScreenRect screen{0, 0, static_cast<float>(s.width), static_cast<float>(s.height)};
          for (size_t i = 0; i < controls.size(); ++i) {
            const Shown& a = controls[i];
            EXPECT_FALSE(Overlap(a.rect, *crosshair)) << a.name << " covers the crosshair";
            EXPECT_TRUE(a.rect.x >= 0 && a.rect.y >= 0 && a.rect.x + a.rect.width <= screen.width &&
                        a.rect.y + a.rect.height <= screen.height)
                << a.name << " runs off the screen";
            for (const ScreenRect& c : cutOuts)
              EXPECT_FALSE(Overlap(a.rect, c)) << a.name << " is in the cut-out";
            for (size_t j = i + 1; j < controls.size(); ++j)
              EXPECT_FALSE(Overlap(a.rect, controls[j].rect)) << a.name << " overlaps " << controls[j].name;
          }
        }
      }
    }
  }
}

// The plane's cockpit is a canvas of its own over the HUD: its stick, SLOW, ENGINE and AIR BRAKE keep out
// of a notch too, and off the crosshair.
TEST(HudLayout, TheCockpitKeepsOutOfTheCutOut) {
  for (ScreenInsets notch : {ScreenInsets{132, 0, 0, 0}, ScreenInsets{0, 0, 132, 48}}) {
    World world;
    World::Scope scope(world);
    Input& input = world.System<Input>();
    input.Devices().SetScreenSize(2400, 1080);
    input.Devices().SetSafeAreaInsets(notch);
    input.SetTouchMode(TouchMode::On);
    Ui& ui = world.System<Ui>();
    ASSERT_NE(world.Instantiate("MobileAircraftControls", {}, Quaternion::Identity()), nullptr);
    std::vector<Shown> controls = ShownControls(ui);
    ASSERT_GE(controls.size(), 4u);
    ScreenRect centre{1200 - 30, 540 - 30, 60, 60};
    for (const Shown& a : controls) {
      SCOPED_TRACE(a.name);
      EXPECT_FALSE(Overlap(a.rect, centre)) << "covers the crosshair";
      for (const ScreenRect& c : CutOuts(notch, 2400, 1080))
        EXPECT_FALSE(Overlap(a.rect, c)) << "in the cut-out";
    }
  }
}

// Dead, the respawn panel dims the screen; the leave button stays on top of it and takes the click.
TEST(HudLayout, TheLeaveButtonIsOnTopOfTheRespawnPanel) {
  World world;
  World::Scope scope(world);
  Input& input = world.System<Input>();
  input.Devices().SetScreenSize(1280, 720);
  Ui& ui = world.System<Ui>();
  Entity* hud = world.Instantiate("PlayerCanvas", {}, Quaternion::Identity());
  ASSERT_NE(hud, nullptr);
  FindObject::Find(hud, "RespawnPanel")->SetActive(true);
  FindObject::Find(hud, "SpawnMenu")->SetActive(true);
  ui.Layout();
  Entity* leave = FindObject::Find(hud, "ExitButton");
  ASSERT_NE(leave, nullptr);
  std::optional<ScreenRect> r = ui.RectOf(*leave);
  ASSERT_TRUE(r);
  Entity* hit = ui.Raycast(r->Center(), false);
  ASSERT_NE(hit, nullptr);
  EXPECT_TRUE(hit == leave || hit->Parent() == leave) << "the press lands on " << hit->Name();
}
