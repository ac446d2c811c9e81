// The vehicle hazard of the city: a vehicle that crashes into it blows up, its driver gets a fresh player.
#include "platform/net/network_client.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "util/find_object.h"
#include "weapons/combat_fixture.h"
#include "weapons/if_hit_explode.h"
#include "world/prop.h"

namespace fray::test {

// Drops a networked vehicle onto a hazard in a three-client room and checks the blast, the
// vehicle's removal and what happens to the driver's player. A test places the hazard first, then
// builds the vehicle 10 units to the side, so that nothing touches until DropOnto moves it.
// Clients share the vehicle's view id rather than a pointer, since each world holds its own entity
// for it. The client passed to DropOnto has to be the one that owns the vehicle.
class VehicleHazard : public CombatFixture {
 protected:
  /// A hazard pylon in every client's world.
  void Hazard(Vector3 at) {
    // The hazard is created locally in each world and has no network view, so these are three
    // independent copies at the same position.
    for (int i = 0; i < 3; ++i) {
      World::Scope scope(W(i));
      Entity& e = W(i).CreateEntity("Hazard");
      e.SetPosition(at);
      e.AddComponent<BoxCollider>().size = {2, 2, 2};
      e.AddComponent<IfHitExplode>();
    }
  }
  /// A minimal vehicle: a room object with a network view and a body, named `name` and tagged "Vehicle" on
  /// every client; driven (its view transferred) by `driver`, or left to the master client with -1.
  int Vehicle(const std::string& name, Vector3 at, int driver) {
    int view = 0;
    {
      World::Scope scope(W(0));
      Entity* e = cluster->Net(0).Instantiate("Prop_Crate", at, Quaternion::Identity(), 0, {}, true);
      view = e->GetComponent<net::NetworkView>()->ViewId();
    }
    // The loop below dereferences FindView on each client, so the vehicle must have arrived
    // everywhere first.
    EXPECT_TRUE(cluster->StepUntil([&] {
      for (int i = 0; i < 3; ++i)
        if (!cluster->Net(i).FindView(view)) return false;
      return true;
    }));
    for (int i = 0; i < 3; ++i) {
      World::Scope scope(W(i));
      Entity& e = cluster->Net(i).FindView(view)->GetEntity();
      e.SetName(name);
      e.SetTag("Vehicle");
      // Dropping the Prop component leaves the crate's view and body to act as a plain vehicle.
      W(i).Destroy(*e.GetComponent<Prop>());
    }
    if (driver >= 0) {
      {
        World::Scope scope(W(0));
        cluster->Net(0).FindView(view)->TransferOwnership(Actor(driver));
      }
      // Ownership arrives over the network; the driver must hold the view before it can move the
      // vehicle in DropOnto.
      EXPECT_TRUE(cluster->StepUntil([&] { return cluster->Net(driver).FindView(view)->IsMine(); }));
      // Seated: the driver's own player leaves the room and its seat property names the vehicle.
      World::Scope scope(W(driver));
      cluster->Net(driver).Destroy(*Gm(driver)->player);
      cluster->Net(driver).SetLocalPlayerProperties({{"curVehicleViewId", net::Value(int32_t(view))}});
    }
    // Gives the other clients time to see the driver's player go and its property change.
    Step(0.3);
    return view;
  }
  /// Client `mover` drops the vehicle from 2 units above the hazard at `at`.
  void DropOnto(int mover, int view, Vector3 at) {
    World::Scope scope(W(mover));
    Entity& e = cluster->Net(mover).FindView(view)->GetEntity();
    // The pylon's top is 1 above its centre, so the vehicle's origin starts 1.5 above the top and
    // at 3 units per second needs at most about 0.5 s.
    e.SetPosition(at + Vector3(0, 2.5f, 0));
    e.GetComponent<Rigidbody>()->SetVelocity({0, -3, 0});
  }
  // Both arguments are client indexes: `viewer` picks the world searched, `owner` is mapped to its
  // actor. Tagged entities without a network view are not counted.
  int PlayersOf(int viewer, int owner) {
    int n = 0;
    for (Entity* e : W(viewer).FindAllWithTag("Player"))
      if (auto* v = e->GetComponent<net::NetworkView>(); v && v->Owner() == Actor(owner)) ++n;
    return n;
  }
  std::vector<Entity*> Explosions(int i) { return Effects(i, "Explosion1"); }
  Entity* Hud(int i, const char* name) { return FindObject::Find(W(i).FindWithTag("PlayerCanvas"), name); }
};

TEST_F(VehicleHazard, ASeatedDriverCrashesAndStandsAtASpawnPoint2Point5SecondsLater) {
  Vector3 at = PlayerOf(0, 0)->Position() + Vector3(40, -40, 40);
  Hazard(at);
  int view = Vehicle("Heli_Test", at + Vector3(10, 0, 0), 1);
  ASSERT_EQ(PlayersOf(0, 1), 0) << "the driver has no player of its own while seated";
  // The helicopter controls are up on the driver's HUD.
  Hud(1, "JoyStick")->SetActive(false);
  // These states are the reverse of what the test expects at the end, so the final checks show
  // that the sequence switched them.
  Hud(1, "Fire")->SetActive(false);
  Hud(1, "HeliKeys")->SetActive(true);
  DropOnto(1, view, at);
  ASSERT_TRUE(cluster->StepUntil([&] { return !Explosions(1).empty(); }, 2));
  double hit = cluster->Now();
  Vector3 blast = Explosions(1)[0]->Position();
  EXPECT_LT((blast - (at + Vector3(0, 1, 0))).Magnitude(), 1.5f) << "at the contact, on the pylon's top";
  ASSERT_TRUE(cluster->StepUntil([&] { return !Explosions(0).empty() && !Explosions(2).empty(); }));
  EXPECT_EQ(Explosions(0).size(), 1u) << "once, from the client that simulates the vehicle";
  // Time spent waiting for the other clients is deducted: if that took 0.1 s, this steps 2.2 s.
  // The next step then lands at about 2.7 s, past the 2.5 s mark.
  Step(2.3 - (cluster->Now() - hit));
  EXPECT_NE(cluster->Net(1).FindView(view), nullptr) << "still there just before 2.5 s";
  EXPECT_EQ(PlayersOf(1, 1), 0);
  Step(0.4);
  for (int i = 0; i < 3; ++i) {
    // The extra half second allows for the removal to reach the clients that don't own the
    // vehicle.
    ASSERT_TRUE(cluster->StepUntil([&] { return cluster->Net(i).FindView(view) == nullptr; }, 0.5))
        << "gone on client " << i;
  }
  ASSERT_TRUE(Gm(1)->player);
  EXPECT_EQ(Gm(1)->player->Name(), "MyPlayer");
  bool atSpawn = false;
  for (auto& point : Gm(1)->spawn_points)
    atSpawn |= (point->Position() - Gm(1)->player->Position()).Magnitude() < 0.5f;
  EXPECT_TRUE(atSpawn) << "stands at one of the spawn points";
  ASSERT_TRUE(cluster->StepUntil([&] { return PlayersOf(0, 1) == 1 && PlayersOf(2, 1) == 1; }));
  EXPECT_TRUE(Hud(1, "JoyStick")->ActiveSelf());
  EXPECT_TRUE(Hud(1, "Fire")->ActiveSelf());
  EXPECT_FALSE(Hud(1, "HeliKeys")->ActiveSelf());
}

TEST_F(VehicleHazard, AnEmptyVehiclesClientSpawnsNobody) {
  Vector3 at = PlayerOf(0, 0)->Position() + Vector3(40, -40, 40);
  Hazard(at);
  int view = Vehicle("Car_Test", at + Vector3(10, 0, 0), -1);
  // Kept to compare identity later: a respawned player would be a different entity, even at the
  // same place.
  Entity* before = Gm(0)->player.Get();
  ASSERT_NE(before, nullptr);
  DropOnto(0, view, at);
  ASSERT_TRUE(cluster->StepUntil([&] { return !Explosions(0).empty(); }, 2));
  Step(3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cluster->Net(i).FindView(view), nullptr) << "gone on client " << i;
  EXPECT_EQ(Gm(0)->player.Get(), before) << "the master's player stays where it was";
  // A surplus player spawned for the master would raise this count above one.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PlayersOf(i, 0), 1) << "client " << i;
}

TEST_F(VehicleHazard, IsArmedAgainAfterItsSequence) {
  Vector3 at = PlayerOf(0, 0)->Position() + Vector3(40, -40, 40);
  Hazard(at);
  // Both rounds use the same hazard but a new vehicle.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    int view = Vehicle("Car_Test", at + Vector3(10, 0, 0), -1);
    DropOnto(0, view, at);
    // Covers a fall of up to 0.5 s plus the 2.5 s sequence, so the next round starts after the
    // first has finished.
    Step(3.2);
    EXPECT_EQ(cluster->Net(0).FindView(view), nullptr) << "the second vehicle needs the hazard armed again";
  }
}

}  // namespace fray::test
