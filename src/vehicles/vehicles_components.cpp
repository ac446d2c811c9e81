#include "vehicles/vehicles_components.h"

#include "platform/core/component_registry.h"
#include "platform/ui/ui_event.h"
#include "vehicles/aeroplane_controller.h"
#include "vehicles/aircraft_components.h"
#include "vehicles/car_control_cs.h"
#include "vehicles/vehicle_camera_control.h"
#include "vehicles/vehicle_seat.h"

namespace fray {

void RegisterVehiclesComponents() {
  using R = ComponentRegistry;
  R::Add<AeroplaneController>("AeroplaneController");
  R::Add<AeroplaneUserControl2Axis>("AeroplaneUserControl2Axis");
  R::Add<AeroplaneUserControl4Axis>("AeroplaneUserControl4Axis");
  R::Add<AeroplaneAudio>("AeroplaneAudio");
  R::Add<VehicleSeatTrigger>("VehicleSeatTrigger");
  R::Add<CarControlCS>("CarControlCS");
  R::Add<CarMusic>("CarMusic");
  R::Add<VehicleCameraControl>("VehicleCameraControl");
  RegisterAircraftComponents();

  UiMethods::Register("GetInCar", &CarControlCS::GetInCar);
  UiMethods::Register("GetOutCar", &CarControlCS::GetOutCar);
}

}  // namespace fray
