// A match played with a game controller alone: a car and a helicopter got into, driven and left through the
// content's pad bindings of the names the vehicles read, and the respawn panel's button pressed with A.
#include <gtest/gtest.h>

#include <cmath>

#include "seat_fixture.h"
#include "vehicles/helicopter_controller.h"

namespace fray::test {

namespace {

class PadDriving : public SeatFixture {
 protected:
  void SetUp() override {
    StartMatch();
    Floors();
    for (int i = 0; i < 3; ++i) W(i).Find("TestFloor")->SetLayer(9);
    Devices().OnPadAdded(1, "Test Pad");
  }
  InputDevices& Devices() { return cluster->InputOf(0).Devices(); }
  void Press(KeyCode button) {
    Devices().OnPadButton(1, button, true);
    Step(0.1);
    Devices().OnPadButton(1, button, false);
    Step(0.1);
  }
};

}  // namespace

TEST_F(PadDriving, YGetsInTheLeftStickDrivesTheCarAndYGetsOut) {
  int id = SpawnCar({0, FLOOR_Y + 0.6f, 0});
  ASSERT_NE(id, 0);
  WalkUp(0, id);
  Press(KeyCode::PadY);
  ASSERT_TRUE(cluster->StepUntil([&] { return Car(0, id)->carOccupied; })) << "Y pressed the enter button";
  CarControlCS& car = *Car(0, id);
  Vector3 start = car.GetEntity().Position();
  Vector3 forward = car.GetEntity().Forward();
  Devices().OnPadAxis(1, PadAxis::LeftY, 1);
  Step(2);
  Devices().OnPadAxis(1, PadAxis::LeftY, 0);
  float ahead = Vector3::Dot(car.GetEntity().Position() - start, forward);
  EXPECT_GT(ahead, 3) << "the stick pushed away drives forward";
  Step(1);
  Press(KeyCode::PadY);
  ASSERT_TRUE(cluster->StepUntil([&] { return !Car(0, id)->carOccupied; })) << "Y pressed the leave button";
}

TEST_F(PadDriving, AClimbsTheHelicopterAndTheLeftStickFliesItForward) {
  const Vector3 street{-30, 0.2f, -58.25f};
  Entity* e = nullptr;
  {
    World::Scope scope(W(0));
    e = cluster->Net(0).Instantiate("Heli_Scout", street, Quaternion::Identity(), 0, {}, true);
  }
  ASSERT_NE(e, nullptr);
  int id = e->GetComponent<net::NetworkView>()->ViewId();
  auto heli = [&] {
    net::NetworkView* v = cluster->Net(0).FindView(id);
    return v ? v->GetComponent<HelicopterController>() : nullptr;
  };
  ASSERT_TRUE(cluster->StepUntil([&] { return heli() != nullptr; }));
  Step(1);
  Place(0, heli()->GetEntity().TransformPoint({2.2f, 0.2f, 0.6f}));
  ASSERT_TRUE(cluster->StepUntil([&] { return Shown(0, "HeliKeys"); }, 2));
  Press(KeyCode::PadY);
  ASSERT_TRUE(cluster->StepUntil([&] { return heli()->heliOccupied && heli()->canDrive; }));

  Devices().OnPadButton(1, KeyCode::PadA, true);
  ASSERT_TRUE(cluster->StepUntil([&] { return heli()->EngineForce() >= 12; }, 5)) << "A holds up";
  Devices().OnPadButton(1, KeyCode::PadA, false);
  Step(2);
  EXPECT_GT(heli()->GetEntity().Position().y, street.y + 2) << "it climbed";
  EXPECT_TRUE(ControlPanel::Flags(W(0)).up == false) << "letting go of A lets go of up";
  Devices().OnPadAxis(1, PadAxis::LeftY, 1);
  Step(0.2);
  EXPECT_TRUE(ControlPanel::Flags(W(0)).forward) << "the stick pushed away holds forward";
  Devices().OnPadAxis(1, PadAxis::LeftY, 0);
  Step(0.2);
  EXPECT_FALSE(ControlPanel::Flags(W(0)).forward);
}

TEST_F(PadDriving, DeadThePadPicksTheRespawnButtonAndAPressesIt) {
  Lethal(1, 0);
  Step(2.2);  // the button unlocks
  ASSERT_TRUE(Gui(0)->respawn_panel->ActiveSelf());
  ASSERT_TRUE(Gui(0)->respawn_button->IsInteractable());
  Press(KeyCode::PadDpadDown);  // shows the highlight on the panel's big button
  Ui& ui = W(0).System<Ui>();
  ASSERT_NE(ui.PadFocus(), nullptr);
  EXPECT_EQ(&ui.PadFocus()->GetEntity(), &Gui(0)->respawn_button->GetEntity()) << "not " << ui.PadFocus()->GetEntity().Name();
  Press(KeyCode::PadA);
  EXPECT_FALSE(Gui(0)->respawn_panel->ActiveSelf());
  ASSERT_TRUE(cluster->StepUntil([&] { return Gm(0)->player && !Vitals(0, 0)->death; })) << "back in the match";
  // Playing again, A is the jump key, not a click.
  EXPECT_FALSE(cluster->InputOf(0).Devices().PadNavigation());

  // Dead again, the highlight taken up to "Leave", and back in by the mouse: no highlight stays on the HUD.
  WaitOutSpawnProtection();
  Lethal(1, 0);
  Step(2.2);
  ASSERT_TRUE(Gui(0)->respawn_panel->ActiveSelf());
  Press(KeyCode::PadDpadDown);
  Press(KeyCode::PadDpadUp);
  ASSERT_NE(ui.PadFocus(), nullptr);
  Selectable& leave = *ui.PadFocus();
  ASSERT_NE(&leave.GetEntity(), &Gui(0)->respawn_button->GetEntity()) << "moved up, off the respawn button";
  {
    World::Scope scope(W(0));
    Gui(0)->OnClickRespawnButton();
  }
  Step(0.1);
  ASSERT_TRUE(leave.GetEntity().ActiveInHierarchy()) << "still shown in the match";
  EXPECT_FALSE(leave.IsPadFocused());
  EXPECT_EQ(ui.PadFocus(), nullptr);
}

}  // namespace fray::test
