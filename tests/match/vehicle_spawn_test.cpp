// Spawn-menu vehicles: where they are put (clear ground ahead, wider when blocked, never into walls), which
// way they face, and how many a player may have.
#include "match/match_fixture.h"
#include "match/vehicle_spawn_place.h"
#include "platform/math/mathf.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "vehicles/vehicle_seat.h"

namespace fray::test {

namespace {

// The city's boundary walls stand this far from its centre.
constexpr float HALF_CITY = 64;

class VehicleSpawn : public MatchFixture {
 protected:
  Entity* Me(int i) { return PlayerOf(i, i); }
  /// Client i's player stands at `at` looking along `yaw` (its camera too, as the spawn menu reads it).
  void Stand(int i, Vector3 at, float yaw) {
    Entity* me = Me(i);
    ASSERT_NE(me, nullptr);
    if (auto* body = me->GetComponent<Rigidbody>()) body->SetVelocity({});
    me->SetPosition(at);
    me->SetRotation(Quaternion::Euler(0, yaw, 0));
  }
  void Ask(int i, const std::string& name, float yaw) {
    World::Scope scope(W(i));
    if (Camera* camera = Camera::Main(W(i))) camera->GetEntity().SetRotation(Quaternion::Euler(10, yaw, 0));
    Gm(i)->SpawnOjectGui(name);
  }
  std::vector<Entity*> Vehicles(int i) {
    std::vector<Entity*> out;
    for (VehicleSeat* s : W(i).FindObjectsOfType<VehicleSeat>()) out.push_back(&s->GetEntity());
    return out;
  }
  /// A closed box of walls around `centre` on every client, `half` metres to each wall, with a floor.
  void Box(Vector3 centre, float half) {
    for (int i = 0; i < 3; ++i) {
      World::Scope scope(W(i));
      auto wall = [&](Vector3 at, Vector3 size) {
        Entity& e = W(i).CreateEntity("TestWall");
        e.SetPosition(at);
        e.AddComponent<BoxCollider>().size = size;
      };
      wall(centre + Vector3(0, -0.5f, 0), {2 * half + 2, 1, 2 * half + 2});
      wall(centre + Vector3(half + 0.5f, 3, 0), {1, 6, 2 * half + 2});
      wall(centre + Vector3(-half - 0.5f, 3, 0), {1, 6, 2 * half + 2});
      wall(centre + Vector3(0, 3, half + 0.5f), {2 * half + 2, 6, 1});
      wall(centre + Vector3(0, 3, -half - 0.5f), {2 * half + 2, 6, 1});
    }
  }
};

// The narrow gap between two towers of a city block (2 m wide, running north to the street): a car asked
// for there appears on the street ahead, nose along the view, clear of the walls.
TEST_F(VehicleSpawn, FromAnAlleyTheVehicleGoesOnTheStreetAheadFacingTheView) {
  StartMatch();
  for (const char* name : {"Car_Buggy", "Heli_Scout"}) {
    SCOPED_TRACE(name);
    Stand(1, {40, 0.1f, 8}, 0);
    Step(0.3);
    Ask(1, name, 0);
    ASSERT_TRUE(cluster->StepUntil([&] { return !Vehicles(1).empty(); }, 2)) << "made by the master";
    Entity* v = Vehicles(1).back();
    EXPECT_GT(v->Position().z, 14) << "out on the street, past the block's edge";
    EXPECT_NEAR(v->Position().x, 40, 1.0f) << "straight ahead";
    EXPECT_NEAR(v->Forward().z, 1, 0.02f) << "facing the way the player looks";
    std::optional<VehicleFootprint> f = FootprintOf(name);
    Step(1.0);
    EXPECT_LT(std::abs(v->Position().y), 1.0f) << "standing on the street";
    // Nothing solid but the vehicle itself inside its room.
    EXPECT_TRUE(FootprintIsClear(W(1), {v->Position().x, 0, v->Position().z}, v->EulerAngles().y, *f, v));
    // Gone before the next kind is asked for.
    for (Entity* e : Vehicles(0)) {
      World::Scope scope(W(0));
      cluster->Net(0).Destroy(*e);
    }
    ASSERT_TRUE(cluster->StepUntil([&] { return Vehicles(1).empty(); }, 1));
  }
}

TEST_F(VehicleSpawn, AWallAheadSendsItAsideAndAClosedRoomSaysSo) {
  StartMatch();
  // On the ring street, facing the boundary wall from 3 m: the car goes beside the player instead.
  Stand(1, {0, 0.1f, -HALF_CITY + 3.5f}, 180);
  Step(0.3);
  Ask(1, "Car_Buggy", 180);
  ASSERT_TRUE(cluster->StepUntil([&] { return !Vehicles(1).empty(); }, 2));
  Entity* car = Vehicles(1).back();
  EXPECT_GT(car->Position().z, -HALF_CITY + 1.2f) << "on this side of the wall";
  Vector3 away = car->Position() - Me(1)->Position();
  EXPECT_NEAR(Mathf::DeltaAngle(YawFromTo(Me(1)->Position(), car->Position()), car->EulerAngles().y), 0, 2.0f)
      << "nose away from the player";
  EXPECT_GT(Vector3(away.x, 0, away.z).Magnitude(), 3.0f) << "not on the player";

  // In a closed 5 m room far above the city no vehicle fits: the player is told, nothing is made or counted.
  Box({0, 300, 150}, 2.5f);
  Stand(1, {0, 300.1f, 150}, 0);
  Step(0.3);
  size_t before = Vehicles(0).size();
  int counted = Gm(1)->curCarAmount;
  Step(0.7);  // past the spawn lock
  Ask(1, "Heli_Scout", 0);
  ASSERT_FALSE(ChatLines(1).empty());
  EXPECT_EQ(ChatLines(1).back(), "No clear place for Heli_Scout here: try an open street");
  EXPECT_EQ(Gm(1)->curCarAmount, counted);
  Step(0.5);
  EXPECT_EQ(Vehicles(0).size(), before);
}

TEST_F(VehicleSpawn, TheLimitCountsLiveVehiclesAndAnEmptyFarOneMakesRoom) {
  StartMatch();
  Stand(1, {20, 0.1f, -40}, 0);
  Step(0.3);
  Ask(1, "Car_Buggy", 0);
  ASSERT_TRUE(cluster->StepUntil([&] { return Vehicles(0).size() == 1; }, 2))
      << ::testing::PrintToString(ChatLines(1));
  Ref<Entity> first = Vehicles(0)[0];
  EXPECT_EQ(GameManager::VehicleRequester(*first), Actor(1)) << "it names whom it was made for";
  Step(0.7);
  // Near it: refused as before.
  Ask(1, "Heli_Scout", 0);
  EXPECT_EQ(ChatLines(1).back(), "Car Limit Reached!");
  Step(0.5);
  EXPECT_EQ(Vehicles(0).size(), 1u);
  // Far from it (the other end of the city): the empty car goes and the helicopter comes.
  Stand(1, {-20, 0.1f, 40}, 180);
  Step(0.5);
  Ask(1, "Heli_Scout", 180);
  ASSERT_TRUE(cluster->StepUntil([&] { return !first && Vehicles(0).size() == 1; }, 2));
  EXPECT_NE(Vehicles(0)[0]->Name().find("Heli"), std::string::npos);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Vehicles(i).size(), 1u) << NAMES[i];
  // Destroyed, it no longer counts either.
  {
    World::Scope scope(W(0));
    cluster->Net(0).Destroy(*Vehicles(0)[0]);
  }
  ASSERT_TRUE(cluster->StepUntil([&] { return Vehicles(1).empty(); }, 1));
  Step(0.7);
  Ask(1, "Car_Buggy", 180);
  EXPECT_TRUE(cluster->StepUntil([&] { return Vehicles(0).size() == 1; }, 2));
}

}  // namespace

}  // namespace fray::test
