#pragma once
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/ui/ui.h"

namespace fray {

class TouchPad;

/// The local player's match HUD: labels and panels other code writes to, and the HUD's own button actions.
class GuiManager : public Component {
 public:
  /// The HUD of the current world, or nullptr.
  static GuiManager* Instance();

  Ref<Text> bullets_text;
  Ref<Text> hp_text;
  Ref<Text> armor_text;
  Ref<Entity> players_list;
  Ref<Entity> players_list_root;
  Ref<Entity> respawn_panel;
  Ref<Entity> mobile_panel;
  Ref<Button> respawn_button;
  Ref<Entity> spawn_menu;
  std::vector<Ref<Entity>> gravity_buttons;
  Ref<Entity> chat;
  Ref<Entity> pickup_button;
  std::vector<Ref<TouchPad>> touchpads;

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  /// The HUD is made after the scene's labels were translated: it translates its own.
  void Start() override;
  /// In a match the mouse looks only while captured and its presses on the HUD stay on the HUD.
  void OnEnable() override;
  /// Back to menu pointer behaviour.
  void OnDisable() override;
  /// Number keys select weapon slots; the mouse is captured only while playing with no panel open.
  void Update() override;

  /// The local player died: dim the screen, and allow a respawn 2 s later.
  void RespawnPanelActive();
  void OnClickRespawnButton();
  /// Leaves the room, disconnects and goes back to the main menu.
  void ExitLobby();
  void SpawnOject(const std::string& name);
  void ActiveSpawnMenu();
  void SelectWeapon(int i);
  /// Sends a chat line unless the text is empty.
  void SendMessageChat(const std::string& message);
  void ActiveGravityGunButtons(bool value);
  /// Only the first look pad feeds its axes.
  void ResetTouchpads();

 private:
  Sequence RespawnPanelSequence();
};

}  // namespace fray
