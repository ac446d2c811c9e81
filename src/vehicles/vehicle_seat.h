#pragma once
// The one seat of every drivable vehicle, written once: the vehicle components (car, helicopter, plane)
// derive from VehicleSeat and differ only by their SeatKind and the hooks they override.
#include <string>
#include <string_view>
#include <vector>

#include "match/match_vehicle.h"
#include "match/player_vitals.h"
#include "match/propierties_keys.h"
#include "platform/net/network_client.h"
#include "platform/net/network_view.h"
#include "weapons/weapon_manager.h"

namespace fray {

class SoundSource;
class Collider;

/// The three kinds of vehicle that have a seat.
enum class VehicleKind { Car, Helicopter, Plane };

/// What a HUD entity does when the seat is taken ("in") or left ("out").
enum class HudSwitch { Keep, Show, Hide };

/// One row of the HUD switching table: the entities it names and what each vehicle does with them.
struct SeatHudRow {
  std::vector<std::string_view> entities;
  HudSwitch in[3];   // by VehicleKind
  HudSwitch out[3];  // by VehicleKind
};

/// The HUD switching table, rows in order (the on-foot controls are the last row).
const std::vector<SeatHudRow>& SeatHudTable();
/// The on-foot controls of the HUD.
const std::vector<std::string_view>& OnFootControls();

/// What differs between the vehicles' seats.
struct SeatKind {
  VehicleKind kind;
  std::string_view component;    // "CarControlCS"
  std::string_view enterButton;  // B: "CarKeys"
  std::string_view leaveButton;  // L: "Leave Car"
  std::string_view takenRpc;     // "carTaken"
  std::string_view freeRpc;      // "carFree"
  std::string_view cameraChild;  // "Car Camera"
  float volumeIn = 1;
  float volumeOut = 0;
};

/// The seat table of one kind of vehicle.
const SeatKind& SeatKindOf(VehicleKind kind);

/// The HUD entity shown while a local player stands in the trigger of a taken vehicle (all kinds).
inline constexpr std::string_view CAR_LOCKED = "Car Locked";
/// Log lines of the join and leave handlers (the same for every kind).
inline constexpr std::string_view LOG_SEAT_JOIN = "on connected called from car";
inline constexpr std::string_view LOG_SEAT_LEAVE = "on dc called from car";
/// Log line of a seat request the server turned down, followed by its reason.
inline constexpr std::string_view LOG_SEAT_REFUSED = "seat refused: ";
/// The player property that holds the view ID of the vehicle a player sits in.
inline constexpr std::string_view VEHICLE_VIEW_KEY = PropiertiesKeys::CurVehicleViewId;

/// The seat of a vehicle. A vehicle component derives from it, passes its kind and its own occupancy and
/// seated-player fields to the constructor, and overrides the hooks for its extra entry and exit steps.
/// Needs a NetworkView on the same entity; the seat trigger is a child with VehicleSeatTrigger.
class VehicleSeat : public MatchVehicle,
                    public net::RpcReceiver,
                    public net::NetworkListener,
                    public net::OwnershipListener {
 public:
  /// Seat candidate: the local player entity in the seat trigger.
  Ref<Entity> curPlayer;

  const SeatKind& Kind() const { return kind_; }
  /// The replicated occupancy flag.
  bool Occupied() const override { return occupied_; }
  /// Actor number of the seated network player (0: none); meaningful on the driving client only.
  int SeatedActor() const { return seated_; }

  /// Asks the server for the vehicle's view for the candidate (the get-in operation, bound to the enter
  /// button); the candidate is seated once the view is granted, and stays on foot when it is refused.
  void GetIn();
  /// True from GetIn until the server has answered.
  bool Asking() const { return asking_; }
  /// The server's answer to GetIn: the seat is ours (the entry runs) or someone else's.
  void OnOwnershipChanged(int owner, int by) override;
  void OnOwnershipRefused(int owner, const std::string& reason) override;
  /// Unseats the local player and creates a fresh player at the exit point (bound to the leave button).
  /// Does nothing unless a local player drives: a stale binding must not create a second player.
  void GetOut();
  /// RPC handlers of the taken and free RPCs of this kind.
  void Taken();
  void Free();

  /// Seat seen by the seat trigger: a collider entered or stays in it (`leaving` false) or left it.
  void SeatTriggerReport(Collider& other, bool leaving);

  /// Sets canDrive false (the seat starts empty on every client).
  void Awake() override;
  /// A vehicle destroyed under its driver (a hazard crash) gives this client its on-foot HUD back and
  /// marks the player as in no vehicle; whoever destroyed it gives the player a new entity.
  void OnDestroy() override;
  /// Registers the taken and free RPCs of this kind; an override must call this one.
  void Rpcs(net::RpcRegistry& rpc) override;
  /// The master client announces the occupancy flag to everyone.
  void OnPlayerEntered(const net::NetworkPlayer& player) override;
  /// Frees the seat unless a remaining player still sits in this vehicle.
  void OnPlayerLeft(const net::NetworkPlayer& player) override;

 protected:
  VehicleSeat(VehicleKind kind, bool& occupied, int& seatedActor);

  /// Before the HUD switch (plane: mass, sounds and effects).
  virtual void OnSeatBeforeHud(bool in) { (void)in; }
  /// After the HUD switch (plane: cockpit controls created and bound, or destroyed).
  virtual void OnSeatAfterHud(bool in) { (void)in; }
  /// Sets canDrive (helicopter: its rotors too).
  virtual void SetCanDrive(bool on) { canDrive = on; }
  /// The sound source whose volume the seat sets: the entity's own by default.
  virtual SoundSource* SeatSound();
  /// The last steps, after the sound volume (helicopter: constraints; plane: parked flag).
  virtual void OnSeatDone(bool in) { (void)in; }

  /// The HUD root (tagged "PlayerCanvas") of this world, or nullptr.
  Entity* Hud() const;
  /// A HUD entity by name, or nullptr.
  Entity* HudEntity(std::string_view name) const;
  /// Shows or hides a HUD entity by name (nothing when it is missing).
  void ShowHud(std::string_view name, bool shown) const;

 private:
  void SwitchHud(bool in) const;
  void Seat(Entity& candidate);
  bool OwnedPlayer(const Entity& e) const;
  int ViewId() const;

  const SeatKind& kind_;
  bool& occupied_;
  int& seated_;
  bool asking_ = false;
  Ref<Entity> asker_;  // the candidate the request was made for
  // What the driver carried on foot, handed to the player made at the exit.
  CarriedWeapons carried_;
  // And the health and armor it had: getting out is no way to heal.
  Vitals vitals_;
};

/// On the seat trigger volume of a vehicle: hands its trigger reports to the vehicle's seat above it, so
/// that the vehicle's other volumes (exit-point sensors, ground check) do not count as the seat.
class VehicleSeatTrigger : public Component {
 public:
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerStay(Collider& other) override;
  void OnTriggerExit(Collider& other) override;

 private:
  VehicleSeat* Seat() const;
};

}  // namespace fray
