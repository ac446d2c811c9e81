// The plane takes off with the keys the README gives it, through the device layer as the window feeds
// them, from a city street and from the Moon plain; and with the cockpit's ENGINE button and stick on the
// touch HUD.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "hud/joystick.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/network_transform.h"
#include "platform/net/network_view.h"
#include "platform/ui/ui.h"
#include "util/find_object.h"
#include "vehicles/aeroplane_controller.h"
#include "vehicles/get_in_and_out_plane.h"

namespace fray::test {

namespace {

struct Runway {
  const char* scene;
  Vector3 start;
  float yaw;
  float length;  // of clear ground ahead
};
void PrintTo(const Runway& r, std::ostream* os) {
  *os << r.scene;
}

class PlaneTakeoff : public ::testing::TestWithParam<Runway> {
 protected:
  World world;
  World::Scope scope{world};
  Entity* plane = nullptr;
  GetInAndOutPlane* seat = nullptr;
  AeroplaneController* fm = nullptr;

  void SetUp() override {
    const Runway& r = GetParam();
    world.LoadSceneNow(r.scene);
    plane = &world.InstantiateOrThrow("Plane_Glider", r.start, Quaternion::Euler(0, r.yaw, 0));
    world.Destroy(*plane->GetComponent<net::NetworkTransform>());
    world.Destroy(*plane->GetComponent<net::NetworkView>());
    world.Frame(World::FIXED_DELTA_TIME);
    seat = plane->GetComponent<GetInAndOutPlane>();
    fm = plane->GetComponent<AeroplaneController>();
    // The steps of getting in that concern the flight (the seat protocol's own tests cover the rest).
    seat->canDrive = true;
    seat->PrepareForFlight();
    seat->CreateCockpit();
    seat->Unpark();
  }
  float Along() const {
    const Runway& r = GetParam();
    Vector3 d = plane->Position() - r.start;
    return Vector3::Dot(d, Quaternion::Euler(0, r.yaw, 0) * Vector3(0, 0, 1));
  }
  /// Flies until the plane is 20 m over its start or `seconds` pass; `act` sets the controls each step.
  template <class F>
  float FlyUntilClimbed(float seconds, F&& act) {
    float liftOff = -1;
    const Runway& r = GetParam();
    for (int i = 0; i < seconds / World::FIXED_DELTA_TIME && plane->Position().y < r.start.y + 20; ++i) {
      act();
      world.Frame(World::FIXED_DELTA_TIME);
      if (liftOff < 0 && plane->Position().y > r.start.y + 1.5f) liftOff = Along();
    }
    return liftOff;
  }
};

TEST_P(PlaneTakeoff, WStartsTheEngineAndSpacePullsItUp) {
  const Runway& r = GetParam();
  InputDevices& keys = world.System<Input>().Devices();
  ASSERT_FALSE(seat->on) << "the engine is off when the pilot gets in";
  keys.OnKeyDown(KeyCode::W);
  world.Frame(World::FIXED_DELTA_TIME);
  EXPECT_TRUE(seat->on) << "W starts it";
  keys.OnKeyUp(KeyCode::W);
  bool pulling = false;
  float liftOff = FlyUntilClimbed(20, [&] {
    // Space once it is fast enough to fly, as the README says.
    if (!pulling && fm->ForwardSpeed > 20) {
      keys.OnKeyDown(KeyCode::Space);
      pulling = true;
    }
  });
  keys.OnKeyUp(KeyCode::Space);
  EXPECT_GT(liftOff, 0) << "it rolled forward before leaving the ground";
  EXPECT_LT(liftOff, r.length) << "off the ground on the clear stretch";
  EXPECT_GT(plane->Position().y, r.start.y + 20) << "and climbing";
  EXPECT_GT(fm->ForwardSpeed, 15);
}

TEST_P(PlaneTakeoff, SHoldsItBackAndWalkingKeysDoNotFlyIt) {
  InputDevices& keys = world.System<Input>().Devices();
  keys.OnKeyDown(KeyCode::W);
  world.Frame(World::FIXED_DELTA_TIME);
  keys.OnKeyUp(KeyCode::W);
  keys.OnKeyDown(KeyCode::S);
  for (int i = 0; i < 150; ++i) world.Frame(World::FIXED_DELTA_TIME);
  EXPECT_LT(fm->Throttle, 0.05f) << "S winds the throttle down";
  EXPECT_LT(Along(), 3.0f);
  keys.OnKeyUp(KeyCode::S);
  // The walking stick's axes are not the plane's: a Vertical of -1 alone pitches nothing.
  world.System<Input>().SetAxis("Vertical", -1);
  world.Frame(World::FIXED_DELTA_TIME);
  EXPECT_NEAR(fm->PitchInput, 0, 0.1f);
  world.System<Input>().SetAxis("Vertical", 0);
}

TEST_P(PlaneTakeoff, OnTheTouchHudEngineAndThePulledStickFlyIt) {
  const Runway& r = GetParam();
  world.System<Input>().SetTouchMode(TouchMode::On);
  Entity* cockpit = world.Find(GetInAndOutPlane::COCKPIT_INSTANCE);
  ASSERT_NE(cockpit, nullptr);
  Entity* engine = FindObject::Find(cockpit, "On/Off");
  ASSERT_NE(engine, nullptr);
  engine->GetComponent<Button>()->onClick.Invoke(world);
  EXPECT_TRUE(seat->on);
  Entity* stick = FindObject::Find(cockpit, "Stick");
  ASSERT_NE(stick, nullptr);
  Joystick& joystick = *stick->GetComponent<Joystick>();
  ASSERT_TRUE(joystick.verticalVirtualAxis) << "the cockpit stick feeds the plane's axes";
  float liftOff = FlyUntilClimbed(20, [&] {
    joystick.UpdateVirtualAxes({0, fm->ForwardSpeed > 20 ? -0.6f : 0.0f});
  });
  EXPECT_GT(liftOff, 0);
  EXPECT_LT(liftOff, r.length);
  EXPECT_GT(plane->Position().y, r.start.y + 20);
}

// The south ring street of the city, nose east, with about 110 m to its end; the Moon plain from its
// south-west, nose north-east between the craters.
INSTANTIATE_TEST_SUITE_P(Runways, PlaneTakeoff,
                         ::testing::Values(Runway{"SkiFi_City", {-56, 0.05f, -58.25f}, 90, 100},
                                           Runway{"Moon", {-10, 0.05f, -20}, 0, 90}),
                         [](const auto& info) { return std::string(info.param.scene); });

}  // namespace

}  // namespace fray::test
