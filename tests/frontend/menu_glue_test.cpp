#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "frontend/i18n.h"
#include "frontend/menu_glue.h"
#include "platform/core/application.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/render_system.h"
#include "platform/ui/ui.h"

using namespace fray;

namespace {
// Catches links instead of starting a browser.
struct OpenedLinks {
  std::vector<std::string> links;
  OpenedLinks() {
    // The opener holds a pointer to this object, so the object must stay in place while it is
    // installed. Returning true reports the link as opened.
    Application::SetURLOpener([this](const std::string& url) {
      links.push_back(url);
      return true;
    });
  }
  // Without this, a link opened by a later test would be written into a list that no longer
  // exists.
  ~OpenedLinks() { Application::SetURLOpener({}); }
};
}  // namespace

TEST(Pause, SecondPressDoesNotUnpauseEscapeResumes) {
  World w;
  World::Scope scope(w);
  Entity& menu = w.CreateEntity("PauseMenu");
  auto& pause = w.CreateEntity("Pause").AddComponent<Pause>();
  pause.menu = Ref<Entity>(&menu);
  Input& input = w.System<Input>();
  // The rows run in order on one component, so each expectation builds on the state the row before
  // has left.
  struct Step {
    const char* what;
    bool pausePress, escape;
    bool paused;
  };
  std::vector<Step> steps = {
      {"nothing pressed: hidden from the first frame", false, false, false},
      {"escape while unpaused does nothing", false, true, false},
      {"pause shows the menu", true, false, true},
      {"a second pause press is ignored", true, false, true},
      {"escape resumes", false, true, false},
      {"pause again", true, false, true},
  };
  for (const Step& s : steps) {
    if (s.pausePress) input.TapButton("Pause");
    // Down before the frame and up after it makes exactly one press. A key left down would not
    // count as a new press in a later row.
    if (s.escape) input.Devices().OnKeyDown(KeyCode::Escape);
    w.Frame(0.02f);
    if (s.escape) input.Devices().OnKeyUp(KeyCode::Escape);
    EXPECT_EQ(pause.isPaused, s.paused) << s.what;
    EXPECT_EQ(menu.ActiveSelf(), s.paused) << s.what;
  }
  // The menu follows the flag every frame, whatever else shows it.
  pause.ResumeButton(false);
  // Shows the menu without touching the flag, so the next frame has to hide it again.
  menu.SetActive(true);
  w.Frame(0.02f);
  EXPECT_FALSE(menu.ActiveSelf());
}

TEST(QuitOnEscapeOrBack, EscapeQuits) {
  World w;
  World::Scope scope(w);
  w.CreateEntity("Quit").AddComponent<QuitOnEscapeOrBack>();
  // A frame without any key comes first, to show that the request stems from Escape and not from
  // the component starting.
  w.Frame(0.02f);
  EXPECT_FALSE(w.QuitRequested());
  w.System<Input>().Devices().OnKeyDown(KeyCode::Escape);
  w.Frame(0.02f);
  EXPECT_TRUE(w.QuitRequested());
}

TEST(CategoryChange, ShowsOnePanelAndNoneForAnIndexOutside) {
  World w;
  World::Scope scope(w);
  auto& tabs = w.CreateEntity("Tabs").AddComponent<CategoryChange>();
  std::vector<Entity*> panels;
  for (int i = 0; i < 3; ++i) {
    panels.push_back(&w.CreateEntity("Panel" + std::to_string(i)));
    tabs.category.push_back(Ref<Entity>(panels.back()));
  }
  // Each pick must also hide the panel shown before. The indexes 3 and -1 match none of the three
  // panels, so all of them end up hidden.
  for (int pick : {1, 2, 0, 3, -1}) {
    tabs.ChangeCategory(pick);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(panels[i]->ActiveSelf(), i == pick) << pick << " " << i;
  }
}

TEST(ButtonManager, PanelsAndScenes) {
  World w;
  World::Scope scope(w);
  w.LoadSceneNow("MainMenu");
  auto& buttons = w.CreateEntity("Buttons").AddComponent<ButtonManager>();
  Entity& panel = w.CreateEntity("Panel");
  buttons.HidePanel(&panel);
  EXPECT_FALSE(panel.ActiveSelf());
  buttons.ShowPanel(&panel);
  EXPECT_TRUE(panel.ActiveSelf());
  // The argument is an index into SceneNames, and the change is visible after the next frame.
  buttons.LoadLevel(1);
  w.Frame(0.02f);
  EXPECT_EQ(w.ActiveSceneName(), w.SceneNames()[1]);
}

TEST(OnClickLoadSomething, OpensLinksAndLoadsScenesByName) {
  OpenedLinks opened;
  World w;
  World::Scope scope(w);
  w.LoadSceneNow("MainMenu");
  auto& click = w.CreateEntity("Link").AddComponent<OnClickLoadSomething>();
  click.ResourceTypeToLoad = ResourceTypeOption::Web;
  click.ResourceToLoad = "https://example.org/page";
  click.OnClick();
  EXPECT_EQ(opened.links, std::vector<std::string>{"https://example.org/page"});
  // Only web links reach the browser.
  click.ResourceToLoad = "file:///etc/passwd";
  click.OnClick();
  // Still the one link from before: the refused address never reached the opener and left only the
  // log line.
  EXPECT_EQ(opened.links.size(), 1u);
  EXPECT_TRUE(w.GetLog().Contains("Could not open the link file:///etc/passwd"));
  click.ResourceTypeToLoad = ResourceTypeOption::Scene;
  click.ResourceToLoad = "SkiFi_City";
  click.OnClick();
  w.Frame(0.02f);
  EXPECT_EQ(w.ActiveSceneName(), "SkiFi_City");
}

// A content folder with only a config.json.
struct ConfigDir {
  std::filesystem::path dir;
  explicit ConfigDir(const std::string& json) {
    dir = std::filesystem::temp_directory_path() / ("fray_links_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "config.json") << json;
  }
  ~ConfigDir() { std::filesystem::remove_all(dir); }
};

TEST(Url, EachOpensItsConfiguredLinkAndOnlyConfiguredOnesAreShown) {
  OpenedLinks opened;
  ConfigDir content(R"({"profileUrl": "https://social.example.org/@fraybox", "developerPageUrl": "",
                        "videoSiteUrl": "https://video.example.org/"})");
  WorldSettings s;
  s.contentDir = content.dir.string();
  World w(s);
  World::Scope scope(w);
  Entity& e = w.CreateEntity("Links");
  e.AddComponent<Url>().url();
  e.AddComponent<Url2>().url2();
  e.AddComponent<Url3>().url3();
  EXPECT_EQ(opened.links,
            (std::vector<std::string>{"https://social.example.org/@fraybox", "https://video.example.org/"}));
  EXPECT_TRUE(w.GetLog().Contains("content/config.json has no link \"developerPageUrl\""));
  // The buttons: shown for a link that is set, hidden for one that is empty or missing.
  std::vector<std::pair<const char*, bool>> buttons = {
      {"profileUrl", true}, {"developerPageUrl", false}, {"videoSiteUrl", true}, {"noSuchKey", false}};
  std::vector<Entity*> made;
  for (auto [key, shown] : buttons) {
    Entity& b = w.CreateEntity(key);
    b.AddComponent<ShowIfLinkConfigured>().key = key;
    made.push_back(&b);
  }
  w.Frame(0.02f);
  for (size_t i = 0; i < buttons.size(); ++i)
    EXPECT_EQ(made[i]->ActiveSelf(), buttons[i].second) << buttons[i].first;
}

TEST(Url, TheShippedConfigurationOffersNoPlaceholderLinks) {
  World w;
  const nlohmann::json& config = w.GetResources().Json("config.json");
  for (const char* key : {"profileUrl", "developerPageUrl", "videoSiteUrl"}) {
    std::string link = config.value(key, "");
    EXPECT_EQ(link.find("example."), std::string::npos) << key << " is a placeholder: " << link;
  }
}

TEST(GraphicSettings, ListsTheLevelsAndAppliesTheChoiceToTheRenderer) {
  World w;
  World::Scope scope(w);
  I18n::LoadLanguage(w.GetResources(), nullptr, "en");  // the engine's names as they are
  auto& render = w.System<RenderSystem>();
  ASSERT_GE(RenderSystem::QualityLevels().size(), 3u);
  // Without a stored choice the renderer starts on the last, highest level.
  EXPECT_EQ(render.GetQualityLevel(), static_cast<int>(RenderSystem::QualityLevels().size()) - 1);
  Entity& e = w.CreateEntity("Quality");
  auto& picker = e.AddComponent<Picker>();
  auto& settings = e.AddComponent<GraphicSettings>();
  settings.qualityDropdown = Ref<Picker>(&picker);
  w.Frame(0.02f);
  EXPECT_EQ(picker.options, RenderSystem::QualityNames());
  EXPECT_EQ(picker.Value(), render.GetQualityLevel());

  // A copy, because the active settings change with the level and the old values are compared
  // below.
  QualitySettings high = render.ActiveQuality();
  picker.SetValue(0);
  // Moving the picker only selects. This call takes the selected index to the renderer.
  settings.SetQuality();
  QualitySettings low = render.ActiveQuality();
  EXPECT_EQ(render.GetQualityLevel(), 0);
  // Each step down costs less: fewer shadows, fewer pixels, fewer particles.
  EXPECT_LT(low.shadowMapSize, high.shadowMapSize);
  EXPECT_LT(low.resolutionScale, high.resolutionScale);
  EXPECT_LT(low.effectsDetail, high.effectsDetail);
  const auto& levels = RenderSystem::QualityLevels();
  for (size_t i = 1; i < levels.size(); ++i) {
    // Neighbouring levels may share a shadow map size, but the resolution scale has to grow with
    // every level.
    EXPECT_LE(levels[i - 1].shadowMapSize, levels[i].shadowMapSize);
    EXPECT_LT(levels[i - 1].resolutionScale, levels[i].resolutionScale);
    EXPECT_NE(levels[i - 1], levels[i]);
  }
  // The engine keeps the level in the preferences store.
  EXPECT_EQ(w.GetPreferences().GetInt(RenderSystem::QUALITY_KEY, -1), 0);
}

// The settings' screen cut-outs: translated choices, the choice stored by name and handed to the input
// devices at once, and read back by a later start.
TEST(SafeAreaSettings, StoresTheChoiceAndAppliesItsInsets) {
  World w;
  World::Scope scope(w);
  I18n::LoadLanguage(w.GetResources(), nullptr, "de");
  Entity& e = w.CreateEntity("SafeArea");
  auto& picker = e.AddComponent<Picker>();
  auto& settings = e.AddComponent<SafeAreaSettings>();
  settings.safeAreaDropdown = Ref<Picker>(&picker);
  w.Frame(0.02f);
  const auto& presets = SafeAreaSettings::Presets();
  ASSERT_EQ(picker.options.size(), presets.size());
  EXPECT_EQ(picker.options[0], "Keine Aussparungen") << "translated";
  EXPECT_EQ(picker.Value(), 0) << "nothing stored: no cut-outs";

  auto& devices = w.System<Input>().Devices();
  for (size_t i = 0; i < presets.size(); ++i) {
    SCOPED_TRACE(presets[i].name);
    picker.SetValue(static_cast<int>(i));
    settings.SetSafeArea();
    EXPECT_EQ(w.GetPreferences().GetString(SafeAreaSettings::PREF_SAFE_AREA, ""), presets[i].name);
    const ScreenInsets got = SafeAreaSettings::Stored(w.GetPreferences());
    for (const ScreenInsets& in : {devices.SafeAreaInsets(), got}) {
      EXPECT_EQ(in.left, presets[i].insets.left);
      EXPECT_EQ(in.top, presets[i].insets.top);
      EXPECT_EQ(in.right, presets[i].insets.right);
      EXPECT_EQ(in.bottom, presets[i].insets.bottom);
    }
  }
  EXPECT_GT(SafeAreaSettings::Stored(w.GetPreferences()).left, 0) << "the last preset has cut-outs";
  w.GetPreferences().SetString(SafeAreaSettings::PREF_SAFE_AREA, "Some old name");
  EXPECT_EQ(SafeAreaSettings::Stored(w.GetPreferences()).left, 0) << "an unknown name is no cut-out";
}

TEST(GraphicSettings, CheapChangesAloneKeepTheShadowMapSize) {
  World w;
  World::Scope scope(w);
  auto& render = w.System<RenderSystem>();
  // With false, the resolution scale follows level 1 at once, while the shadow map keeps the size
  // it had before the call.
  render.SetQualityLevel(1, false);
  EXPECT_EQ(render.ActiveQuality().resolutionScale, RenderSystem::QualityLevels()[1].resolutionScale);
  EXPECT_EQ(render.ActiveQuality().shadowMapSize, RenderSystem::QualityLevels()[2].shadowMapSize);
  // The level number is the same as before, yet the call must not be skipped: the shadow map size
  // is still to be applied.
  render.SetQualityLevel(1, true);
  EXPECT_EQ(render.ActiveQuality().shadowMapSize, RenderSystem::QualityLevels()[1].shadowMapSize);
  // A level beyond the end is clamped to the last one. Were it ignored, the level would still be
  // 1.
  render.SetQualityLevel(99);
  EXPECT_EQ(render.GetQualityLevel(), static_cast<int>(RenderSystem::QualityLevels().size()) - 1);
}
