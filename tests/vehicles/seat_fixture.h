#pragma once
// Three clients in a match on the city map, with a private floor high above the city on every client, where
// the master client puts cars and the players walk up to them.
#include <string>
#include <vector>

#include "match/match_fixture.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "util/find_object.h"
#include "vehicles/car_control_cs.h"
#include "vehicles/vehicle_seat.h"
#include "world/is_inside_object.h"

namespace fray::test {

class SeatFixture : public MatchFixture {
 protected:
  static constexpr float FLOOR_Y = 200;

  /// A floor on every client: the same static box in each world, away from the city's buildings.
  void Floors() {
    for (int i = 0; i < cluster->Size(); ++i) Floor(i);
  }
  void Floor(int i) {
    World::Scope scope(W(i));
    Entity& floor = W(i).CreateEntity("TestFloor");
    floor.SetPosition({0, FLOOR_Y - 0.5f, 0});
    floor.AddComponent<BoxCollider>().size = {200, 1, 200};
  }

  /// The master client creates a car as a room object; returns its view ID once every client has it.
  int SpawnCar(Vector3 at, const std::string& name = "Car_Buggy") {
    Entity* car = nullptr;
    {
      World::Scope scope(W(0));
      car = cluster->Net(0).Instantiate(name, at, Quaternion::Identity(), 0, {}, true);
    }
    EXPECT_NE(car, nullptr);
    if (!car) return 0;
    int id = car->GetComponent<net::NetworkView>()->ViewId();
    EXPECT_TRUE(cluster->StepUntil([&] {
      for (int i = 0; i < cluster->Size(); ++i)
        if (cluster->Net(i).InRoom() && !Car(i, id)) return false;
      return true;
    })) << "every client has the car";
    Step(1.5);  // it settles on its wheels
    return id;
  }

  CarControlCS* Car(int i, int viewId) {
    net::NetworkView* v = cluster->Net(i).FindView(viewId);
    return v ? v->GetComponent<CarControlCS>() : nullptr;
  }
  Entity* Hud(int i) { return W(i).FindWithTag("PlayerCanvas"); }
  Entity* HudPart(int i, const std::string& name) { return FindObject::Find(Hud(i), name); }
  bool Shown(int i, const std::string& name) {
    Entity* e = HudPart(i, name);
    return e && e->ActiveSelf();
  }
  /// Clicks a HUD button of client i as a pointer would.
  void Click(int i, const std::string& name) {
    World::Scope scope(W(i));
    Entity* e = HudPart(i, name);
    ASSERT_NE(e, nullptr) << name;
    ASSERT_TRUE(e->ActiveSelf()) << name << " is hidden";
    e->GetComponent<Button>()->onClick.Invoke(W(i));
  }

  /// Client `owner` puts its own player at `at` (standing, simulated).
  void Place(int owner, Vector3 at) {
    Entity* me = PlayerOf(owner, owner);
    ASSERT_NE(me, nullptr);
    me->SetPosition(at);
    if (auto* body = me->GetComponent<Rigidbody>()) body->SetVelocity({});
  }
  /// Puts client `owner`'s player next to the driver's door of the car and waits for the enter button.
  void WalkUp(int owner, int carId) {
    CarControlCS* car = Car(owner, carId);
    ASSERT_NE(car, nullptr);
    Vector3 door = car->GetEntity().TransformPoint({-1.6f, 0.2f, 0});
    Place(owner, door);
    ASSERT_TRUE(cluster->StepUntil([&] { return Shown(owner, "CarKeys"); }, 2))
        << "client " << owner << " sees the enter button";
  }
  /// Client `owner` walks up to the car and gets in; waits until every client knows.
  void GetIn(int owner, int carId) {
    WalkUp(owner, carId);
    Click(owner, "CarKeys");
    ASSERT_TRUE(cluster->StepUntil([&] {
      for (int i = 0; i < cluster->Size(); ++i)
        if (cluster->Net(i).InRoom() && (!Car(i, carId) || !Car(i, carId)->carOccupied)) return false;
      return true;
    })) << "every client sees the car taken";
  }
  int VehicleViewOf(int viewer, int of) {
    const net::NetworkPlayer* p = cluster->Net(viewer).Player(Actor(of));
    if (!p) return 0;
    const net::Value* v = net::FindProperty(p->props, "curVehicleViewId");
    const int32_t* id = v ? std::get_if<int32_t>(v) : nullptr;
    return id ? *id : 0;
  }
  int LogCount(int i, const std::string& line) {
    int n = 0;
    for (const auto& l : W(i).GetLog().Lines()) n += l == line;
    return n;
  }
};

}  // namespace fray::test
