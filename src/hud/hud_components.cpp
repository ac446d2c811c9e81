#include "hud/hud_components.h"

#include "hud/chat_backdrop.h"
#include "hud/chat_manager.h"
#include "hud/compass.h"
#include "hud/gui_manager.h"
#include "hud/joystick.h"
#include "hud/name_tag_sight.h"
#include "hud/score_manager.h"
#include "hud/touch_pad.h"
#include "platform/core/component_registry.h"
#include "platform/ui/ui_event.h"

namespace fray {

void RegisterHudComponents() {
  using R = ComponentRegistry;
  R::Add<ChatManager>("ChatManager");
  R::Add<ChatBackdrop>("ChatBackdrop");
  R::Add<ScoreManager>("ScoreManager");
  R::Add<TouchPad>("TouchPad");
  R::Add<Joystick>("Joystick");
  R::Add<GuiManager>("GuiManager");
  R::Add<Compass>("Compass");
  R::Add<NameTagSight>("NameTagSight");

  UiMethods::Register("RespawnPanelActive", &GuiManager::RespawnPanelActive);
  UiMethods::Register("OnClickRespawnButton", &GuiManager::OnClickRespawnButton);
  UiMethods::Register("ExitLobby", &GuiManager::ExitLobby);
  UiMethods::Register("SpawnOject", &GuiManager::SpawnOject);
  UiMethods::Register("ActiveSpawnMenu", &GuiManager::ActiveSpawnMenu);
  UiMethods::Register("SelectWeapon", &GuiManager::SelectWeapon);
  UiMethods::Register("SendMessageChat", &GuiManager::SendMessageChat);
  UiMethods::Register("ActiveGravityGunButtons", &GuiManager::ActiveGravityGunButtons);
  UiMethods::Register("ResetTouchpads", &GuiManager::ResetTouchpads);
}

}  // namespace fray
