// The helicopter and the plane from their templates, flown in a headless world on a real physics ground.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/audio/sound_source.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/net/network_transform.h"
#include "platform/net/network_view.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/ui.h"
#include "util/find_object.h"
#include "vehicles/aeroplane_controller.h"
#include "vehicles/get_in_and_out_plane.h"
#include "vehicles/helicopter_controller.h"
#include "world/is_inside_object.h"

namespace fray::test {

// World comes before its scope, as members are built in this order and destroyed in reverse: the
// scope must end while its world still exists.
class AircraftWorld : public ::testing::Test {
 protected:
  World world;
  World::Scope scope{world};

  void Frames(int n) {
    // Each frame is one fixed step of 0.02 s, so Frames(50) is one simulated second.
    for (int i = 0; i < n; ++i) world.Frame(World::FIXED_DELTA_TIME);
  }
  // A wide ground on the occupant layer, its top at y = 0.
  void Ground() {
    Entity& g = world.CreateEntity("Ground");
    // Layer 9 is what the helicopter's ground check looks for; on another layer the skids would
    // rest on the box without IsOnGround being set.
    g.SetLayer(9);
    g.SetPosition({0, -0.5f, 0});
    g.AddComponent<BoxCollider>().size = {2000, 1, 2000};
  }
  // A template without its network parts, so that this lone client simulates it.
  Entity& Offline(const std::string& name, Vector3 at) {
    // A template that does not exist throws, so the returned reference always names an entity. A
    // template without one of the network parts is used as it is.
    Entity& e = world.InstantiateOrThrow(name, at, Quaternion::Identity());
    if (auto* t = e.GetComponent<net::NetworkTransform>()) world.Destroy(*t);
    if (auto* v = e.GetComponent<net::NetworkView>()) world.Destroy(*v);
    return e;
  }
  // The flags are kept per world and not per panel, so a test can fly the helicopter by setting
  // them directly, with no canvas in the world.
  ControlPanelFlags& Panel() { return ControlPanel::Flags(world); }
};

// Each test starts with a helicopter that has settled on the ground and is being driven, with its
// engine force still at 0.
class HelicopterWorld : public AircraftWorld {
 protected:
  Entity* heli = nullptr;
  HelicopterController* hc = nullptr;
  Rigidbody* body = nullptr;

  void SetUp() override {
    Ground();
    // It is dropped from 0.2 m and given a second to come to rest before it is un-parked, because
    // parking is what keeps it from tipping over.
    heli = &Offline("Heli_Scout", {0, 0.2f, 0});
    hc = heli->GetComponent<HelicopterController>();
    body = heli->GetComponent<Rigidbody>();
    ASSERT_TRUE(hc && body);
    Frames(50);  // settles on its skids
    hc->SetCanDrive(true);
    hc->Unpark();
  }
  // Holds "up" until the engine force reaches `force`.
  void RaiseEngineTo(float force) {
    // The loop has no frame limit: it relies on a driven helicopter whose force rises while "up"
    // is held. Clearing the flag afterwards stops the rise but keeps the force, possibly a little
    // above the one asked for.
    Panel().up = true;
    while (hc->EngineForce() < force) Frames(1);
    Panel().up = false;
  }
};

TEST_F(HelicopterWorld, TheTemplateWiresItsPartsAndStandsOnTheGround) {
  EXPECT_EQ(hc->GroundCheck.Get(), FindObject::Find(heli, "GroundCheck"));
  EXPECT_EQ(hc->HelicopterModel.Get(), body);
  ASSERT_TRUE(hc->MainRotorController && hc->SubRotorController);
  EXPECT_EQ(hc->MainRotorController->RotateAxis, Axis::Y);
  EXPECT_EQ(hc->SubRotorController->RotateAxis, Axis::X);
  // IsOnGround is refreshed by the helicopter's own step, so one frame is needed before it is
  // read.
  Frames(1);
  EXPECT_TRUE(hc->IsOnGround) << "the ground check sees the ground layer under the skids";
  EXPECT_NEAR(heli->Position().y, 0, 0.1f);
}

TEST_F(HelicopterWorld, OnTheGroundAHeldDirectionKeepsItDownUntilReleased) {
  // Pointers to members let one body run for the four direction flags. Each pass has to end with
  // the helicopter at rest on the ground, because the next one expects to start there.
  for (bool ControlPanelFlags::*held : {&ControlPanelFlags::forward, &ControlPanelFlags::back,
                                        &ControlPanelFlags::left, &ControlPanelFlags::right}) {
    Panel().*held = true;
    RaiseEngineTo(20);  // twice what it takes to lift
    Frames(50);
    EXPECT_NEAR(heli->Position().y, 0, 0.1f) << "no lift while a direction is held on the ground";
    EXPECT_FLOAT_EQ(hc->hMove.y, 0) << "and the forward input does not build up";
    // At a force of 20 the main rotor turns at 20 * 80 = 1600, so what is held back is the lift
    // and not the engine.
    EXPECT_FLOAT_EQ(hc->MainRotorController->RotarSpeed(), hc->EngineForce() * 80)
        << "the rotors still follow the engine";
    // The engine force is still about 20, so releasing the direction is the only change that can
    // let it lift off within 30 frames.
    Panel().*held = false;
    Frames(30);
    EXPECT_GT(heli->Position().y, 0.5f) << "released: it lifts off";
    // Back down for the next case.
    hc->EngineForce(0);
    while (!hc->IsOnGround) Frames(1);
    // Touching the ground is not yet rest: two more seconds let any bounce die out before the next
    // direction is tried.
    Frames(100);
  }
}

TEST_F(HelicopterWorld, EngineForceSetsTheSoundPitchAndTheRotorsStopAtTheirCaps) {
  SoundSource* sound = hc->HelicopterSound.Get();
  ASSERT_TRUE(sound);
  struct Case {
    float engine, pitch, main, tail;
  };
  // Pitch is force / 40 up to 1.2, the main rotor force * 80 and the tail rotor force * 40, both
  // up to 3000. The caps are met exactly at 48, 37.5 and 75, and each has a case there; 90 lies
  // beyond all three.
  const Case cases[] = {{20, 0.5f, 1600, 800},
                        {37.5f, 0.9375f, 3000, 1500},
                        {48, 1.2f, 3000, 1920},
                        {75, 1.2f, 3000, 3000},
                        {90, 1.2f, 3000, 3000}};
  for (const Case& c : cases) {
    // Setting the force changes the pitch at once, while the rotor speeds are passed on by the
    // next step, which is why the frame comes between the two groups of checks.
    hc->EngineForce(c.engine);
    EXPECT_FLOAT_EQ(sound->pitch, c.pitch) << c.engine;
    Frames(1);
    EXPECT_FLOAT_EQ(hc->MainRotorController->RotarSpeed(), c.main) << c.engine;
    EXPECT_FLOAT_EQ(hc->SubRotorController->RotarSpeed(), c.tail) << c.engine;
  }
  // Starting at 0.05 lets three frames of "down" reach the bottom, where the force must stop and
  // not turn negative.
  hc->EngineForce(0.05f);
  Panel().down = true;
  Frames(3);
  Panel().down = false;
  EXPECT_FLOAT_EQ(hc->EngineForce(), 0) << "down stops at 0";
  EXPECT_FLOAT_EQ(sound->pitch, 0);
}

TEST_F(HelicopterWorld, ItClimbsAndHoversWhereLiftMeetsWeight) {
  RaiseEngineTo(12);
  // Lift falls with height: 12 * (1 - h / 100) = 9.81 at h of about 18.
  Frames(1500);
  float y = heli->Position().y;
  // The actual force is used because raising it may have overshot 12. For exactly 12 the height is
  // 100 * (1 - 0.8175) = 18.25, and 2.5 m are allowed for what is left of the swing around it.
  EXPECT_NEAR(y, 100 * (1 - 9.81f / hc->EngineForce()), 2.5f);
  float lowest = y, highest = y;
  // A single height could be taken while passing through the balance point, so the spread between
  // lowest and highest is measured over two seconds.
  for (int i = 0; i < 100; ++i) {
    Frames(1);
    lowest = std::min(lowest, heli->Position().y);
    highest = std::max(highest, heli->Position().y);
  }
  EXPECT_LT(highest - lowest, 0.3f) << "it holds its height";
  EXPECT_FALSE(hc->IsOnGround);
  EXPECT_NEAR(heli->EulerAngles().x, 0, 0.5f) << "level without forward input";
}

TEST_F(HelicopterWorld, RotorsSpinAboutTheirAxisOnlyWhileDriven) {
  HeliRotorController& main = *hc->MainRotorController;
  HeliRotorController& tail = *hc->SubRotorController;
  // The tail rotor's resting angles are kept because its spin about x must not disturb the angle
  // at which it is mounted.
  Vector3 tailStart = tail.GetEntity().LocalEulerAngles();
  hc->EngineForce(10);
  // The first frame hands the new speed to the rotors, so the ten frames that follow all turn at
  // full rate.
  Frames(1);
  float before = main.rotateDegree;
  Frames(10);
  // A force of 10 gives 800 degrees per second; ten steps of 0.02 s add 160 degrees, and the sum
  // is wrapped at 360.
  EXPECT_NEAR(main.rotateDegree, std::fmod(before + 800 * 10 * 0.02f, 360.0f), 1e-2f);
  EXPECT_NEAR(main.GetEntity().LocalEulerAngles().y, main.rotateDegree, 1e-2f);
  EXPECT_NEAR(tail.GetEntity().LocalEulerAngles().x, tail.rotateDegree, 1e-2f);
  EXPECT_NEAR(tail.GetEntity().LocalEulerAngles().z, tailStart.z, 1e-3f);
  hc->SetCanDrive(false);
  float stopped = main.rotateDegree;
  Frames(10);
  EXPECT_FLOAT_EQ(main.rotateDegree, stopped) << "not driven: no spin";
}

TEST_F(HelicopterWorld, ParkingStopsRotorsAndEngineAndFreezesTheTilt) {
  hc->EngineForce(30);
  Frames(2);
  // Driving ends before parking, in the same order as when a pilot gets out. No frame runs between
  // Park and the checks, so Park itself has to zero the engine and both rotors.
  hc->SetCanDrive(false);
  hc->Park();
  EXPECT_FLOAT_EQ(hc->EngineForce(), 0);
  EXPECT_FLOAT_EQ(hc->HelicopterSound->pitch, 0);
  EXPECT_FLOAT_EQ(hc->MainRotorController->RotarSpeed(), 0);
  EXPECT_FLOAT_EQ(hc->SubRotorController->RotarSpeed(), 0);
  EXPECT_TRUE(body->freezeRotationX);
  EXPECT_TRUE(body->freezeRotationZ);
  // Turning about the vertical stays free, since it cannot tip the helicopter over.
  EXPECT_FALSE(body->freezeRotationY);
  hc->Unpark();
  EXPECT_FALSE(body->freezeRotationX || body->freezeRotationZ);
}

TEST_F(AircraftWorld, AKeyHeldForAPanelButtonHoldsItsFlagAndTheButtonsSetTheirOwn) {
  Entity& canvas = world.InstantiateOrThrow("PlayerCanvas", {}, Quaternion::Identity());
  Entity* panel = FindObject::Find(&canvas, "Heli Controls");
  ASSERT_TRUE(panel);
  // The panel has to be active for its key component to run and turn the buttons held on the input
  // into flags.
  panel->SetActive(true);
  ASSERT_TRUE(panel->GetComponent<ControlPanelKeys>());
  Input& input = world.System<Input>();
  input.SetButton("HeliUp", true);
  Frames(1);
  EXPECT_TRUE(Panel().up);
  // Five more frames check that a held key keeps its flag, not just the frame in which it went
  // down.
  Frames(5);
  EXPECT_TRUE(Panel().up);
  input.SetButton("HeliUp", false);
  Frames(1);
  EXPECT_FALSE(Panel().up);
  // The six buttons: pointer down sets the flag, up clears it.
  ControlPanel& cp = *panel->GetComponent<ControlPanel>();
  cp.LeftTrue();
  // The key component must act on a change of a key and not write the key's state every frame, or
  // it would clear a flag set by the pointer.
  Frames(3);
  EXPECT_TRUE(Panel().left) << "a button held on the panel stays held while no key moves";
  cp.LeftFalse();
  EXPECT_FALSE(Panel().left);
  for (const char* name : {"Up", "Down", "Forward", "Back", "Left", "Right"})
    EXPECT_TRUE(FindObject::Find(panel, name)) << name;
  // Getting out hides the panel while a button or key is still held: nothing stays held for the next flight.
  cp.UpTrue();
  input.SetButton("HeliForward", true);
  // One flag now comes from the pointer and one from a key, so hiding the panel has to clear both
  // kinds.
  Frames(1);
  ASSERT_TRUE(Panel().up && Panel().forward);
  panel->SetActive(false);
  // The key is released only after the panel is hidden, so the flag cannot have been cleared by
  // the usual key release.
  input.SetButton("HeliForward", false);
  Frames(1);
  EXPECT_FALSE(Panel().up || Panel().forward);
}

// Unlike the helicopter fixture, SetUp leaves the plane parked with nobody in it; a test calls
// Enter and Leave itself.
class PlaneWorld : public AircraftWorld {
 protected:
  Entity* plane = nullptr;
  GetInAndOutPlane* seat = nullptr;
  AeroplaneController* fm = nullptr;
  AeroplaneAudio* audio = nullptr;
  Rigidbody* body = nullptr;

  void SetUp() override {
    Ground();
    plane = &Offline("Plane_Glider", {0, 0.05f, 0});
    seat = plane->GetComponent<GetInAndOutPlane>();
    fm = plane->GetComponent<AeroplaneController>();
    audio = plane->GetComponent<AeroplaneAudio>();
    body = plane->GetComponent<Rigidbody>();
    ASSERT_TRUE(seat && fm && audio && body);
    // Lets the components start and the plane settle on its wheels. Start also turns the engine
    // off, so tests may rely on that.
    Frames(20);
  }
  Entity* Part(const char* name) { return FindObject::Find(plane, name); }
  // The plane's own steps of getting in and out, without the network seat around them.
  void Enter() {
    // canDrive is what lets the flight steps run here, as the network parts are gone. Leave undoes
    // the steps in the same order, clearing canDrive first.
    seat->canDrive = true;
    seat->PrepareForFlight();
    seat->CreateCockpit();
    seat->Unpark();
  }
  void Leave() {
    seat->canDrive = false;
    seat->ShutDown();
    seat->DestroyCockpit();
    seat->Park();
  }
  Button* CockpitButton(const char* name) {
    Entity* controls = world.FindWithTag("PlaneControls");
    // Gives null when there is no cockpit or no such button, so a test can assert on it. The
    // lookup is repeated on each call because leaving destroys the cockpit and the old buttons
    // with it.
    Entity* e = controls ? FindObject::Find(controls, name) : nullptr;
    return e ? e->GetComponent<Button>() : nullptr;
  }
  std::string BreakingText() {
    Entity* e = FindObject::Find(world.FindWithTag("PlaneControls"), "BreakingText");
    // A missing label reads "(none)" and so cannot be mistaken for the empty text that means the
    // brakes are off.
    return e ? e->GetComponent<Text>()->text : "(none)";
  }
};

TEST_F(PlaneWorld, ANewPlaneIsParkedAndEachEntryAndExitStepDoesItsPart) {
  EXPECT_FLOAT_EQ(body->mass, 2000);
  EXPECT_TRUE(fm->parked);
  EXPECT_FALSE(audio->sound);
  EXPECT_FALSE(Part("Particles")->ActiveSelf());
  EXPECT_FALSE(Part("Trails")->ActiveSelf());

  // The second flight shows that leaving restored everything: a cockpit left from the first would
  // make the tag count 2.
  for (int flight = 0; flight < 2; ++flight) {
    Enter();
    EXPECT_FLOAT_EQ(body->mass, 1);
    EXPECT_TRUE(audio->sound);
    EXPECT_TRUE(Part("Particles")->ActiveSelf());
    EXPECT_TRUE(Part("Trails")->ActiveSelf());
    EXPECT_FALSE(fm->parked);
    ASSERT_TRUE(world.Find(GetInAndOutPlane::COCKPIT_INSTANCE)) << "flight " << flight;
    EXPECT_EQ(world.FindAllWithTag("PlaneControls").size(), 1u);
    // The pitch is set to 1 by hand as a marker. While the plane is in use the audio overwrites it
    // with 0.4 for a stopped engine; after leaving, it must stay at 1.
    audio->m_EngineSoundSource->pitch = 1;
    Frames(2);
    EXPECT_NEAR(audio->m_EngineSoundSource->pitch, 0.4f, 0.01f)
        << "the sound follows the engine (off: lowest pitch)";

    Leave();
    EXPECT_FLOAT_EQ(body->mass, 2000);
    EXPECT_FALSE(audio->sound);
    EXPECT_FALSE(Part("Particles")->ActiveSelf());
    EXPECT_FALSE(Part("Trails")->ActiveSelf());
    EXPECT_TRUE(fm->parked);
    EXPECT_FALSE(world.Find(GetInAndOutPlane::COCKPIT_INSTANCE)) << "destroyed by its instance name";
    audio->m_EngineSoundSource->pitch = 1;
    Frames(2);
    EXPECT_FLOAT_EQ(audio->m_EngineSoundSource->pitch, 1) << "silent: the sound no longer follows";
  }
}

TEST_F(PlaneWorld, TheCockpitButtonsSwitchTheEngineAndTheAirBrakes) {
  Enter();
  // Both buttons work as toggles, so the same press is used for on and off and the order of the
  // presses below matters.
  Button* engine = CockpitButton("On/Off");
  Button* brakes = CockpitButton("Break");
  ASSERT_TRUE(engine && brakes);
  EXPECT_TRUE(fm->m_Immobilized) << "the engine starts off";
  engine->onClick.Invoke(world);
  EXPECT_TRUE(seat->on);
  EXPECT_FALSE(fm->m_Immobilized);
  engine->onClick.Invoke(world);
  EXPECT_FALSE(seat->on);
  EXPECT_TRUE(fm->m_Immobilized);

  brakes->onClick.Invoke(world);
  EXPECT_TRUE(fm->myBreaks);
  // breakingoff is the seat's inverse of the controller's myBreaks, and the two must change
  // together, along with the label.
  EXPECT_FALSE(seat->breakingoff);
  EXPECT_EQ(BreakingText(), "Air Breaks Enabled");
  brakes->onClick.Invoke(world);
  EXPECT_FALSE(fm->myBreaks);
  EXPECT_EQ(BreakingText(), "");

  // Leaving with the brakes on releases them; the engine switch stays where it was on this client.
  brakes->onClick.Invoke(world);
  engine->onClick.Invoke(world);
  Leave();
  EXPECT_FALSE(fm->myBreaks);
  EXPECT_TRUE(seat->breakingoff);
  EXPECT_TRUE(seat->on);
  Enter();
  ASSERT_TRUE(CockpitButton("On/Off"));
  // The new cockpit's buttons must be bound exactly once; with two listeners one press would
  // toggle the engine twice and seem to do nothing.
  EXPECT_EQ(CockpitButton("On/Off")->onClick.ListenerCount(), 1) << "a fresh cockpit, bound once";
  CockpitButton("On/Off")->onClick.Invoke(world);
  // seat->on stayed true across the exit, so this first press in the new cockpit switches off and
  // not on.
  EXPECT_FALSE(seat->on) << "the next press on this client stops the engine";
}

TEST_F(PlaneWorld, OnlyTheClientWhoseDriverSitsInItRunsTheFlightSteps) {
  // Flight steps with a stopped engine wind the throttle down, so a value that stays at 0.5 proves
  // that none have run.
  fm->Throttle = 0.5f;
  Frames(10);
  EXPECT_FLOAT_EQ(fm->Throttle, 0.5f) << "no driver here: no flight step, though this lone client owns it";
  EXPECT_FLOAT_EQ(body->drag, 2) << "parked, the drag is held all the same";
  Enter();
  Frames(2);
  EXPECT_LT(fm->Throttle, 0.5f) << "driven: the engine is off, so the throttle winds down";
  // The plane is standing, so the part of the drag that grows with speed adds next to nothing and
  // the base value shows.
  EXPECT_NEAR(body->drag, 0.15f, 0.01f) << "un-parked: the flying drag";
  float t = fm->Throttle;
  Leave();
  Frames(2);
  EXPECT_FLOAT_EQ(fm->Throttle, t) << "left: the steps stop";
  EXPECT_FLOAT_EQ(body->drag, 2) << "and the parked drag holds";
}

}  // namespace fray::test

namespace fray::test {

// The plane leaves the ground on the city's ring street, inside its length, with the engine switched on from
// the cockpit and the stick pulled once it is fast enough; the flight model alone flies it.
TEST(AircraftInTheCity, APlaneTakesOffFromTheRingStreet) {
  World world;
  World::Scope scope(world);
  world.LoadSceneNow("SkiFi_City");
  // The west end of the south ring street, nose to the east.
  Entity& plane =
      world.InstantiateOrThrow("Plane_Glider", {-56, 0.05f, -58.25f}, Quaternion::Euler(0, 90, 0));
  world.Destroy(*plane.GetComponent<net::NetworkTransform>());
  world.Destroy(*plane.GetComponent<net::NetworkView>());
  world.Frame(World::FIXED_DELTA_TIME);
  auto& seat = *plane.GetComponent<GetInAndOutPlane>();
  auto& fm = *plane.GetComponent<AeroplaneController>();
  seat.canDrive = true;
  seat.PrepareForFlight();
  seat.CreateCockpit();
  seat.Unpark();
  seat.EngineOnAndOff();
  Input& input = world.System<Input>();
  float liftOffX = 1000;
  for (int i = 0; i < 600 && plane.Position().y < 25; ++i) {
    input.SetAxis("PlanePitch", fm.ForwardSpeed > 20 ? -0.6f : 0);
    world.Frame(World::FIXED_DELTA_TIME);
    if (liftOffX > 999 && plane.Position().y > 1.5f) liftOffX = plane.Position().x;
  }
  EXPECT_LT(liftOffX, 0) << "off the ground within 56 m";
  EXPECT_GT(plane.Position().y, 25) << "climbing above the towers";
  EXPECT_LT(plane.Position().x, 56) << "well before the boundary at the street's end";
  EXPECT_NEAR(plane.Position().z, -58.25f, 3) << "straight along the street";
  EXPECT_GT(fm.ForwardSpeed, 15);
}

}  // namespace fray::test
