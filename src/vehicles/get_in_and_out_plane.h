#pragma once
#include <string>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "vehicles/vehicle_seat.h"

namespace fray {

class AeroplaneController;
class AeroplaneAudio;
class Entity;
class Rigidbody;

/// The plane's seat and cockpit: prepares the plane for a flight and parks it afterwards, brings up the
/// on-screen cockpit controls, and switches the engine and the air brakes. The flying is the flight model's.
class GetInAndOutPlane : public VehicleSeat {
 public:
  /// Cockpit controls template, its instance name and the texts the air-brake button shows.
  static constexpr const char* COCKPIT_TEMPLATE = "MobileAircraftControls";
  static constexpr const char* COCKPIT_INSTANCE = "MobileAircraftControls(Clone)";
  static constexpr const char* AIR_BRAKES_TEXT = "Air Breaks Enabled";
  /// The plane's mass while flown and while parked.
  static constexpr float FLYING_MASS = 1;
  static constexpr float PARKED_MASS = 2000;

  int playerInPlane = 0;  // actor number of the seated player (0: none)
  bool planeOccupied = false;
  bool breakingoff = true;
  bool on = false;

  GetInAndOutPlane();
  void Fields(FieldVisitor& v) override;

  void GetInPlane() { GetIn(); }
  void GetOutPlane() { GetOut(); }

  /// "On/Off": the first press on a client starts the engine, the next stops it.
  void EngineOnAndOff();
  /// "Break": air brakes on with the text "Air Breaks Enabled", off with an empty text.
  void AirBreaks();

  /// Entry, after "curVehicleViewId" is set: mass 1, plane sounds on, "Particles" and "Trails" shown.
  void PrepareForFlight();
  /// Entry, with the HUD: a fresh cockpit-controls instance with "On/Off" and "Break" bound to this plane.
  Entity* CreateCockpit();
  /// Entry, at the end: the flight model flies again.
  void Unpark();
  /// Exit, after "curVehicleViewId" is -1: mass 2000, plane sounds off, "Particles" and "Trails" hidden.
  void ShutDown();
  /// Exit, with the HUD: destroys the cockpit-controls instance by its name.
  void DestroyCockpit();
  /// Exit, at the end: air brakes released and the plane parked.
  void Park();

 protected:
  void OnSeatBeforeHud(bool in) override;
  void OnSeatAfterHud(bool in) override;
  void OnSeatDone(bool in) override;

 private:
  AeroplaneController* FlightModel() const;
  void ShowEffects(bool shown);
};

}  // namespace fray
