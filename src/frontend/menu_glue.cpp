#include "frontend/menu_glue.h"

#include "frontend/i18n.h"
#include "platform/core/application.h"
#include "platform/core/preferences.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/render_system.h"
#include "platform/ui/ui.h"

namespace fray {

void GraphicSettings::Fields(FieldVisitor& v) {
  v("qualityDropdown", qualityDropdown);
}

void GraphicSettings::Start() {
  if (!qualityDropdown) return;
  auto& render = GetWorld().System<RenderSystem>();
  // The engine's names are the English texts and the keys of the language files, as the menus' labels are.
  std::vector<std::string> names = RenderSystem::QualityNames();
  // A name without an entry in the language file keeps its English text.
  if (I18n::Usable())
    for (std::string& name : names)
      if (auto it = I18n::Fields().find(name); it != I18n::Fields().end()) name = it->second;
  // The options keep the order of QualityNames, because SetQuality passes the picker's index
  // straight on as the level. They go in before the value is set, so that the index has an entry
  // to select.
  qualityDropdown->AddOptions(names);
  qualityDropdown->SetValueWithoutNotify(render.GetQualityLevel());
}

void GraphicSettings::SetQuality() {
  if (!qualityDropdown) return;
  GetWorld().System<RenderSystem>().SetQualityLevel(qualityDropdown->Value(), true);
}

const std::vector<SafeAreaSettings::Preset>& SafeAreaSettings::Presets() {
  // In the screen's pixels: a phone's notch is about 90 px of a 2400 px edge, its corners' curve a third
  // of that.
  static const std::vector<Preset> presets = {
      {"No cut-outs", {0, 0, 0, 0}},
      {"Notch on the left", {96, 0, 0, 0}},
      {"Notch on the right", {0, 0, 96, 0}},
      {"Rounded corners", {32, 16, 32, 16}},
  };
  return presets;
}

ScreenInsets SafeAreaSettings::Stored(const Preferences& prefs) {
  const std::string name = prefs.GetString(PREF_SAFE_AREA, "");
  for (const Preset& p : Presets())
    if (name == p.name) return p.insets;
  return {};
}

void SafeAreaSettings::Fields(FieldVisitor& v) {
  v("safeAreaDropdown", safeAreaDropdown);
}

void SafeAreaSettings::Start() {
  if (!safeAreaDropdown) return;
  std::vector<std::string> options;
  for (const Preset& p : Presets()) options.push_back(I18n::Translated(p.name));
  safeAreaDropdown->ClearOptions();
  safeAreaDropdown->AddOptions(options);
  const std::string stored = GetWorld().GetPreferences().GetString(PREF_SAFE_AREA, "");
  int selected = 0;
  for (size_t i = 0; i < Presets().size(); ++i)
    if (stored == Presets()[i].name) selected = static_cast<int>(i);
  safeAreaDropdown->SetValueWithoutNotify(selected);
}

void SafeAreaSettings::SetSafeArea() {
  if (!safeAreaDropdown) return;
  const int i = safeAreaDropdown->Value();
  if (i < 0 || i >= static_cast<int>(Presets().size())) return;
  const Preset& p = Presets()[static_cast<size_t>(i)];
  Preferences& prefs = GetWorld().GetPreferences();
  prefs.SetString(PREF_SAFE_AREA, p.name);
  prefs.Flush();
  GetWorld().System<Input>().Devices().SetSafeAreaInsets(p.insets);
}

const std::map<std::string, std::string>& LanguageSettings::NativeNames() {
  static const std::map<std::string, std::string> names = {
      {"cs", "Čeština"},  {"de", "Deutsch"},    {"en", "English"},   {"es", "Español"},   {"fr", "Français"},
      {"it", "Italiano"}, {"nl", "Nederlands"}, {"pl", "Polski"},    {"pt", "Português"}, {"ru", "Русский"},
      {"sv", "Svenska"},  {"tr", "Türkçe"},     {"uk", "Українська"}};
  return names;
}

void LanguageSettings::Fields(FieldVisitor& v) {
  v("languageDropdown", languageDropdown);
  v("codes", codes);
}

void LanguageSettings::Start() {
  if (!languageDropdown) return;
  World& world = GetWorld();
  std::string system = "System language";
  if (I18n::Usable())
    if (auto it = I18n::Fields().find(system); it != I18n::Fields().end()) system = it->second;
  std::vector<std::string> options{system};
  codes.clear();
  for (const auto& [code, name] : NativeNames()) {
    if (code != "en" && !world.GetResources().Exists("I18n/" + code + ".txt")) continue;
    codes.push_back(code);
    options.push_back(name);
  }
  languageDropdown->ClearOptions();
  languageDropdown->AddOptions(options);
  std::string stored = world.GetPreferences().GetString(I18n::PREF_LANGUAGE, "");
  int selected = 0;
  for (size_t i = 0; i < codes.size(); ++i)
    if (codes[i] == stored) selected = static_cast<int>(i) + 1;
  languageDropdown->SetValueWithoutNotify(selected);
}

void LanguageSettings::SetLanguage() {
  if (!languageDropdown) return;
  World& world = GetWorld();
  int i = languageDropdown->Value();
  std::string code = i >= 1 && i <= static_cast<int>(codes.size()) ? codes[static_cast<size_t>(i - 1)] : "";
  Preferences& prefs = world.GetPreferences();
  if (prefs.GetString(I18n::PREF_LANGUAGE, "") == code) return;
  prefs.SetString(I18n::PREF_LANGUAGE, code);
  prefs.Flush();
  I18n::LoadLanguage();
  // The labels were translated in place when the scene started: a fresh copy of the scene takes the new
  // language everywhere.
  world.LoadScene(world.ActiveSceneName());
}

void ButtonManager::LoadLevel(int numSense) {
  GetWorld().LoadScene(numSense);
}

void ButtonManager::ShowPanel(Entity* obj) {
  if (obj) obj->SetActive(true);
}

void ButtonManager::HidePanel(Entity* obj) {
  if (obj) obj->SetActive(false);
}

void OnClickLoadSomething::Fields(FieldVisitor& v) {
  v("ResourceTypeToLoad", ResourceTypeToLoad);
  v("ResourceToLoad", ResourceToLoad);
}

void OnClickLoadSomething::OnClick() {
  switch (ResourceTypeToLoad) {
    case ResourceTypeOption::Web:
      if (!Application::OpenURL(ResourceToLoad))
        GetWorld().GetLog().Write("Could not open the link " + ResourceToLoad);
      break;
    case ResourceTypeOption::Scene:
      GetWorld().LoadScene(ResourceToLoad);
      break;
    default:
      break;
  }
}

void CategoryChange::Fields(FieldVisitor& v) {
  v("category", category);
}

void CategoryChange::ChangeCategory(int num) {
  // Hiding everything first means no old panel stays up. With three panels, an index of 3 or -1,
  // or an empty slot, leaves them all hidden.
  for (const Ref<Entity>& e : category)
    if (e) e->SetActive(false);
  if (num >= 0 && num < static_cast<int>(category.size()) && category[static_cast<size_t>(num)])
    category[static_cast<size_t>(num)]->SetActive(true);
}

std::string ConfiguredLink(World& world, const std::string& key) {
  std::string link;
  try {
    if (world.GetResources().Exists("config.json")) {
      const nlohmann::json& config = world.GetResources().Json("config.json");
      if (auto it = config.find(key); it != config.end() && it->is_string()) link = it->get<std::string>();
    }
  } catch (const ContentError& e) {
    world.GetLog().Error(e.what());
  }
  return link;
}

void ShowIfLinkConfigured::Fields(FieldVisitor& v) {
  v("key", key);
}

void ShowIfLinkConfigured::Start() {
  // A button that would open nothing is not offered.
  if (ConfiguredLink(GetWorld(), key).empty()) GetEntity().SetActive(false);
}

bool OpenConfiguredLink(World& world, const std::string& key) {
  std::string link = ConfiguredLink(world, key);
  if (link.empty()) {
    world.GetLog().Write("content/config.json has no link \"" + key + "\"");
    return false;
  }
  if (!Application::OpenURL(link)) {
    world.GetLog().Write("Could not open the link " + link + " (" + key + ")");
    return false;
  }
  return true;
}

void Url::url() {
  OpenConfiguredLink(GetWorld(), "profileUrl");
}

void Url2::url2() {
  OpenConfiguredLink(GetWorld(), "developerPageUrl");
}

void Url3::url3() {
  OpenConfiguredLink(GetWorld(), "videoSiteUrl");
}

void Pause::Fields(FieldVisitor& v) {
  v("isPaused", isPaused);
  v("menu", menu);
}

void Pause::Update() {
  Input& input = GetWorld().System<Input>();
  if (input.GetButtonDown("Pause") && !isPaused) {
    // The else branch keeps a frame in which both inputs go down from opening and closing the menu
    // at once.
    isPaused = true;
  } else if (input.GetKeyDown(KeyCode::Escape) && isPaused) {
    isPaused = false;
  }
  // Written on every update, so a flag changed by ResumeButton shows here without further calls.
  if (menu) menu->SetActive(isPaused);
}

void Pause::ResumeButton(bool state) {
  isPaused = state;
}

void QuitOnEscapeOrBack::Update() {
  if (GetWorld().System<Input>().GetKeyDown(KeyCode::Escape)) GetWorld().Quit();
}

}  // namespace fray
