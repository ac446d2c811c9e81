/*
 * Turns a press of a named input button into a click on the entity's own Button, with OnEnable
 * recording the frame that Update must let pass.
 */
#include "hud/button_key.h"

#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"

namespace fray {

void ButtonKey::Fields(FieldVisitor& v) {
  v("buttonName", buttonName);
}

void ButtonKey::OnEnable() {
  shownFrame_ = GetWorld().FrameCount();
}

void ButtonKey::Update() {
  if (shownFrame_ == GetWorld().FrameCount()) return;
  Input& input = GetWorld().System<Input>();
  // An unset or unknown name ends here, before GetButtonDown is asked about it.
  if (buttonName.empty() || !input.HasButton(buttonName) || !input.GetButtonDown(buttonName)) return;
  auto* button = GetComponent<Button>();
  if (button && button->IsInteractable()) button->onClick.Invoke(GetWorld());
}

}  // namespace fray
