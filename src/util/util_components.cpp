#include "util/util_components.h"

#include "platform/core/component_registry.h"
#include "platform/ui/ui_event.h"
#include "util/small_behaviours.h"

namespace fray {

void RegisterUtilComponents() {
  using R = ComponentRegistry;
  R::Add<FpsDisplay>("FpsDisplay");
  R::Add<Rotate>("Rotate");
  R::Add<Rotate1>("Rotate1");
  R::Add<RotateIcon>("RotateIcon");
  R::Add<RotateVisual>("RotateVisual");
  R::Add<RotateObjectOnTouch>("RotateObjectOnTouch");
  R::Add<NickName>("NickName");
  R::Add<IgnoreUiRaycastWhenInactive>("IgnoreUiRaycastWhenInactive");
  R::Add<Checkpoint>("Checkpoint");
  R::Add<CheckpointController>("CheckpointController");
  R::Add<LookAtTargetController>("LookAtTargetController");
  R::Add<MarkWhileShown>("MarkWhileShown");

  UiMethods::Register("TouchArea", &RotateObjectOnTouch::TouchArea);
  UiMethods::Register("NotTouchArea", &RotateObjectOnTouch::NotTouchArea);
}

}  // namespace fray
