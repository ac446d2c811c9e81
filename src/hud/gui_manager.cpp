#include "hud/gui_manager.h"

#include "hud/chat_manager.h"
#include "hud/touch_pad.h"
#include "match/game_manager.h"
#include "match/network_vocabulary.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/network_client.h"
#include "util/find_object.h"
#include "util/translation.h"
#include "weapons/weapon_manager.h"

namespace fray {

GuiManager* GuiManager::Instance() {
  return World::CurrentInstance<GuiManager>();
}

void GuiManager::Fields(FieldVisitor& v) {
  v("bullets_text", bullets_text);
  v("hp_text", hp_text);
  v("armor_text", armor_text);
  v("players_list", players_list);
  v("players_list_root", players_list_root);
  v("respawn_panel", respawn_panel);
  v("mobile_panel", mobile_panel);
  v("respawn_button", respawn_button);
  v("spawn_menu", spawn_menu);
  v("gravity_buttons", gravity_buttons);
  v("chat", chat);
  v("pickup_button", pickup_button);
  v("touchpads", touchpads);
}

void GuiManager::Awake() {
  GetWorld().SetInstance(this);
}

void GuiManager::Start() {
  Translation::Tree(GetEntity());
}

void GuiManager::OnEnable() {
  GetWorld().System<Input>().Devices().SetMouseLook(true);
}

void GuiManager::OnDisable() {
  GetWorld().System<Input>().Devices().SetMouseLook(false);
  GetWorld().System<Input>().Devices().SetPadNavigation(true);  // the menus after the match
}

void GuiManager::Update() {
  Input& input = GetWorld().System<Input>();
  for (int i = 0; i < 4; ++i) {
    std::string slot = "Weapon" + std::to_string(i + 1);
    if (input.HasButton(slot) && input.GetButtonDown(slot)) SelectWeapon(i);
  }
  auto shown = [](const Ref<Entity>& e) { return e && e->ActiveSelf(); };
  GameManager* gm = GameManager::Instance();
  bool playing = gm && gm->player && !shown(respawn_panel) && !shown(spawn_menu) && !shown(players_list);
  input.SetMouseCaptureWanted(playing);
  // The pad picks among the panel's buttons while one is up; otherwise it plays, on foot or seated.
  input.Devices().SetPadNavigation(shown(respawn_panel) || shown(spawn_menu) || shown(players_list));
}

void GuiManager::RespawnPanelActive() {
  StartSequence("RespawnPanelActive", RespawnPanelSequence());
}

Sequence GuiManager::RespawnPanelSequence() {
  if (mobile_panel) mobile_panel->SetActive(false);
  if (respawn_panel) respawn_panel->SetActive(true);
  // The panel is visible during the wait, but its button does not react until the two seconds are
  // over.
  if (respawn_button) respawn_button->SetInteractable(false);
  co_await Wait(2);
  // Tested again because the button may have gone during the wait.
  if (respawn_button) respawn_button->SetInteractable(true);
}

void GuiManager::OnClickRespawnButton() {
  if (respawn_panel) respawn_panel->SetActive(false);
  if (mobile_panel) mobile_panel->SetActive(true);
  // No further delay: the player has already waited for the button to unlock.
  if (GameManager* gm = GameManager::Instance()) gm->Respawn(0);
}

void GuiManager::ExitLobby() {
  auto& net = GetWorld().System<net::NetworkClient>();
  // The room is left while the connection is still up, then the connection is closed.
  net.LeaveRoom();
  net.Disconnect();
  GetWorld().LoadScene(std::string(Vocabulary::SCENE_MAIN_MENU));
}

void GuiManager::SpawnOject(const std::string& name) {
  if (GameManager* gm = GameManager::Instance()) gm->SpawnOjectGui(name);
}

void GuiManager::ActiveSpawnMenu() {
  if (spawn_menu) spawn_menu->SetActive(!spawn_menu->ActiveSelf());
  // Runs on closing the menu as well as on opening it, and only switches the entity on; in
  // SCENE_CONSTRUCT its state is left alone.
  if (GetWorld().ActiveSceneName() != Vocabulary::SCENE_CONSTRUCT) {
    if (Entity* heli = FindObject::Find(&GetEntity(), "HeliMenu")) heli->SetActive(true);
  }
}

void GuiManager::SelectWeapon(int i) {
  GameManager* gm = GameManager::Instance();
  if (!gm || !gm->player) return;
  if (auto* wm = gm->player->GetComponent<WeaponManager>()) wm->ChangeWeapon(i);
}

void GuiManager::SendMessageChat(const std::string& message) {
  if (message.empty()) return;
  if (ChatManager* chatManager = ChatManager::Instance()) chatManager->SendMessagePlayer(message);
  // The field is emptied for the next line.
  if (Entity* field = FindObject::Find(&GetEntity(), "ChatInput"))
    if (auto* input = field->GetComponent<TextInput>()) input->SetTextWithoutNotify("");
}

void GuiManager::ActiveGravityGunButtons(bool value) {
  for (auto& b : gravity_buttons)
    if (b) b->SetActive(value);
}

void GuiManager::ResetTouchpads() {
  // Enabling a pad also enables its touch area and disabling removes it, so of three stacked pads
  // 0 takes the finger while 1 and 2 let it through.
  for (size_t i = 0; i < touchpads.size(); ++i)
    if (touchpads[i]) touchpads[i]->SetEnabled(i == 0);
}

}  // namespace fray
