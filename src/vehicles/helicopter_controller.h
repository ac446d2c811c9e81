#pragma once
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/reflection.h"
#include "platform/math/vector3.h"
#include "vehicles/heli_flight.h"
#include "vehicles/vehicle_seat.h"

namespace fray {

class Entity;
class Rigidbody;
class SoundSource;
class World;

/// The six buttons of the helicopter panel. The flags are process-wide to the game, kept per world so that
/// clients in one test stay apart; the operations are bound to the "Heli Controls" buttons.
class ControlPanel : public Component {
 public:
  /// The flags of the world that is stepping now (of `world` in the second form).
  static ControlPanelFlags& Flags();
  static ControlPanelFlags& Flags(World& world);

  void UpTrue() { Flags(GetWorld()).up = true; }
  void UpFalse() { Flags(GetWorld()).up = false; }
  void DownTrue() { Flags(GetWorld()).down = true; }
  void DownFalse() { Flags(GetWorld()).down = false; }
  void ForwardTrue() { Flags(GetWorld()).forward = true; }
  void ForwardFalse() { Flags(GetWorld()).forward = false; }
  void BackTrue() { Flags(GetWorld()).back = true; }
  void BackFalse() { Flags(GetWorld()).back = false; }
  void LeftTrue() { Flags(GetWorld()).left = true; }
  void LeftFalse() { Flags(GetWorld()).left = false; }
  void RightTrue() { Flags(GetWorld()).right = true; }
  void RightFalse() { Flags(GetWorld()).right = false; }

  /// Hidden (the pilot got out), the panel's buttons can no longer be released: every flag goes back to
  /// false, so that the next flight does not start with a button held.
  void OnDisable() override { Flags(GetWorld()) = {}; }
};

/// Keyboard for the panel: a virtual button's press and release call the true and false operation of its
/// flag, so the panel's own buttons keep working beside the keys.
class ControlPanelKeys : public Component {
 public:
  std::string upButton = "HeliUp";
  std::string downButton = "HeliDown";
  std::string forwardButton = "HeliForward";
  std::string backButton = "HeliBack";
  std::string leftButton = "HeliLeft";
  std::string rightButton = "HeliRight";

  void Fields(FieldVisitor& v) override;
  void Update() override;
};

/// The local axis a rotor spins about.
enum class Axis { X = 0, Y = 1, Z = 2 };
FRAY_ENUM_NAMES(Axis, "X", "Y", "Z")

/// Spins one rotor about one local axis while `canDrive` is set.
class HeliRotorController : public Component {
 public:
  Axis RotateAxis = Axis::Y;
  float _rotarSpeed = 0;
  bool canDrive = false;
  float rotateDegree = 0;
  Vector3 OriginalRotate;

  float RotarSpeed() const { return _rotarSpeed; }
  /// Stores the speed clamped to 0..3000 degrees per second.
  void RotarSpeed(float value);

  void Fields(FieldVisitor& v) override;
  /// Records the rotor's local Euler angles.
  void Awake() override;
  void Update() override;
};

/// A helicopter: its seat, and its flight from the panel's six buttons while a player sits in it on this
/// client.
class HelicopterController : public VehicleSeat, public HeliTuning, public HeliState {
 public:
  int playerInHeli = 0;  // actor number of the seated player (0: none)
  bool heliOccupied = false;

  Ref<SoundSource> HelicopterSound;
  Ref<Rigidbody> HelicopterModel;
  Ref<HeliRotorController> MainRotorController;
  Ref<HeliRotorController> SubRotorController;
  Ref<Entity> GroundCheck;

  HelicopterController();

  float EngineForce() const { return _engineForce; }
  /// Sets the engine force and the sound pitch with it.
  void EngineForce(float value);

  void GetInHeli() { GetIn(); }
  void GetOutHeli() { GetOut(); }

  void Fields(FieldVisitor& v) override;
  /// Finds "GroundCheck".
  void Awake() override;
  /// One flight step while this client drives.
  void FixedUpdate() override;

  /// Flight on or off here and on both rotors.
  void SetCanDrive(bool on) override;
  /// After the player has left: rotors and engine stopped, a small push down, no tipping over.
  void Park();
  /// Before a flight: the body may turn freely again.
  void Unpark();

 protected:
  SoundSource* SeatSound() override { return HelicopterSound.Get(); }
  void OnSeatDone(bool in) override;

 private:
  bool GroundContact() const;
};

}  // namespace fray
