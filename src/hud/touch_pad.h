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
  float x = 0;
  float y = 0;
  bool drag = false;
  int lastDragFrameNumber = 0;
  std::shared_ptr<VirtualAxis> horizontalAxis;
  std::shared_ptr<VirtualAxis> verticalAxis;

  void Fields(FieldVisitor& v) override;
  void OnEnable() override;
  void Update() override;
  void OnPointerDown(const PointerEventData& e) override { Dragged(e); }
  void OnDrag(const PointerEventData& e) override { Dragged(e); }
  void OnPointerUp(const PointerEventData& e) override;

 private:
  void Dragged(const PointerEventData& e);
};

}  // namespace fray
