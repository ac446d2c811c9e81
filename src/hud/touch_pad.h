#pragma once
#include <memory>
#include <string>

#include "platform/core/component.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"

namespace fray {

/// A look pad: finger drags on its area feed two virtual axes.
class TouchPad : public Component, public UiPointerHandler {
 public:
  std::string horizontalAxisName = "Mouse X";
  std::string verticalAxisName = "Mouse Y";
  /// Axis units per pixel of drag; the HUD sets the mouse's, so a drag looks as far as the same mouse move.
  float sensitivity = 1;
  float x = 0;
  float y = 0;
  bool drag = false;
  int lastDragFrameNumber = 0;
  std::shared_ptr<VirtualAxis> horizontalAxis;
  std::shared_ptr<VirtualAxis> verticalAxis;

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void OnEnable() override;
  /// Lets the fingers through to the pad below; its axes stay registered with their last values.
  void OnDisable() override;
  void Update() override;
  void OnPointerDown(const PointerEventData& e) override { Dragged(e); }
  void OnDrag(const PointerEventData& e) override { Dragged(e); }
  void OnPointerUp(const PointerEventData& e) override;

 private:
  void Dragged(const PointerEventData& e);
};

}  // namespace fray
