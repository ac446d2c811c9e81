#pragma once
// Where vehicles and the match meet. The match manager keeps each client's cars and helicopters within its
// limit, reuses a spare one and counts drivers among the enemies, knowing a vehicle only as a MatchVehicle;
// a vehicle's seat (vehicles/vehicle_seat.h) reaches the match's players only through the calls below. So
// the match never includes vehicles/, and vehicles/ includes of match/ nothing but its vocabulary and this.
#include <optional>

#include "match/player_vitals.h"
#include "platform/core/component.h"
#include "platform/math/vector3.h"

namespace fray {

class Entity;

/// A vehicle with a seat, as the match sees it: the base of VehicleSeat.
class MatchVehicle : public Component {
 public:
  /// A local player drives this vehicle on this client.
  bool canDrive = false;
  /// The replicated occupancy flag: someone sits in it.
  virtual bool Occupied() const = 0;

 protected:
  /// Tells the match manager the vehicle came into this world: it answers one of this client's vehicle
  /// requests, which stops counting as pending. The seat calls it from its Awake.
  void AppearInMatch();
};

/// Whether the player entity `player` is dead (it waits for its respawn on foot).
bool PlayerIsDead(const Entity& player);
/// The camera entity of the player entity `player`, or nullptr.
Entity* PlayerCameraOf(const Entity& player);
/// The health and armour of the player entity `player`, kept across a ride; nullopt when it has none.
std::optional<Vitals> VitalsOf(const Entity& player);
/// Gives the player entity `player` the health and armour kept when it got in.
void GiveVitals(Entity& player, const Vitals& kept);
/// Puts the local player back on foot at `at` (leaving a vehicle): a fresh player entity made over the
/// network, which the match manager takes as its player. nullptr when the scene has no match manager.
Entity* PutLocalPlayerOnFoot(Vector3 at);

}  // namespace fray
