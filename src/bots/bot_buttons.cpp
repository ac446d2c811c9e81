#include "bots/bot_buttons.h"

#include "hud/gui_manager.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"
#include "util/find_object.h"

namespace fray::bots {

bool Press(World& world, Button* button) {
  if (!button || !button->interactable || !button->IsActiveAndEnabled()) return false;
  button->onClick.Invoke(world);
  return true;
}

bool PressKey(World& world, Button* button, const std::string& key) {
  if (!button || !button->interactable || !button->IsActiveAndEnabled()) return false;
  world.System<Input>().TapButton(key);
  return true;
}

Button* HudButton(const std::string& name) {
  GuiManager* gui = GuiManager::Instance();
  Entity* e = gui ? FindObject::Find(&gui->GetEntity(), name) : nullptr;
  return e ? e->GetComponent<Button>() : nullptr;
}

}  // namespace fray::bots
