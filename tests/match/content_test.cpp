#include <gtest/gtest.h>

#include <filesystem>

#include "match/game_components.h"
#include "platform/core/component_registry.h"
#include "platform/core/world.h"

using namespace fray;

// Every template and scene the game ships must load: a broken file fails here, not in a match.
TEST(Content, EveryTemplateAndSceneLoads) {
  World w;
  World::Scope scope(w);
  int templates = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(FRAY_CONTENT_DIR) + "/templates")) {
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
