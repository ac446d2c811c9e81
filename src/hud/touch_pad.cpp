#include "hud/touch_pad.h"

#include "platform/core/world.h"

namespace fray {

void TouchPad::Fields(FieldVisitor& v) {
  v("horizontalAxisName", horizontalAxisName);
  v("verticalAxisName", verticalAxisName);
  v("sensitivity", sensitivity);
}

void TouchPad::OnEnable() {
  // Registering replaces whatever axis was there under the same name.
  Input& input = GetWorld().System<Input>();
  horizontalAxis = input.RegisterVirtualAxis(horizontalAxisName);
  verticalAxis = input.RegisterVirtualAxis(verticalAxisName);
  // The pads lie on top of each other: only an enabled one may take the finger.
  if (auto* area = GetComponent<Image>()) area->SetEnabled(true);
}

void TouchPad::Awake() {
  // A pad that starts disabled never sees OnDisable.
  if (!Enabled())
    if (auto* area = GetComponent<Image>()) area->SetEnabled(false);
}

void TouchPad::OnDisable() {
  if (auto* area = GetComponent<Image>()) area->SetEnabled(false);
}

void TouchPad::Dragged(const PointerEventData& e) {
  drag = true;
  x = e.delta.x;
  y = e.delta.y;
  lastDragFrameNumber = static_cast<int>(GetWorld().FrameCount());
}

void TouchPad::OnPointerUp(const PointerEventData&) {
  drag = false;
  x = 0;
  y = 0;
}

void TouchPad::Update() {
  int frame = static_cast<int>(GetWorld().FrameCount());
  // A finger resting on the pad sends no drags: the look stops.
  if (drag && lastDragFrameNumber < frame - 2) {
    x = 0;
    y = 0;
  }
  if (horizontalAxis) horizontalAxis->Update(x * sensitivity);
  if (verticalAxis) verticalAxis->Update(y * sensitivity);
}

}  // namespace fray
