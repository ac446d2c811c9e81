#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "game/game_components.h"
#include "platform/core/component_registry.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/platform_components.h"
#include "weapons/weapon.h"
#include "weapons/weapon_manager.h"

using namespace fray;

namespace {
// Every entity below `e` with its active flag and component types, one line each.
void Describe(const Entity& e, const std::string& path, std::vector<std::string>& out) {
  std::string line = path + (e.ActiveSelf() ? "" : " (inactive)");
  for (const auto& c : e.Components()) line += " " + c->TypeName();
  out.push_back(line);
  for (const Entity* child : e.Children()) Describe(*child, path + "/" + child->Name(), out);
}
}  // namespace

// Every template and scene the game ships must load: a broken file fails here, not in a match.
TEST(Content, EveryTemplateAndSceneLoads) {
  World w;
  World::Scope scope(w);
  int templates = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(FRAY_CONTENT_DIR "/templates"))) {
    if (entry.path().extension() != ".json") continue;
    std::string name = entry.path().stem().string();
    EXPECT_NO_THROW(w.InstantiateOrThrow(name, {}, Quaternion::Identity())) << name;
    ++templates;
  }
  EXPECT_GT(templates, 0);
  auto scenes = w.SceneNames();
  EXPECT_EQ(scenes.front(), "MainMenu");
  for (const auto& scene : scenes) EXPECT_NO_THROW(w.LoadSceneNow(scene)) << scene;
  w.Frame(0.02f);
}

// The test main registered everything once; a second registration (a tool that calls both, a test that
// registers again) must leave the same table and the same bindings.
TEST(Content, RegisteringTheGameAgainChangesNothing) {
  std::vector<std::string> before = ComponentRegistry::Names();
  for (const char* type : {"GameManager", "PlayerManager", "GuiManager", "Rigidbody", "Canvas"})
    EXPECT_TRUE(ComponentRegistry::Has(type)) << type;
  RegisterPlatformComponents();
  RegisterGameComponents();
  EXPECT_EQ(ComponentRegistry::Names(), before);
  World w;
  World::Scope scope(w);
  EXPECT_NO_THROW(w.InstantiateOrThrow("PlayerCanvas", {}, Quaternion::Identity()));
}

// Characters nest one template per weapon; each copy answers to its own player's view, and "MyPlayer" is
// the ScavGirl template itself.
TEST(Content, CharactersHoldEveryWeaponTemplateOnTheirOwnView) {
  World w;
  World::Scope scope(w);
  const std::vector<std::string> weapons = {"Revolver",      "Blaster", "Carbine",          "Sniper",
                                            "Shotgun",       "RPG",     "Grenade Launcher", "Plasma Thrower",
                                            "Flame Thrower", "Grenades"};
  std::map<std::string, std::vector<std::string>> trees;
  for (std::string name : {"MyPlayer", "MyPlayerScavGirl", "MyPlayerTrooper", "MyPlayerDroid"}) {
    SCOPED_TRACE(name);
    Entity& player = w.InstantiateOrThrow(name, {}, Quaternion::Identity());
    EXPECT_EQ(player.Name(), name);
    auto* view = player.GetComponent<net::NetworkView>();
    auto* manager = player.GetComponent<WeaponManager>();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->allWeapons.size(), weapons.size());
    int shown = 0;
    for (size_t i = 0; i < weapons.size(); ++i) {
      Weapon* weapon = manager->allWeapons[i].Get();
      ASSERT_NE(weapon, nullptr) << weapons[i];
      EXPECT_EQ(weapon->Name(), weapons[i]);
      shown += weapon->GetEntity().ActiveSelf();
      EXPECT_EQ(weapon->owner_view.Get(), view) << weapons[i];
    }
    EXPECT_EQ(shown, 1) << "the held weapon alone";
    Describe(player, "", trees[name]);
  }
  EXPECT_EQ(trees["MyPlayer"], trees["MyPlayerScavGirl"]);
  EXPECT_GT(trees["MyPlayer"].size(), 20u);
}
