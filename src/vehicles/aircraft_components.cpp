/*
 * Ties component types and their UI-callable methods to text names, so that the component registry
 * and the UI events can reach them by string. It has to run before anything looks up one of these
 * names.
 */
#include "vehicles/aircraft_components.h"

#include "platform/core/component_registry.h"
#include "platform/ui/ui_event.h"
#include "vehicles/get_in_and_out_plane.h"
#include "vehicles/helicopter_controller.h"

namespace fray {

void RegisterAircraftComponents() {
  using R = ComponentRegistry;
  R::Add<ControlPanel>("ControlPanel");
  R::Add<ControlPanelKeys>("ControlPanelKeys");
  R::Add<HeliRotorController>("HeliRotorController");
  R::Add<HelicopterController>("HelicopterController");
  R::Add<GetInAndOutPlane>("GetInAndOutPlane");

  // The names are separate from the member pointers: renaming a method in C++ leaves its string as
  // it is, and data that uses the string depends on the exact spelling.
  UiMethods::Register("UpTrue", &ControlPanel::UpTrue);
  UiMethods::Register("UpFalse", &ControlPanel::UpFalse);
  UiMethods::Register("DownTrue", &ControlPanel::DownTrue);
  UiMethods::Register("DownFalse", &ControlPanel::DownFalse);
  UiMethods::Register("ForwardTrue", &ControlPanel::ForwardTrue);
  UiMethods::Register("ForwardFalse", &ControlPanel::ForwardFalse);
  UiMethods::Register("BackTrue", &ControlPanel::BackTrue);
  UiMethods::Register("BackFalse", &ControlPanel::BackFalse);
  UiMethods::Register("LeftTrue", &ControlPanel::LeftTrue);
  UiMethods::Register("LeftFalse", &ControlPanel::LeftFalse);
  UiMethods::Register("RightTrue", &ControlPanel::RightTrue);
  UiMethods::Register("RightFalse", &ControlPanel::RightFalse);
  // These two act on GetInAndOutPlane, not on the control panel.
  UiMethods::Register("EngineOnAndOff", &GetInAndOutPlane::EngineOnAndOff);
  UiMethods::Register("AirBreaks", &GetInAndOutPlane::AirBreaks);
}

}  // namespace fray
