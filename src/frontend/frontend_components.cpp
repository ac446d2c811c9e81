#include "frontend/frontend_components.h"

#include "frontend/controls_settings.h"
#include "frontend/i18n.h"
#include "frontend/i18n_text_translator.h"
#include "frontend/loadout.h"
#include "frontend/main_menu.h"
#include "frontend/menu_glue.h"
#include "frontend/quick_match.h"
#include "frontend/server_list.h"
#include "platform/core/component_registry.h"
#include "platform/ui/ui_event.h"
#include "util/translation.h"

namespace fray {

void RegisterFrontendComponents() {
  Translation::Install(&I18n::Translated, &I18nTextTranslator::TranslateTree);
  using R = ComponentRegistry;
  R::Add<MainMenu>("MainMenu");
  R::Add<ServerList>("ServerList");
  R::Add<ServerButton>("ServerButton");
  R::Add<I18nTextTranslator>("I18nTextTranslator");
  R::Add<CharacterSelect>("CharacterSelect");
  R::Add<SelectWeapon>("SelectWeapon");
  R::Add<SelectCamo>("SelectCamo");
  R::Add<GraphicSettings>("GraphicSettings");
  R::Add<LanguageSettings>("LanguageSettings");
  R::Add<SafeAreaSettings>("SafeAreaSettings");
  R::Add<ControlsSettings>("ControlsSettings");
  R::Add<ButtonManager>("ButtonManager");
  R::Add<OnClickLoadSomething>("OnClickLoadSomething");
  R::Add<CategoryChange>("CategoryChange");
  R::Add<Url>("Url");
  R::Add<Url2>("Url2");
  R::Add<Url3>("Url3");
  R::Add<ShowIfLinkConfigured>("ShowIfLinkConfigured");
  R::Add<Pause>("Pause");
  R::Add<QuitOnEscapeOrBack>("QuitOnEscapeOrBack");
  R::Add<QuickMatch>("QuickMatch");

  using M = UiMethods;
  M::Register("SetName", &MainMenu::SetName);
  M::Register("SetLanguage", &LanguageSettings::SetLanguage);
  M::Register("SetSafeArea", &SafeAreaSettings::SetSafeArea);
  M::Register("ResetControls", &ControlsSettings::ResetToDefaults);
  M::Register("Connect", &MainMenu::Connect);
  // Timed sequences are started through a call of their own.
  M::Register("ShowServerList", &MainMenu::RefreshServerList);
  M::Register("QuickJoin", &MainMenu::StartQuickJoin);
  M::Register("CloseMultiplayerMenu", &MainMenu::CloseMultiplayerMenu);
  M::Register("Rejoin", &MainMenu::Rejoin);
  M::Register("ExitGame", &MainMenu::ExitGame);
  M::Register("UpdateServerList", &ServerList::UpdateServerList);
  M::Register("AutoJoin", &ServerList::AutoJoin);
  M::Register("CreateServer", &ServerList::CreateServer);
  M::Register("ConnectRoom", &ServerList::ConnectRoom);
  M::Register("ConnectTypedRoom", &ServerList::ConnectTypedRoom);
  M::Register("SetMap", static_cast<void (ServerList::*)(int)>(&ServerList::SetMap));
  M::Register("SetMap", static_cast<void (ServerList::*)(const std::string&)>(&ServerList::SetMap));
  M::Register("SetMode", &ServerList::SetMode);
  M::Register("SetMaxPlayers", &ServerList::SetMaxPlayers);
  M::Register("SetBots", &ServerList::SetBots);
  M::Register("SetRoundLength", &ServerList::SetRoundLength);
  M::Register("SetMaxProps", &ServerList::SetMaxProps);
  M::Register("SetMaxVehicles", &ServerList::SetMaxVehicles);
  M::Register("JoinRoom", &ServerButton::JoinRoom);
  M::Register("OnCharacterDropdown", &CharacterSelect::OnCharacterDropdown);
  M::Register("OnPrimaryDropdown", &CharacterSelect::OnPrimaryDropdown);
  M::Register("OnSecondaryDropdown", &CharacterSelect::OnSecondaryDropdown);
  M::Register("OnWeaponSelect", &SelectWeapon::OnWeaponSelect);
  M::Register("ResetGuns", &SelectWeapon::ResetGuns);
  M::Register("ApplyWeapon", &SelectWeapon::ApplyWeapon);
  M::Register("ApplySavedWeapon", &SelectWeapon::ApplySavedWeapon);
  M::Register("OnGunSelect", &SelectCamo::OnGunSelect);
  M::Register("OnCamoSelect", &SelectCamo::OnCamoSelect);
  M::Register("ResetGuns", &SelectCamo::ResetGuns);
  M::Register("ApplyCamo", &SelectCamo::ApplyCamo);
  M::Register("SetQuality", &GraphicSettings::SetQuality);
  M::Register("LoadLevel", &ButtonManager::LoadLevel);
  M::Register("ShowPanel", &ButtonManager::ShowPanel);
  M::Register("HidePanel", &ButtonManager::HidePanel);
  M::Register("OnClick", &OnClickLoadSomething::OnClick);
  M::Register("ChangeCategory", &CategoryChange::ChangeCategory);
  M::Register("url", &Url::url);
  M::Register("url2", &Url2::url2);
  M::Register("url3", &Url3::url3);
  M::Register("ResumeButton", &Pause::ResumeButton);
}

}  // namespace fray
