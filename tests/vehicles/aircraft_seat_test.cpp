// Getting in and out of a helicopter and a plane across three clients, and flying them from the driver's
// client while the others watch.
#include <gtest/gtest.h>

#include <string>

#include "frontend/i18n.h"
#include "platform/audio/sound_source.h"
#include "platform/core/resources.h"
#include "platform/net/copy_delay.h"
#include "platform/net/network_client.h"
#include "platform/render/camera.h"
#include "seat_fixture.h"
#include "vehicles/aeroplane_controller.h"
#include "vehicles/get_in_and_out_plane.h"
#include "vehicles/helicopter_controller.h"
#include "weapons/if_hit_explode.h"

namespace fray::test {

namespace {

// Client 0 is the master client. Tests spawn an aircraft there, board it from client 1 or 2, and
// then compare the three copies, which are matched by their view ID.
class AircraftSeat : public SeatFixture {
 protected:
  void SetUp() override {
    StartMatch();
    Floors();
    // The floor counts as ground for the helicopter's ground check.
    for (int i = 0; i < 3; ++i) W(i).Find("TestFloor")->SetLayer(9);
  }

  // Client i's own copy of the component, or null if its view is not there yet or is already gone.
  // That makes it fit for waiting on both spawning and destruction.
  template <class T>
  T* Of(int i, int viewId) {
    net::NetworkView* v = cluster->Net(i).FindView(viewId);
    return v ? v->GetComponent<T>() : nullptr;
  }
  /// The master client creates an aircraft as a room object; its view ID once every client has it.
  template <class T>
  int Spawn(const std::string& name, Vector3 at) {
    // Spawning takes place inside client 0's scope, and the closing true makes it a room object,
    // so it belongs to the room and not to client 0. The checks are EXPECT because ASSERT cannot
    // be used in a function that returns a value; a caller tests for the id 0 instead.
    Entity* e = nullptr;
    {
      World::Scope scope(W(0));
      e = cluster->Net(0).Instantiate(name, at, Quaternion::Identity(), 0, {}, true);
    }
    EXPECT_NE(e, nullptr);
    if (!e) return 0;
    int id = e->GetComponent<net::NetworkView>()->ViewId();
    EXPECT_TRUE(cluster->StepUntil([&] {
      for (int i = 0; i < 3; ++i)
        if (!Of<T>(i, id)) return false;
      return true;
    })) << "every client has the "
        << name;
    Step(1.0);  // it settles
    return id;
  }
  /// Client `owner` walks up to the vehicle's side, waits for `enter` and presses it.
  void Board(int owner, const VehicleSeat& seat, Vector3 side, const char* enter) {
    // `side` is in the vehicle's local space, so the spot beside the door stays right wherever the
    // vehicle has moved or turned. A failed ASSERT here leaves only this helper, so callers go on
    // to wait for AllSee themselves.
    Place(owner, seat.GetEntity().TransformPoint(side));
    ASSERT_TRUE(cluster->StepUntil([&] { return Shown(owner, enter); }, 2)) << enter << " on " << owner;
    Click(owner, enter);
  }
  // A missing copy counts as false for both values of `occupied`, so AllSee(id, false) means the
  // vehicle still exists everywhere and is free.
  bool AllSee(int id, bool occupied) {
    for (int i = 0; i < 3; ++i) {
      auto* seat = Of<VehicleSeat>(i, id);
      if (!seat || seat->Occupied() != occupied) return false;
    }
    return true;
  }
};

}  // namespace

TEST_F(AircraftSeat, AHelicopterIsFlownFromItsPanelOnTheDriversClientAndSeenByTheOthers) {
  // Lift fades out by 100 m, so this one stands on the city's ring street rather than on the test floor.
  const Vector3 street{-30, 0.2f, -58.25f};
  int id = Spawn<HelicopterController>("Heli_Scout", street);
  ASSERT_NE(id, 0);
  Board(1, *Of<HelicopterController>(1, id), {2.2f, 0.2f, 0.6f}, "HeliKeys");
  ASSERT_TRUE(cluster->StepUntil([&] { return AllSee(id, true); })) << "taken on every client";
  Step(0.3);
  HelicopterController* mine = Of<HelicopterController>(1, id);
  // Being occupied is known to everybody, while driving is local: client 1 alone has canDrive on
  // the controller and its main rotor. Ownership of the view moves to client 1 as well, and all
  // three clients must agree on it.
  for (int i = 0; i < 3; ++i) {
    HelicopterController* h = Of<HelicopterController>(i, id);
    EXPECT_TRUE(h->heliOccupied) << i;
    EXPECT_EQ(h->canDrive, i == 1) << i;
    EXPECT_EQ(h->MainRotorController->canDrive, i == 1)
        << "rotors are driven only by the driver's client " << i;
    EXPECT_EQ(h->GetComponent<net::NetworkView>()->Owner(), Actor(1)) << i;
  }
  EXPECT_EQ(mine->playerInHeli, Actor(1));
  for (const char* shown : {"Heli Controls", "Leave Heli"}) EXPECT_TRUE(Shown(1, shown)) << shown;
  for (const char* hidden : {"JoyStick", "HeliKeys", "Fire", "SpawnMenuButton"})
    EXPECT_FALSE(Shown(1, hidden)) << hidden;
  // The sound source is told apart by volume: 0.7 while flown and 0 once parked.
  EXPECT_FLOAT_EQ(mine->HelicopterSound->volume, 0.7f);
  EXPECT_FALSE(mine->HelicopterModel->freezeRotationX || mine->HelicopterModel->freezeRotationZ)
      << "free to tilt while flown";
  EXPECT_EQ(&Camera::Main(W(1))->GetEntity(), FindObject::Find(&mine->GetEntity(), "Heli Camera"));

  // The panel's up button on the driver's client, until the lift carries it.
  ControlPanel& panel = *HudPart(1, "Heli Controls")->GetComponent<ControlPanel>();
  {
    // Panel flags belong to a world, so the button has to be pressed inside client 1's scope to
    // reach the helicopter flown there.
    World::Scope scope(W(1));
    panel.UpTrue();
  }
  // An engine force of 12 is above the 9.81 needed to carry the weight near the ground. The force
  // stays when the button is released, so the helicopter goes on climbing during the next three
  // seconds.
  ASSERT_TRUE(cluster->StepUntil([&] { return mine->EngineForce() >= 12; }, 5));
  {
    World::Scope scope(W(1));
    panel.UpFalse();
  }
  Step(3);
  float height = mine->GetEntity().Position().y;
  EXPECT_GT(height, 3) << "it climbs";
  // The watchers get the height over the network and not from flight steps of their own, so they
  // may lag by up to 1.5 m while their engine force and rotor angle stay at 0.
  for (int i : {0, 2}) {
    HelicopterController* copy = Of<HelicopterController>(i, id);
    EXPECT_NEAR(copy->GetEntity().Position().y, height, 1.5f) << "seen flying on " << i;
    EXPECT_FLOAT_EQ(copy->EngineForce(), 0) << "no flight step on " << i;
    EXPECT_FLOAT_EQ(copy->MainRotorController->rotateDegree, 0) << "the rotor does not spin on " << i;
  }
  EXPECT_FLOAT_EQ(ControlPanel::Flags(W(0)).up, false) << "each client has its own panel";

  Click(1, "Leave Heli");
  // Seating takes the pilot's body away and leaving brings it back, so clients 0 and 2 must both
  // see client 1's player again before the rest is checked.
  ASSERT_TRUE(cluster->StepUntil([&] { return AllSee(id, false) && PlayerOf(0, 1) && PlayerOf(2, 1); }))
      << "free on every client, and the pilot on foot";
  // -1 stands for no vehicle, as client 0 sees client 1. Owner 0 further down likewise means the
  // room and no actor.
  EXPECT_EQ(VehicleViewOf(0, 1), -1);
  EXPECT_FALSE(mine->canDrive);
  EXPECT_FALSE(mine->MainRotorController->canDrive);
  EXPECT_FLOAT_EQ(mine->EngineForce(), 0);
  EXPECT_FLOAT_EQ(mine->MainRotorController->RotarSpeed(), 0);
  EXPECT_FLOAT_EQ(mine->SubRotorController->RotarSpeed(), 0);
  EXPECT_FLOAT_EQ(mine->HelicopterSound->volume, 0);
  EXPECT_TRUE(mine->HelicopterModel->freezeRotationX && mine->HelicopterModel->freezeRotationZ)
      << "parked: it cannot tip over";
  EXPECT_EQ(mine->GetComponent<net::NetworkView>()->Owner(), 0) << "back to the room";
  for (const char* hidden : {"Heli Controls", "Leave Heli"}) EXPECT_FALSE(Shown(1, hidden)) << hidden;
  EXPECT_TRUE(Shown(1, "JoyStick"));
  EXPECT_TRUE(Shown(1, "Fire"));

  // The next pilot takes the same helicopter over.
  Step(4);  // it comes back down
  // The second boarding goes through the same helicopter with the same side offset, now measured
  // from where it came down. It shows that parking left nothing behind that would keep another
  // client from taking the seat or the ownership.
  Board(2, *Of<HelicopterController>(2, id), {2.2f, 0.2f, 0.6f}, "HeliKeys");
  ASSERT_TRUE(cluster->StepUntil([&] { return AllSee(id, true); }));
  EXPECT_TRUE(Of<HelicopterController>(2, id)->canDrive);
  EXPECT_EQ(Of<HelicopterController>(0, id)->GetComponent<net::NetworkView>()->Owner(), Actor(2));
}

TEST_F(AircraftSeat, APlaneIsPreparedAndShutDownOnlyOnItsDriversClient) {
  int id = Spawn<GetInAndOutPlane>("Plane_Glider", {0, FLOOR_Y + 0.05f, 0});
  ASSERT_NE(id, 0);
  Board(2, *Of<GetInAndOutPlane>(2, id), {-2.0f, 0.2f, -1.6f}, "PlaneKeys");
  ASSERT_TRUE(cluster->StepUntil([&] { return AllSee(id, true); }));
  Step(0.3);
  GetInAndOutPlane* mine = Of<GetInAndOutPlane>(2, id);
  for (int i = 0; i < 3; ++i) {
    GetInAndOutPlane* p = Of<GetInAndOutPlane>(i, id);
    bool driver = i == 2;
    EXPECT_EQ(p->canDrive, driver) << i;
    EXPECT_EQ(FliesHere(p->GetEntity()), driver) << "only the driver's client flies it: " << i;
    EXPECT_FLOAT_EQ(p->GetComponent<Rigidbody>()->mass, driver ? 1 : 2000) << i;
    EXPECT_EQ(p->GetComponent<AeroplaneController>()->parked, !driver) << i;
    EXPECT_EQ(p->GetComponent<AeroplaneAudio>()->sound, driver) << i;
    EXPECT_EQ(FindObject::Find(&p->GetEntity(), "Particles")->ActiveSelf(), driver) << i;
    EXPECT_EQ(FindObject::Find(&p->GetEntity(), "Trails")->ActiveSelf(), driver) << i;
    EXPECT_EQ(W(i).Find(GetInAndOutPlane::COCKPIT_INSTANCE) != nullptr, driver) << "cockpit on " << i;
  }
  EXPECT_EQ(mine->playerInPlane, Actor(2));
  EXPECT_TRUE(Shown(2, "Leave Plane"));
  EXPECT_FALSE(Shown(2, "JoyStick")) << "the cockpit has its own stick";
  EXPECT_EQ(&Camera::Main(W(2))->GetEntity(), FindObject::Find(&mine->GetEntity(), "Plane Camera"));

  // The cockpit's engine switch and air brakes on the driver's client.
  auto press = [&](const char* name) {
    World::Scope scope(W(2));
    Entity* e = FindObject::Find(W(2).FindWithTag("PlaneControls"), name);
    ASSERT_TRUE(e) << name;
    e->GetComponent<Button>()->onClick.Invoke(W(2));
  };
  AeroplaneController* fm = mine->GetComponent<AeroplaneController>();
  press("On/Off");
  EXPECT_FALSE(fm->m_Immobilized);
  EXPECT_TRUE(Of<AeroplaneController>(0, id)->m_Immobilized) << "the switch is the driver's own";
  Step(2);
  EXPECT_GT(fm->Throttle, 0.5f) << "the two-axis control wishes full throttle";
  EXPECT_GT(fm->ForwardSpeed, 3) << "it rolls";
  // Behind by the copy's delay, which is longer where the master asks for a fraction of its records (the
  // plane rolls behind its player, out of sight).
  auto& master = cluster->Net(0);
  float extra = net::CopyDelay::Target(2, master.StreamEvery(id), master.SendRate()) -
                net::CopyDelay::Target(2, 1, master.SendRate());
  EXPECT_NEAR(Of<GetInAndOutPlane>(0, id)->GetEntity().Position().z, mine->GetEntity().Position().z,
              2 + fm->ForwardSpeed * extra)
      << "the master client sees it roll";
  press("Break");
  EXPECT_TRUE(fm->myBreaks);

  Click(2, "Leave Plane");
  ASSERT_TRUE(cluster->StepUntil([&] { return AllSee(id, false) && PlayerOf(0, 2); }));
  EXPECT_FLOAT_EQ(mine->GetComponent<Rigidbody>()->mass, 2000);
  EXPECT_TRUE(fm->parked);
  EXPECT_FALSE(fm->myBreaks) << "leaving releases the air brakes";
  EXPECT_TRUE(mine->breakingoff);
  EXPECT_FALSE(mine->GetComponent<AeroplaneAudio>()->sound);
  EXPECT_FALSE(FindObject::Find(&mine->GetEntity(), "Particles")->ActiveSelf());
  EXPECT_FALSE(W(2).Find(GetInAndOutPlane::COCKPIT_INSTANCE)) << "the cockpit is gone";
  EXPECT_TRUE(W(2).FindAllWithTag("PlaneControls").empty());
  EXPECT_TRUE(Shown(2, "JoyStick"));
  EXPECT_FALSE(Shown(2, "Leave Plane"));
  EXPECT_EQ(VehicleViewOf(1, 2), -1);
  EXPECT_FALSE(FliesHere(mine->GetEntity()));
  EXPECT_FALSE(FliesHere(Of<GetInAndOutPlane>(0, id)->GetEntity())) << "the master client owns it, unflown";
}

// The cockpit is made when the pilot climbs in, after the HUD was translated: its labels and the air-brake
// line still read in the pilot's language, and the other HUD labels of a vehicle too.
TEST_F(AircraftSeat, TheCockpitReadsInThePilotsLanguage) {
  int id = Spawn<GetInAndOutPlane>("Plane_Glider", {0, FLOOR_Y + 0.05f, 0});
  ASSERT_NE(id, 0);
  for (const char* code : {"de", "ru"}) {
    SCOPED_TRACE(code);
    I18nTable table;
    {
      World::Scope scope(W(2));
      auto text = W(2).GetResources().ReadText(std::string("I18n/") + code + ".txt");
      ASSERT_TRUE(text);
      table = ParseI18n(*text, code);
      ASSERT_TRUE(table.ok) << table.error;
      W(2).GetPreferences().SetString(I18n::PREF_LANGUAGE, code);
      I18n::LoadLanguage();
    }
    Board(2, *Of<GetInAndOutPlane>(2, id), {-2.0f, 0.2f, -1.6f}, "PlaneKeys");
    ASSERT_TRUE(cluster->StepUntil([&] { return Of<GetInAndOutPlane>(2, id)->canDrive; }));
    Entity* cockpit = W(2).FindWithTag("PlaneControls");
    ASSERT_NE(cockpit, nullptr);
    std::vector<std::string> labels;
    for (Text* t : cockpit->GetComponentsInChildren<Text>(true)) labels.push_back(t->text);
    for (const char* key : {"ENGINE", "AIR BRAKE", "SLOW"}) {
      const std::string& translated = table.entries.at(key);
      EXPECT_NE(translated, key) << "a translation, not the English";
      EXPECT_NE(std::find(labels.begin(), labels.end(), translated), labels.end()) << key;
      EXPECT_EQ(std::find(labels.begin(), labels.end(), std::string(key)), labels.end())
          << key << " in English";
    }
    {
      World::Scope scope(W(2));
      FindObject::Find(cockpit, "Break")->GetComponent<Button>()->onClick.Invoke(W(2));
    }
    Text* line = FindObject::Find(cockpit, "BreakingText")->GetComponent<Text>();
    EXPECT_EQ(line->text, table.entries.at(GetInAndOutPlane::AIR_BRAKES_TEXT));
    EXPECT_NE(line->text, GetInAndOutPlane::AIR_BRAKES_TEXT);
    Click(2, "Leave Plane");
    ASSERT_TRUE(cluster->StepUntil([&] { return AllSee(id, false) && PlayerOf(2, 2); }));
    Step(0.5);
  }
}

}  // namespace fray::test

namespace fray::test {

TEST_F(AircraftSeat, AHelicopterThatCrashesIntoAHazardBlowsUpAndItsPilotStandsAtASpawnPoint) {
  const Vector3 pylon{12, FLOOR_Y + 1, 0};
  // The hazard is built separately in each client's world, because it is a plain local entity that
  // is not sent over the network. At 12 m from the helicopter it stays clear of the boarding.
  for (int i = 0; i < 3; ++i) {
    World::Scope scope(W(i));
    Entity& e = W(i).CreateEntity("Hazard");
    e.SetPosition(pylon);
    e.AddComponent<BoxCollider>().size = {2, 2, 2};
    e.AddComponent<IfHitExplode>();
  }
  int id = Spawn<HelicopterController>("Heli_Scout", {0, FLOOR_Y + 0.05f, 0});
  ASSERT_NE(id, 0);
  Board(1, *Of<HelicopterController>(1, id), {2.2f, 0.2f, 0.6f}, "HeliKeys");
  ASSERT_TRUE(cluster->StepUntil([&] { return AllSee(id, true); }));
  ASSERT_EQ(PlayerOf(0, 1), nullptr) << "the pilot has no body while seated";
  {
    // The pilot comes down on the pylon.
    World::Scope scope(W(1));
    // Client 1 owns the helicopter while flying it, so the move has to be made on its copy. The
    // hazard's top is at FLOOR_Y + 2 and the helicopter is put at FLOOR_Y + 4; falling 2 m from a
    // start of 4 m/s takes about half a second at most.
    Entity& heli = Of<HelicopterController>(1, id)->GetEntity();
    heli.SetPosition(pylon + Vector3(0, 3, 0));
    heli.GetComponent<Rigidbody>()->SetVelocity({0, -4, 0});
  }
  // One second is long enough for the crash and shorter than the 2.5 s the wreck stays, so the
  // helicopter must still exist here. The 3 s wait that follows covers the remainder.
  Step(1.0);
  EXPECT_NE(Of<HelicopterController>(0, id), nullptr) << "the wreck stays for 2.5 s";
  ASSERT_TRUE(cluster->StepUntil(
      [&] {
        return !Of<HelicopterController>(0, id) && !Of<HelicopterController>(2, id) && PlayerOf(0, 1) &&
               PlayerOf(2, 1);
      },
      3))
      << "gone on every client, and the pilot back on foot";
  for (const char* shown : {"JoyStick", "Fire", "Jump", "SpawnMenuButton"})
    EXPECT_TRUE(Shown(1, shown)) << shown;
  for (const char* hidden : {"Heli Controls", "Leave Heli", "HeliKeys"})
    EXPECT_FALSE(Shown(1, hidden)) << hidden;
  Entity* pilot = PlayerOf(1, 1);
  ASSERT_NE(pilot, nullptr);
  bool atSpawn = false;
  // Empty entries in the spawn list are skipped, and 3 m of slack lets the player stand beside the
  // point or settle after appearing.
  for (const auto& point : Gm(1)->spawn_points)
    if (point && (point->Position() - pilot->Position()).Magnitude() < 3) atSpawn = true;
  EXPECT_TRUE(atSpawn) << "the new player stands at one of the match's spawn points";
  EXPECT_NE(PlayerOf(1, 0), nullptr) << "nobody else is touched";
}

}  // namespace fray::test
