#include <gtest/gtest.h>

#include <string>

#include "frontend/menu_test_support.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"

using namespace fray;

namespace {

Entity* Named(World& w, const std::string& name, const std::string& parent = "") {
  for (Entity* e : w.AllEntities())
    if (e->Name() == name && (parent.empty() || (e->Parent() && e->Parent()->Name() == parent))) return e;
  return nullptr;
}

}  // namespace

// The create-room dialog stands clear of the screen's edges on a monitor, a 20:9 phone and a 4:3 tablet (its
// title touched the top edge).
TEST(MenuLayout, TheCreateRoomDialogKeepsClearOfTheScreenEdges) {
  struct Screen {
    const char* name;
    int width, height;
  } screens[] = {{"16:9", 1280, 720}, {"20:9", 2400, 1080}, {"4:3", 2048, 1536}};
  for (const Screen& s : screens) {
    SCOPED_TRACE(s.name);
    World w;
    World::Scope scope(w);
    w.System<Input>().Devices().SetScreenSize(s.width, s.height);
    w.LoadSceneNow("MainMenu");
    w.Frame(0.02f);
    Entity* dialog = Named(w, "CreateRoomDialog");
    ASSERT_NE(dialog, nullptr);
    dialog->Parent()->SetActive(true);
    dialog->SetActive(true);
    Ui& ui = w.System<Ui>();
    ui.Layout();
    Entity* window = Named(w, "Window", "CreateRoomDialog");
    Entity* heading = Named(w, "Heading", "Window");
    ASSERT_TRUE(window && heading);
    auto r = ui.RectOf(*window);
    ASSERT_TRUE(r);
    float margin = 8;
    EXPECT_GE(r->y, margin);
    EXPECT_LE(r->y + r->height, s.height - margin) << "the title sits below the top edge";
    EXPECT_GE(r->x, margin);
    EXPECT_LE(r->x + r->width, s.width - margin);
    // Every row of the dialog lies inside its window, above the buttons.
    auto create = ui.RectOf(*Named(w, "CreateButton", "Window"));
    ASSERT_TRUE(create);
    for (Entity* child : window->Children()) {
      auto c = ui.RectOf(*child);
      ASSERT_TRUE(c) << child->Name();
      EXPECT_GE(c->y, r->y) << child->Name();
      EXPECT_LE(c->y + c->height, r->y + r->height + 0.5f) << child->Name();
      if (child->Name().ends_with("Input") || child->Name().ends_with("Picker")) {
        EXPECT_GT(c->y, create->y + create->height) << child->Name() << " runs into the buttons";
      }
    }
  }
}

// The loadout screen covers the main menu (whose labels showed through it), and its open tab is marked.
TEST(MenuLayout, TheLoadoutCoversTheMenuAndMarksItsOpenTab) {
  World w;
  World::Scope scope(w);
  w.System<Input>().Devices().SetScreenSize(1280, 720);
  w.LoadSceneNow("MainMenu");
  w.Frame(0.02f);
  Entity* connect = w.Find("Canvas/MainPanel/ConnectButton");
  ASSERT_NE(connect, nullptr);
  Ui& ui = w.System<Ui>();
  ui.Layout();
  EXPECT_TRUE(ui.RectOf(*connect)) << "the main menu is laid out while alone";
  Entity* loadout = Named(w, "LoadoutPanel");
  ASSERT_NE(loadout, nullptr);
  loadout->SetActive(true);
  w.Frame(0.02f);
  ui.Layout();
  EXPECT_FALSE(ui.RectOf(*connect)) << "nothing of the main menu is drawn under the loadout";
  Entity* characterMark = Named(w, "Selected", "CharacterButton");
  Entity* weaponsMark = Named(w, "Selected", "WeaponsButton");
  ASSERT_TRUE(characterMark && weaponsMark);
  EXPECT_TRUE(characterMark->ActiveSelf());
  EXPECT_FALSE(weaponsMark->ActiveSelf());
  ASSERT_TRUE(test::Tap(w, Named(w, "WeaponsButton")));
  w.Frame(0.02f);
  EXPECT_FALSE(characterMark->ActiveSelf());
  EXPECT_TRUE(weaponsMark->ActiveSelf()) << "the open tab is underlined";
  loadout->SetActive(false);
  ui.Layout();
  EXPECT_TRUE(ui.RectOf(*connect)) << "back to the menu";
}
