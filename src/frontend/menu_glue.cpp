#include "frontend/menu_glue.h"

#include "frontend/i18n.h"

#include "platform/core/application.h"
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
  if (I18n::Usable())
    for (std::string& name : names)
      if (auto it = I18n::Fields().find(name); it != I18n::Fields().end()) name = it->second;
  qualityDropdown->AddOptions(names);
  qualityDropdown->SetValueWithoutNotify(render.GetQualityLevel());
}

void GraphicSettings::SetQuality() {
  if (!qualityDropdown) return;
  GetWorld().System<RenderSystem>().SetQualityLevel(qualityDropdown->Value(), true);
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
  for (const Ref<Entity>& e : category)
    if (e) e->SetActive(false);
  if (num >= 0 && num < static_cast<int>(category.size()) && category[static_cast<size_t>(num)])
    category[static_cast<size_t>(num)]->SetActive(true);
}

bool OpenConfiguredLink(World& world, const std::string& key) {
  std::string link;
  try {
    if (world.GetResources().Exists("config.json")) {
      const nlohmann::json& config = world.GetResources().Json("config.json");
      if (auto it = config.find(key); it != config.end() && it->is_string()) link = it->get<std::string>();
    }
  } catch (const ContentError& e) {
    world.GetLog().Error(e.what());
  }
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
    isPaused = true;
  } else if (input.GetKeyDown(KeyCode::Escape) && isPaused) {
    isPaused = false;
  }
  if (menu) menu->SetActive(isPaused);
}

void Pause::ResumeButton(bool state) {
  isPaused = state;
}

void QuitOnEscapeOrBack::Update() {
  if (GetWorld().System<Input>().GetKeyDown(KeyCode::Escape)) GetWorld().Quit();
}

}  // namespace fray
