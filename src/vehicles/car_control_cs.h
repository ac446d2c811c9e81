#pragma once
#include <vector>

#include "platform/core/component.h"
#include "platform/core/reflection.h"
#include "platform/math/vector3.h"
#include "vehicles/vehicle_seat.h"

namespace fray {

class WheelCollider;
class Rigidbody;
class SoundSource;

/// Which wheels a car's motor drives.
enum class DriveType { RWD, FWD, AWD };
FRAY_ENUM_NAMES(DriveType, "RWD", "FWD", "AWD")

/// Miles per hour in one metre per second.
inline constexpr float MPH_PER_MPS = 2.2369363f;

/// The four physics wheels of a car.
struct WC {
  Ref<WheelCollider> wheelFL, wheelFR, wheelRL, wheelRR;
  void Fields(FieldVisitor& v);
};

/// The four visible wheel models of a car.
struct WT {
  Ref<Entity> wheelFL, wheelFR, wheelRL, wheelRR;
  void Fields(FieldVisitor& v);
};

/// What one drive step knows: the car's state and this step's inputs.
struct CarDriveInput {
  DriveType driveTrain = DriveType::RWD;
  bool reversing = false;
  float currentSpeed = 0;       // mph
  float localForwardSpeed = 0;  // m/s along the car's own forward axis
  float decidingRpm = 0;        // rpm of the wheel that decides reversing
  float vertical = 0;           // throttle, -1..1
  float horizontal = 0;         // steering, -1..1
  bool handbrake = false;
  float maxTorque = 1000;
  float maxSpeed = 150;
  float maxReverseSpeed = 50;
  float maxSteer = 25;
  float handBrakeTorque = 500;
};

/// What one drive step sets: per wheel in the order FL, FR, RL, RR.
struct CarDriveOutput {
  float motorTorque[4] = {};
  bool driven[4] = {};  // the step writes the motor torque of these wheels only
  float steerAngle[2] = {};
  float brakeTorque[4] = {};
  bool reversing = false;
};

/// One drive step: motor torque up to the speed limit of the current direction, the reversing rule, front
/// steering and the handbrake.
CarDriveOutput CarDriveStep(const CarDriveInput& in);

/// The engine-sound routine: walks the gear thresholds up to the speed; returns the new gear and writes the
/// pitch when a gear was passed (otherwise `pitch` is left as it was).
int EngineSoundGear(const std::vector<float>& gearRatio, float currentSpeed, int gear, float& pitch);

/// A car: its seat and its driving on four physics wheels.
class CarControlCS : public VehicleSeat {
 public:
  int playerInCar = 0;  // actor number of the seated player (0: none)
  bool carOccupied = false;

  WC wheels;
  WT tires;
  std::vector<Ref<WheelCollider>> extraWheels;
  std::vector<Ref<Entity>> extraWheelObjects;
  DriveType DriveTrain = DriveType::RWD;
  Vector3 centerOfGravity;
  float maxTorque = 1000;
  float maxReverseSpeed = 50;
  float handBrakeTorque = 500;
  float maxSteer = 25;
  bool mobileInput = false;
  std::vector<float> GearRatio;
  bool reversing = false;
  float currentSpeed = 0;
  float maxSpeed = 150;
  int gear = 0;
  Vector3 localCurrentSpeed;

  CarControlCS();
  /// Every field above.
  void Fields(FieldVisitor& v) override;
  /// Takes the car's body.
  void Start() override;
  /// While this client drives: the engine sound, the drive step and the speeds; while nobody does and this
  /// client simulates the car: the parking brake; always the wheel models.
  void FixedUpdate() override;

  void GetInCar() { GetIn(); }
  void GetOutCar() { GetOut(); }
  /// A drive step from the smoothed (keyboard) inputs; nothing when `mobileInput`.
  void Drive();
  /// A drive step from the raw (on-screen) inputs; nothing unless `mobileInput`.
  void DriveMobile();
  /// Copies the physics wheels' poses onto the wheel models.
  void AllignWheels();
  /// Sets the engine sound's pitch from the speed and the gear thresholds.
  void EngineSound();
  /// An empty car holds still: no motor torque, the handbrake on all four wheels, and once at rest it keeps
  /// its place and heading, so players on foot cannot push it about and it does not creep down a slope. A
  /// knock faster than `PARK_RELEASE_SPEED` frees it until it rests again; the next driver's first drive step
  /// releases it all.
  void Park();

  /// Horizontal speeds (m/s) below which an empty car counts as at rest, and above which it was knocked.
  static constexpr float PARK_SETTLE_SPEED = 0.3f;
  static constexpr float PARK_RELEASE_SPEED = 1.5f;

 private:
  void DriveWith(float vertical, float horizontal, bool handbrake);
  Ref<Rigidbody> body_;
  bool parked_ = false;
  Vector3 parkedAt_;
  float parkedYaw_ = 0;
};

/// The car radio: holding "Music" switches it off for the life of the car.
class CarMusic : public Component {
 public:
  Ref<SoundSource> myMusic;

  void Awake() override;
  void Update() override;
};

}  // namespace fray
