// The vehicle seat across three clients: entering, leaving, occupancy everywhere, late joiners, leavers,
// exit points and overlapping seat triggers.
#include <gtest/gtest.h>

#include "platform/render/camera.h"
#include "platform/ui/ui.h"
#include "seat_fixture.h"

namespace fray::test {

namespace {

// Every test here starts with all clients in the match and one free car standing on the private
// floor at the centre. Client 0 is the one that spawned it and stands for the master client in the
// checks; clients 1 and 2 act as drivers.
class Seat : public SeatFixture {
 protected:
  // The order matters: the match comes first because the car is made as a room object, and the
  // floors come before the car because SpawnCar steps the clients for 1.5 s, during which a car
  // without ground would fall. A fatal assertion in SetUp makes gtest skip the test body, so no
  // test runs with a missing car.
  void SetUp() override {
    StartMatch();
    Floors();
    carId = SpawnCar({0, FLOOR_Y + 0.5f, 0});
    ASSERT_NE(carId, 0);
  }
  // View ID of the car, the same on every client. 0 stands for no car, which is also what SpawnCar
  // returns on failure.
  int carId = 0;
};

TEST_F(Seat, GettingInSeatsThePlayerOnEveryClientAndGettingOutGivesTheCarBackToTheRoom) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(Car(i, carId), nullptr);
    EXPECT_FALSE(Car(i, carId)->carOccupied) << i;
    EXPECT_FALSE(Car(i, carId)->canDrive) << i;
  }
  GetIn(1, carId);
  // GetIn returns as soon as carOccupied is up everywhere. Ownership, the player property and the
  // removal of the walking player are separate pieces of state, so they get another half second to
  // arrive.
  Step(0.5);
  for (int i = 0; i < 3; ++i) {
    CarControlCS* car = Car(i, carId);
    EXPECT_TRUE(car->carOccupied) << i;
    EXPECT_EQ(car->GetComponent<net::NetworkView>()->Owner(), Actor(1))
        << "the driver owns the view on " << i;
    EXPECT_EQ(VehicleViewOf(i, 1), carId) << i;
    EXPECT_EQ(PlayerOf(i, 1), nullptr) << "the driver's own entity is gone on " << i;
    // Occupancy is shared but driving is local: carOccupied is true on all three clients, canDrive
    // on client 1 alone.
    EXPECT_EQ(car->canDrive, i == 1) << i;
  }
  CarControlCS* driven = Car(1, carId);
  EXPECT_EQ(driven->playerInCar, Actor(1));
  EXPECT_TRUE(FindObject::Find(&driven->GetEntity(), "Car Camera")->ActiveSelf());
  EXPECT_EQ(&Camera::Main(W(1))->GetEntity(), FindObject::Find(&driven->GetEntity(), "Car Camera"));
  EXPECT_FALSE(FindObject::Find(&Car(0, carId)->GetEntity(), "Car Camera")->ActiveSelf());
  for (const char* shown : {"Leave Car", "Break", "JoyStick"}) EXPECT_TRUE(Shown(1, shown)) << shown;
  for (const char* hidden : {"CarKeys", "HeliKeys", "PlaneKeys", "SniperPanel", "SniperAim", "Fire", "Aim",
                             "Jump", "Weapon1", "Weapon4", "Remove", "SpawnMenuButton"})
    EXPECT_FALSE(Shown(1, hidden)) << hidden;
  EXPECT_TRUE(Shown(0, "Fire")) << "only the driver's HUD switches";

  Click(1, "Leave Car");
  // The free seat and the new player entity are waited for together, since either may show up
  // first on a given client.
  ASSERT_TRUE(cluster->StepUntil([&] {
    for (int i = 0; i < 3; ++i)
      if (Car(i, carId)->carOccupied || !PlayerOf(i, 1)) return false;
    return true;
  })) << "every client sees the seat free and the driver on foot";
  Step(0.5);
  Entity* exit = FindObject::Find(&Car(1, carId)->GetEntity(), "Respawn");
  for (int i = 0; i < 3; ++i) {
    CarControlCS* car = Car(i, carId);
    // VehicleViewOf gives 0 when the property is missing, so reading -1 proves that leaving wrote
    // a value and did not just remove the old one.
    EXPECT_EQ(VehicleViewOf(i, 1), -1) << "-1 after leaving, not 0, on " << i;
    EXPECT_EQ(car->GetComponent<net::NetworkView>()->Owner(), 0) << "back to the room on " << i;
    EXPECT_FALSE(car->canDrive);
    // The exit point comes from client 1's car, the one that placed the player. The copies on the
    // other clients are measured against that same point, with one unit of slack for settling and
    // streaming.
    EXPECT_LT((PlayerOf(i, 1)->Position() - exit->Position()).Magnitude(), 1.0f)
        << "at the exit point on " << i;
  }
  // Owner 0 means that the room owns the view, and control of it then falls to the master client.
  // IsMine is therefore true on client 0 and false on the former driver.
  EXPECT_TRUE(Car(0, carId)->GetComponent<net::NetworkView>()->IsMine())
      << "the master client controls it now";
  EXPECT_FALSE(Car(1, carId)->GetComponent<net::NetworkView>()->IsMine());
  EXPECT_EQ(Car(1, carId)->playerInCar, 0);
  EXPECT_FALSE(FindObject::Find(&Car(1, carId)->GetEntity(), "Car Camera")->ActiveSelf());
  EXPECT_EQ(Gm(1)->player.Get(), PlayerOf(1, 1)) << "the match manager has the new player";
  for (const char* shown : {"CarKeys", "Fire", "Jump", "Weapon1", "SpawnMenuButton"})
    EXPECT_TRUE(Shown(1, shown)) << shown << ": the new player stands in the trigger again";
  for (const char* hidden : {"Leave Car", "Break"}) EXPECT_FALSE(Shown(1, hidden)) << hidden;

  // The next player takes the same car over.
  GetIn(2, carId);
  Step(0.5);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Car(i, carId)->GetComponent<net::NetworkView>()->Owner(), Actor(2)) << i;
  EXPECT_TRUE(Car(2, carId)->canDrive);
}

/// The compass marks of client i that name `name`, as written ("B 12m", "< B 40m").
std::vector<std::string> CompassMarks(Entity* hud, const std::string& name) {
  std::vector<std::string> marks;
  Entity* strip = hud ? FindObject::Find(hud, "Compass") : nullptr;
  if (!strip) return marks;
  for (Entity* m : strip->Children())
    if (auto* t = m->GetComponent<Text>(); t && m->ActiveSelf()) {
      size_t at = t->text.find(name + " ");
      if (at != std::string::npos && (at == 0 || t->text[at - 1] == ' ')) marks.push_back(t->text);
    }
  return marks;
}

// A driver has no body, yet the others' compasses show it where its car is, once, and the driver's own
// compass still shows everyone else.
TEST_F(Seat, TheCompassShowsAPlayerInAVehicleAtTheVehicle) {
  GetIn(1, carId);
  // Drive the car away from the others, so the distance tells the car from where the body stood.
  Entity& car = Car(0, carId)->GetEntity();
  {
    World::Scope scope(W(1));
    Car(1, carId)->GetEntity().SetPosition({60, FLOOR_Y + 0.5f, 0});
  }
  ASSERT_TRUE(cluster->StepUntil([&] { return car.Position().x > 55; }, 3)) << "the copy follows";
  Step(0.2);
  float expected = Vector3::Distance(Camera::Main(W(0))->GetEntity().Position(), car.Position());
  std::vector<std::string> marks = CompassMarks(Hud(0), "B");
  ASSERT_EQ(marks.size(), 1u) << "one mark for the driver";
  size_t digits = marks[0].find_first_of("0123456789", marks[0].find("B "));
  ASSERT_NE(digits, std::string::npos) << marks[0];
  EXPECT_NEAR(std::stof(marks[0].substr(digits)), expected, 1.5f) << marks[0];
  EXPECT_GT(expected, 40) << "far from where it got in";
  for (const char* other : {"A", "C"}) EXPECT_EQ(CompassMarks(Hud(1), other).size(), 1u) << other;
  EXPECT_TRUE(CompassMarks(Hud(1), "B").empty()) << "never the driver itself";

  Click(1, "Leave Car");
  ASSERT_TRUE(cluster->StepUntil([&] { return PlayerOf(0, 1) != nullptr && VehicleViewOf(0, 1) == -1; }));
  Step(0.2);
  EXPECT_EQ(CompassMarks(Hud(0), "B").size(), 1u) << "on foot again: one mark, not the car's too";
}

TEST_F(Seat, ATakenCarShowsLockedAndItsEnterButtonDoesNothing) {
  GetIn(1, carId);
  // WalkUp can't be used here: it waits for CarKeys, which stays hidden at a taken car. The same
  // door point is worked out by hand instead.
  Vector3 door = Car(2, carId)->GetEntity().TransformPoint({-1.6f, 0.2f, 0});
  Place(2, door);
  ASSERT_TRUE(cluster->StepUntil([&] { return Shown(2, "Car Locked"); }, 2));
  EXPECT_FALSE(Shown(2, "CarKeys"));
  {
    // Click refuses a hidden button, so GetInCar is called directly. This checks that the car
    // itself turns the second player down, whatever the HUD shows.
    World::Scope scope(W(2));
    Car(2, carId)->GetInCar();
  }
  Step(0.5);
  EXPECT_NE(PlayerOf(2, 2), nullptr) << "still on foot";
  EXPECT_EQ(Car(0, carId)->GetComponent<net::NetworkView>()->Owner(), Actor(1));
  Place(2, door + Vector3(-8, 0, 0));
  ASSERT_TRUE(cluster->StepUntil([&] { return !Shown(2, "Car Locked"); }, 2))
      << "leaving the trigger hides it";
  EXPECT_FALSE(Shown(2, "CarKeys"));
}

// Two players press the enter button of one car in the same frame: the server gives the seat to the first
// request it sees; the other is told (the car shows locked), keeps its body and its HUD and sits nowhere.
TEST_F(Seat, TwoPlayersAtOneDoorGetOneSeatAndTheOtherStaysOnFoot) {
  WalkUp(1, carId);
  WalkUp(2, carId);
  ASSERT_TRUE(Shown(1, "CarKeys"));
  ASSERT_TRUE(Shown(2, "CarKeys"));
  Click(1, "CarKeys");
  Click(2, "CarKeys");
  ASSERT_TRUE(cluster->StepUntil([&] {
    return !Car(1, carId)->Asking() && !Car(2, carId)->Asking() && Car(0, carId)->carOccupied;
  })) << "both have their answer";
  Step(0.5);
  int driver = Car(1, carId)->canDrive ? 1 : 2, loser = 3 - driver;
  EXPECT_TRUE(Car(driver, carId)->canDrive);
  EXPECT_FALSE(Car(loser, carId)->canDrive);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(NAMES[i]);
    EXPECT_EQ(Car(i, carId)->GetComponent<net::NetworkView>()->Owner(), Actor(driver));
    EXPECT_EQ(PlayerOf(i, driver), nullptr);
    EXPECT_NE(PlayerOf(i, loser), nullptr) << "the loser keeps its body";
    EXPECT_NE(VehicleViewOf(i, loser), carId);
  }
  EXPECT_TRUE(Shown(loser, "Car Locked"));
  EXPECT_TRUE(Shown(loser, "Fire")) << "the on-foot HUD stays";
  EXPECT_FALSE(Shown(loser, "Leave Car"));
  EXPECT_EQ(LogCount(loser, "seat refused: actor " + std::to_string(Actor(driver)) + " owns it"), 1);
  // The driver leaves: the car is free for the other, and a stale leave button of the loser does nothing.
  Click(driver, "Leave Car");
  ASSERT_TRUE(cluster->StepUntil([&] { return !Car(0, carId)->carOccupied && PlayerOf(0, driver); }));
  {
    World::Scope scope(W(loser));
    Car(loser, carId)->GetOut();
  }
  Step(0.3);
  EXPECT_EQ(Car(0, carId)->GetComponent<net::NetworkView>()->Owner(), 0);
  GetIn(loser, carId);
  EXPECT_EQ(Car(0, carId)->GetComponent<net::NetworkView>()->Owner(), Actor(loser));
}

TEST_F(Seat, ADeadPlayerInTheTriggerCannotGetIn) {
  // The player walks up alive so that the car has already taken it as a candidate. Death has to
  // undo that, not merely prevent it.
  WalkUp(1, carId);
  Entity* me = PlayerOf(1, 1);
  {
    World::Scope scope(W(1));
    // 1000 is far above the full health of 100, so one hit kills. It is dealt in client 1's own
    // world, where this player is controlled.
    me->GetComponent<PlayerManager>()->TakeDamage(1000, "");
  }
  ASSERT_TRUE(cluster->StepUntil([&] { return !Shown(1, "CarKeys"); }, 2)) << "the enter button goes";
  {
    World::Scope scope(W(1));
    Car(1, carId)->GetInCar();
  }
  Step(0.5);
  EXPECT_FALSE(Car(1, carId)->canDrive);
  EXPECT_FALSE(Car(0, carId)->carOccupied);
  // The pointer was taken before the death, so equality shows that the entity was neither removed,
  // as getting in would do, nor replaced by a new player.
  EXPECT_EQ(PlayerOf(1, 1), me) << "the body waits for the respawn where it fell";
}

TEST_F(Seat, TheVehicleKeyGetsInAndOutOneStepPerPress) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);  // the second time round the leave button has been shown before
    WalkUp(1, carId);
    // One button serves both directions. The half second after the tap spans many frames, enough
    // for a press that was handled twice to put the player straight out again.
    cluster->InputOf(1).TapButton("Vehicle");
    Step(0.5);
    ASSERT_TRUE(Car(1, carId)->canDrive) << "one press gets in";
    EXPECT_TRUE(Shown(1, "Leave Car")) << "and does not get out again";
    cluster->InputOf(1).TapButton("Vehicle");
    ASSERT_TRUE(cluster->StepUntil([&] { return PlayerOf(1, 1) != nullptr; }));
    // The new player has to be reported by the seat trigger before CarKeys can show, which takes
    // some steps after the entity exists.
    Step(0.5);
    EXPECT_FALSE(Car(1, carId)->canDrive);
    EXPECT_TRUE(Shown(1, "CarKeys")) << "the next press would get in again";
  }
}

TEST_F(Seat, TheFKeyWithTheMouseCapturedGetsADesktopPlayerInAndOut) {
  // The key itself, through the device layer as the window feeds it, not a scripted button.
  InputDevices& keys = cluster->InputOf(1).Devices();
  // The key is held for 0.1 s and then released for 0.1 s, so frames run in both states. Without
  // the release, the second call would be no new press.
  auto pressF = [&] {
    keys.OnKeyDown(KeyCode::F);
    Step(0.1);
    keys.OnKeyUp(KeyCode::F);
    Step(0.1);
  };
  WalkUp(1, carId);
  ASSERT_TRUE(keys.MouseCaptured()) << "playing on foot captures the mouse";
  pressF();
  ASSERT_TRUE(cluster->StepUntil([&] { return Car(1, carId)->canDrive; }, 1)) << "F gets in";
  EXPECT_TRUE(Shown(1, "Leave Car"));
  pressF();
  ASSERT_TRUE(cluster->StepUntil([&] { return PlayerOf(1, 1) != nullptr; }, 2)) << "F gets out again";
  EXPECT_FALSE(Car(1, carId)->canDrive);
}

TEST_F(Seat, ACarDestroyedUnderItsDriverGivesTheOnFootHudBack) {
  GetIn(1, carId);
  {
    // Destroy acts on client 1's own entity, so that world must be the current one. Client 1 may
    // do this because driving made it the owner of the view.
    World::Scope scope(W(1));
    ASSERT_TRUE(cluster->Net(1).Destroy(Car(1, carId)->GetEntity())) << "the driver controls the car";
  }
  ASSERT_TRUE(cluster->StepUntil([&] { return !Car(0, carId) && !Car(2, carId); }));
  Step(0.3);
  for (const char* shown : {"Fire", "Jump", "Weapon1", "SpawnMenuButton"})
    EXPECT_TRUE(Shown(1, shown)) << shown;
  for (const char* hidden : {"Leave Car", "Break", "CarKeys"}) EXPECT_FALSE(Shown(1, hidden)) << hidden;
  // The property reads -1 just as after getting out, so no client keeps pointing at the view ID of
  // a car that is gone.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(VehicleViewOf(i, 1), -1) << i;
  EXPECT_TRUE(Shown(0, "Fire")) << "nobody else's HUD changes";
}

TEST_F(Seat, LeavingWithoutSittingCreatesNoSecondPlayer) {
  WalkUp(1, carId);
  {
    World::Scope scope(W(1));
    Car(1, carId)->GetOutCar();
  }
  Step(0.5);
  // Getting out normally creates a walking player. Three tagged players on client 0 means one per
  // client and no extra copy.
  EXPECT_EQ(W(0).FindAllWithTag("Player").size(), 3u);
  // A leave that had gone through would read -1 here; 0 shows that the call changed nothing.
  EXPECT_EQ(VehicleViewOf(0, 1), 0);
}

TEST_F(Seat, ADriverWhoLeavesTheRoomFreesTheSeatOnTheOthers) {
  GetIn(1, carId);
  cluster->Net(1).LeaveRoom();
  ASSERT_TRUE(cluster->StepUntil([&] { return !Car(0, carId)->carOccupied && !Car(2, carId)->carOccupied; }))
      << "the others find no player in the car";
  EXPECT_GE(LogCount(0, "on dc called from car"), 1);
  EXPECT_GE(LogCount(2, "on dc called from car"), 1);
  EXPECT_EQ(Car(0, carId)->GetComponent<net::NetworkView>()->Owner(), 0) << "the car stays, the room's again";
  // A free still under way could otherwise land after client 2 has sat down and mark its car as
  // empty again. GetIn below still works with client 1 gone, as its wait skips clients that are
  // not in the room.
  Step(0.5);  // every client's free has arrived everywhere
  // Someone else can drive it now.
  GetIn(2, carId);
  EXPECT_TRUE(Car(2, carId)->canDrive);
}

TEST_F(Seat, ASeatedPlayerKeepsTheSeatWhenSomeoneElseLeaves) {
  GetIn(1, carId);
  cluster->Net(2).LeaveRoom();
  // The log line shows that client 0's car has handled the departure. Checking earlier would pass
  // without having tested anything.
  ASSERT_TRUE(cluster->StepUntil([&] { return LogCount(0, "on dc called from car") >= 1; }));
  Step(0.5);
  EXPECT_TRUE(Car(0, carId)->carOccupied);
  EXPECT_TRUE(Car(1, carId)->carOccupied);
  EXPECT_TRUE(Car(1, carId)->canDrive);
}

TEST_F(Seat, ABlockedExitPointPutsTheDriverAtTheBackUpPoint) {
  GetIn(1, carId);
  // Client 2's player (occupant layer) stands on the exit point as client 1 sees it.
  Entity* respawn = FindObject::Find(&Car(2, carId)->GetEntity(), "Respawn");
  Place(2, respawn->Position());
  // The sensor is read on client 1's copy of the car, because the leaving client picks the exit
  // point. Client 2's position must first reach that world, hence the wait.
  auto* sensor = FindObject::Find(&Car(1, carId)->GetEntity(), "Respawn")->GetComponent<IsInsideObject>();
  ASSERT_TRUE(cluster->StepUntil([&] { return sensor->InsideObject; }, 3))
      << "client 1 sees the point blocked";
  Click(1, "Leave Car");
  ASSERT_TRUE(cluster->StepUntil([&] { return PlayerOf(1, 1) != nullptr; }));
  Entity* backup = FindObject::Find(&Car(1, carId)->GetEntity(), "BackUpRespawn");
  EXPECT_LT((PlayerOf(1, 1)->Position() - backup->Position()).Magnitude(), 0.5f);
  // The two bounds belong together: within 0.5 of the back-up point and more than 2 from the
  // blocked one, so a spot between them fails.
  EXPECT_GT((PlayerOf(1, 1)->Position() - respawn->Position()).Magnitude(), 2.0f);
}

// Records the order in which seat triggers report, so the test knows which one reported last.
class ReportOrder : public Component {
 public:
  // Shared by both triggers, which makes their numbers comparable: if one holds 7 and the other 8,
  // the second reported last. It is not reset, since just the order counts.
  static inline int64_t counter = 0;
  // -1 until a player has been reported; real reports start at 1.
  int64_t last = -1;
  void OnTriggerStay(Collider& other) override {
    if (other.GetEntity().CompareTag("Player")) last = ++counter;
  }
};

TEST_F(Seat, TwoOverlappingSeatTriggersBindTheButtonsToTheLastReporter) {
  // The cars stand at (0, 0) and (1.5, 3.5) on the floor, so their midpoint is (0.75, 1.75). The
  // player is placed next to it, at (0.8, 1.75).
  int second = SpawnCar({1.5f, FLOOR_Y + 0.5f, 3.5f});
  ASSERT_NE(second, 0);
  ReportOrder* order[2] = {};
  int ids[2] = {carId, second};
  for (int k = 0; k < 2; ++k) {
    Entity* trigger = FindObject::Find(&Car(1, ids[k])->GetEntity(), "SeatTrigger");
    World::Scope scope(W(1));
    // Added before the player is placed, so that the first reports are counted too.
    order[k] = &trigger->AddComponent<ReportOrder>();
  }
  // Between the two cars, inside both seat volumes.
  Place(1, {0.8f, FLOOR_Y + 0.1f, 1.75f});
  ASSERT_TRUE(cluster->StepUntil([&] { return order[0]->last > 0 && order[1]->last > 0; }, 2));
  ASSERT_TRUE(Car(1, ids[0])->curPlayer && Car(1, ids[1])->curPlayer) << "both record the candidate";
  // No step runs between this reading and the click, so the order found here is still the one the
  // button is bound by. The counter gives no number twice, so there is no tie.
  int last = order[0]->last > order[1]->last ? 0 : 1;
  Click(1, "CarKeys");
  Step(0.5);
  EXPECT_TRUE(Car(0, ids[last])->carOccupied);
  EXPECT_FALSE(Car(0, ids[1 - last])->carOccupied);
  EXPECT_TRUE(Car(1, ids[last])->canDrive);
}

// A match of two clients that a third joins while a car is driven.
class LateJoin : public SeatFixture {};

TEST_F(LateJoin, ALateJoinerLearnsOccupancyFromTheMastersAnnouncement) {
  // The cluster is built by hand instead of through StartMatch, because client 2 has to exist but
  // stay outside the room until the car is driven.
  ClusterOptions o;
  o.clients = 3;
  o.contentDir = FRAY_CONTENT_DIR;
  cluster = std::make_unique<Cluster>(o);
  for (int i = 0; i < 3; ++i) cluster->Net(i).SetNickname(NAMES[i]);
  Join(0, true);
  ASSERT_TRUE(cluster->StepUntil([&] { return cluster->Net(0).InRoom(); }));
  Join(1, false);
  ASSERT_TRUE(cluster->StepUntil([&] { return Gm(0) && Gm(0)->player && Gm(1) && Gm(1)->player; }));
  Floor(0);
  Floor(1);
  // SpawnCar and GetIn wait just for clients in the room, so the absent client 2 does not hold
  // them up.
  int id = SpawnCar({0, FLOOR_Y + 0.5f, 0});
  int freeId = SpawnCar({12, FLOOR_Y + 0.5f, 0});
  GetIn(1, id);

  Join(2, false);
  ASSERT_TRUE(cluster->StepUntil([&] { return Car(2, id) && Car(2, freeId) && Gm(2) && Gm(2)->player; }));
  Step(0.5);
  EXPECT_TRUE(Car(2, id)->carOccupied) << "the driven car is taken for the newcomer";
  // The free car is the counter-check: a newcomer that marked all cars as taken would pass the
  // line above but fail here.
  EXPECT_FALSE(Car(2, freeId)->carOccupied);
  EXPECT_GE(LogCount(0, "on connected called from car"), 2) << "one line per car";
  EXPECT_TRUE(Car(1, id)->carOccupied) << "the repeat is harmless";
  EXPECT_TRUE(Car(1, id)->canDrive);
}

}  // namespace
}  // namespace fray::test

namespace fray::test {
namespace {

// Out of a car or a helicopter the player holds what it held when it got in, with the same ammunition.
class VehicleExit : public SeatFixture {
 protected:
  VehicleSeat* SeatOf(int i, int viewId) {
    net::NetworkView* v = cluster->Net(i).FindView(viewId);
    return v ? v->GetComponent<VehicleSeat>() : nullptr;
  }
  /// The master client makes a vehicle of any kind; its view ID once every client has it.
  int SpawnVehicle(Vector3 at, const std::string& name) {
    int id = 0;
    {
      World::Scope scope(W(0));
      Entity* e = cluster->Net(0).Instantiate(name, at, Quaternion::Identity(), 0, {}, true);
      if (!e) return 0;
      id = e->GetComponent<net::NetworkView>()->ViewId();
    }
    EXPECT_TRUE(cluster->StepUntil([&] { return SeatOf(1, id) && SeatOf(2, id); }));
    Step(1.5);
    return id;
  }
};

TEST_F(VehicleExit, GettingOutKeepsTheWeaponsTheirAmmunitionHealthAndArmor) {
  StartMatch();
  Floors();
  struct Case {
    const char* vehicle;
    const char* enter;
    const char* leave;
    Vector3 at;
    Vector3 door;
  } cases[] = {{"Car_Buggy", "CarKeys", "Leave Car", {0, FLOOR_Y + 0.5f, 0}, {-2.2f, 0.2f, 0.5f}},
               {"Heli_Scout", "HeliKeys", "Leave Heli", {30, FLOOR_Y + 0.3f, 0}, {-2.2f, 0.2f, 0.5f}},
               {"Plane_Glider", "PlaneKeys", "Leave Plane", {-30, FLOOR_Y + 0.05f, 0}, {-2.0f, 0.2f, -1.6f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vehicle);
    int id = SpawnVehicle(c.at, c.vehicle);
    ASSERT_NE(id, 0);
    WeaponManager* wm = PlayerOf(1, 1)->GetComponent<WeaponManager>();
    {
      World::Scope scope(W(1));
      wm->AddWeaponToInventory("Shotgun");
      wm->ChangeWeapon(1);  // the Carbine
    }
    Step(0.05);
    wm->weapons[0]->AMMO_IN_CLIP = 2;  // Revolver 2/36
    wm->weapons[1]->AMMO_IN_CLIP = 12;
    wm->weapons[1]->HAS_AMMO = 100;
    wm->weapons[3]->AMMO_IN_CLIP = 1;
    CarriedWeapons before = wm->Carried();
    ASSERT_EQ(before.items.size(), 4u);
    // Hurt, with a vest and a helmet on.
    PlayerManager* pm = PlayerOf(1, 1)->GetComponent<PlayerManager>();
    pm->current_hp = 37.5f;
    pm->current_armor = 42;
    pm->hasArmor = true;
    pm->hasHelmet = true;
    // By id: the new character may well be built in the memory the old one's was freed from.
    uint64_t onFoot = wm->GetEntity().Id();
    // Walk up beside it and get in with its button.
    Entity& vehicle = SeatOf(1, id)->GetEntity();
    Place(1, vehicle.TransformPoint(c.door));
    ASSERT_TRUE(cluster->StepUntil([&] { return Shown(1, c.enter); }, 2));
    Click(1, c.enter);
    ASSERT_TRUE(cluster->StepUntil([&] { return SeatOf(1, id)->canDrive; }, 1));
    Step(0.5);
    Click(1, c.leave);
    ASSERT_TRUE(cluster->StepUntil([&] { return PlayerOf(1, 1) != nullptr; }, 1));
    WeaponManager* after = PlayerOf(1, 1)->GetComponent<WeaponManager>();
    ASSERT_NE(after->GetEntity().Id(), onFoot) << "a fresh entity";
    CarriedWeapons now = after->Carried();
    ASSERT_EQ(now.items.size(), before.items.size());
    for (size_t k = 0; k < now.items.size(); ++k) {
      EXPECT_EQ(now.items[k].name, before.items[k].name) << k;
      EXPECT_EQ(now.items[k].clip, before.items[k].clip) << now.items[k].name;
      EXPECT_EQ(now.items[k].reserve, before.items[k].reserve) << now.items[k].name;
    }
    EXPECT_EQ(after->CurrentWeapon()->Name(), "Carbine") << "the weapon in hand, not a full Revolver";
    EXPECT_EQ(Gui(1)->bullets_text->text, "12/100");
    EXPECT_TRUE(after->CurrentWeapon()->GetEntity().ActiveSelf());
    PlayerManager* out = PlayerOf(1, 1)->GetComponent<PlayerManager>();
    EXPECT_EQ(out->current_hp, 37.5f) << "getting out heals nothing";
    EXPECT_EQ(out->current_armor, 42);
    EXPECT_TRUE(out->hasArmor);
    EXPECT_TRUE(out->hasHelmet);
    ASSERT_TRUE(out->helmet);
    EXPECT_TRUE(out->helmet->ActiveSelf()) << "the helmet is still worn";
    EXPECT_EQ(Gui(1)->hp_text->text, "37");
    EXPECT_EQ(Gui(1)->armor_text->text, "42");
    // The weapon in hand is the one the others see too.
    ASSERT_TRUE(cluster->StepUntil(
        [&] {
          Entity* copy = PlayerOf(0, 1);
          return copy && copy->GetComponent<WeaponManager>()->network_weapon == "Carbine";
        },
        1));
    Step(1.0);
  }
}

}  // namespace
}  // namespace fray::test
