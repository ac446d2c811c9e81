// The settings' controls page: every action with its keys and pad binding, rebinding by a click and a key or
// pad button, Escape to cancel, and Reset, all through the player's key map in the settings folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "frontend/controls_settings.h"
#include "frontend/i18n.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"

using namespace fray;

namespace {

class ControlsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    path = ::testing::TempDir() + "fraybox_controls_" + std::to_string(getpid()) + ".json";
    std::remove(path.c_str());
    WorldSettings ws;
    ws.keyMapPath = path;
    world = std::make_unique<World>(ws);
    scope = std::make_unique<World::Scope>(*world);
    I18n::LoadLanguage(world->GetResources(), nullptr, "en");
    world->LoadSceneNow("MainMenu");
    Input().Devices().SetScreenSize(1280, 720);
    Frame();
    // The settings start hidden: look among every entity.
    Entity* settings = nullptr;
    for (Entity* e : world->AllEntities())
      if (e->Name() == "SettingsPanel") settings = e;
    ASSERT_NE(settings, nullptr);
    settings->SetActive(true);
    Entity* controls = settings->FindChild("Controls");
    ASSERT_NE(controls, nullptr);
    controls->SetActive(true);
    Frame();
    page = controls->GetComponent<ControlsSettings>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->list);
  }
  void TearDown() override {
    scope.reset();
    world.reset();
    std::remove(path.c_str());
  }
  fray::Input& Input() { return world->System<fray::Input>(); }
  void Frame() { world->Frame(0.02f); }
  int Row(const std::string& action) {
    auto it = std::find(page->actions.begin(), page->actions.end(), action);
    EXPECT_NE(it, page->actions.end()) << action;
    return static_cast<int>(it - page->actions.begin());
  }
  Entity* Cell(const std::string& action, bool pad) {
    return page->list->Children()[static_cast<size_t>(Row(action))]->FindChild(pad ? "Pad" : "Key");
  }
  std::string Caption(const std::string& action, bool pad) {
    return Cell(action, pad)->FindChild("Text")->GetComponent<Text>()->text;
  }
  void ClickOn(Entity* e) {
    auto r = world->System<Ui>().RectOf(*e);
    ASSERT_TRUE(r);
    Point2 c = r->Center();
    Input().Devices().OnMouseMotion(c.x, 720 - c.y, 0, 0);
    Input().Devices().OnMouseButton(0, true, c.x, 720 - c.y);
    Frame();
    Input().Devices().OnMouseButton(0, false, c.x, 720 - c.y);
    Frame();
  }
  void Key(KeyCode k) {
    Input().Devices().OnKeyDown(k);
    Frame();
    Input().Devices().OnKeyUp(k);
    Frame();
  }
  void PadButton(KeyCode k) {
    Input().Devices().OnPadButton(1, k, true);
    Frame();
    Input().Devices().OnPadButton(1, k, false);
    Frame();
  }
  nlohmann::json File() {
    std::ifstream in(path);
    if (!in) return nullptr;
    return nlohmann::json::parse(in, nullptr, false);
  }

  std::string path;
  std::unique_ptr<World> world;
  std::unique_ptr<World::Scope> scope;
  ControlsSettings* page = nullptr;
};

}  // namespace

TEST_F(ControlsPage, EveryRowIsAnActionOfTheKeyMapWithBothItsBindingsShown) {
  ASSERT_EQ(page->list->Children().size(), page->actions.size());
  for (const std::string& a : page->actions) {
    SCOPED_TRACE(a);
    std::string name = a.back() == '+' || a.back() == '-' ? a.substr(0, a.size() - 1) : a;
    if (a != "Look") {
      EXPECT_TRUE(a == name ? Input().HasButton(name) : Input().HasAxis(name));
    }
    EXPECT_FALSE(Caption(a, false).empty());
    EXPECT_FALSE(Caption(a, true).empty());
  }
  // Each button the key map defines for a person to press has its row.
  for (const std::string& b : Input().Mapping().MappedButtonNames())
    EXPECT_NE(std::find(page->actions.begin(), page->actions.end(), b), page->actions.end()) << b;
  struct Shown {
    const char* action;
    const char* key;
    const char* pad;
  };
  for (Shown s : {Shown{"Jump", "Space", "A"}, Shown{"Fire", "LMB", "RT"}, Shown{"Vertical+", "W, \u2191", "LS \u2191"},
                  Shown{"Horizontal-", "A, \u2190", "LS \u2190"}, Shown{"Weapon1", "1", "D-pad \u2191"},
                  Shown{"Sit", "Left Ctrl, Z", "B"}, Shown{"Look", "Mouse", "RS"}, Shown{"Remove", "X", "\u2014"}}) {
    EXPECT_EQ(Caption(s.action, false), s.key) << s.action;
    EXPECT_EQ(Caption(s.action, true), s.pad) << s.action;
  }
}

TEST_F(ControlsPage, AKeyAndAPadButtonRebindTheirOwnSideOnlyAndApplyAtOnce) {
  ClickOn(Cell("Jump", false));
  ASSERT_EQ(page->WaitingRow(), Row("Jump"));
  EXPECT_EQ(Caption("Jump", false), "...");
  Key(KeyCode::K);
  EXPECT_FALSE(page->WaitingRow());
  EXPECT_EQ(Caption("Jump", false), "K");
  EXPECT_EQ(Caption("Jump", true), "A") << "the pad's binding stays";
  EXPECT_EQ(File()["buttons"]["Jump"], nlohmann::json::parse(R"(["K", "PadA"])"));
  Input().Devices().OnKeyDown(KeyCode::K);
  Frame();
  EXPECT_TRUE(Input().GetButtonDown("Jump")) << "the new key works without a restart";
  Input().Devices().OnKeyUp(KeyCode::K);
  Frame();

  Input().Devices().OnPadAdded(1, "Test Pad");
  ClickOn(Cell("Jump", true));
  ASSERT_EQ(page->WaitingRow(), Row("Jump"));
  PadButton(KeyCode::PadY);  // not taken by the menu's navigation while the page waits
  EXPECT_EQ(Caption("Jump", true), "Y");
  EXPECT_EQ(Caption("Jump", false), "K");
  EXPECT_EQ(File()["buttons"]["Jump"], nlohmann::json::parse(R"(["PadY", "K"])"));

  // An axis direction: the new key replaces that direction's keys; the other direction and the stick stay.
  ClickOn(Cell("Horizontal+", false));
  Key(KeyCode::L);
  EXPECT_EQ(Caption("Horizontal+", false), "L");
  EXPECT_EQ(Caption("Horizontal-", false), "A, \u2190");
  EXPECT_EQ(Caption("Horizontal+", true), "LS \u2192");
  Input().Devices().OnKeyDown(KeyCode::L);
  Frame();
  EXPECT_EQ(Input().GetAxisRaw("Horizontal"), 1);
  Input().Devices().OnKeyUp(KeyCode::L);
  Input().Devices().OnKeyDown(KeyCode::D);
  Frame();
  EXPECT_EQ(Input().GetAxisRaw("Horizontal"), 0) << "D no longer moves right";
  Input().Devices().OnKeyUp(KeyCode::D);
  Frame();
  EXPECT_EQ(File()["buttons"]["Jump"][0], "PadY") << "earlier changes are kept";
}

TEST_F(ControlsPage, EscapeCancelsAndResetGivesBackTheContentsKeys) {
  ClickOn(Cell("Fire", false));
  ASSERT_TRUE(page->WaitingRow());
  Key(KeyCode::Escape);
  EXPECT_FALSE(page->WaitingRow());
  EXPECT_EQ(Caption("Fire", false), "LMB");
  EXPECT_TRUE(File().is_null()) << "nothing written";
  Input().Devices().OnPadAdded(1, "Test Pad");
  ClickOn(Cell("Fire", false));
  PadButton(KeyCode::PadB);
  EXPECT_FALSE(page->WaitingRow()) << "B gets a pad player out of waiting for a key";
  EXPECT_EQ(Caption("Fire", false), "LMB");
  EXPECT_EQ(Caption("Fire", true), "RT");

  ClickOn(Cell("Aim", false));
  Key(KeyCode::T);
  ASSERT_EQ(Caption("Aim", false), "T");
  ClickOn(page->list->Parent()->FindChild("ResetButton"));
  EXPECT_TRUE(File().is_null()) << "the player's map is gone";
  EXPECT_EQ(Caption("Aim", false), "RMB");
  EXPECT_EQ(world->GetLog().Errors(), 0) << testing::PrintToString(world->GetLog().Lines());
}

TEST_F(ControlsPage, LookIsShownButNotRebound) {
  ClickOn(Cell("Look", false));
  EXPECT_FALSE(page->WaitingRow());
  EXPECT_FALSE(page->Rebind(Row("Look"), KeyCode::K));
  EXPECT_TRUE(File().is_null());
}
