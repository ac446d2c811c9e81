// A bot takes a car from the spawn menu, drives it and gets out again, through the same HUD a person uses.
#include <gtest/gtest.h>

#include "bots/bot_brain.h"
#include "vehicles/seat_fixture.h"

namespace fray::test {

namespace {

class BotCar : public SeatFixture {
 protected:
  /// The car client i sees, if exactly one.
  CarControlCS* OnlyCar(int i) {
    auto cars = W(i).FindObjectsOfType<CarControlCS>();
    return cars.size() == 1 ? cars[0] : nullptr;
  }
};

TEST_F(BotCar, ABotSpawnsACarDrivesItAndGetsOutOnEveryClient) {
  StartMatch();
  Floors();
  // The bot (not the master client: its spawn goes to the master as a request) alone on the floor; the others
  // stand far off, out of its interest.
  Place(0, {90, FLOOR_Y + 1, -90});
  Place(1, {0, FLOOR_Y + 1, 0});
  Place(2, {-90, FLOOR_Y + 1, 90});
  Step(0.5);
  BotBrain* brain = nullptr;
  {
    World::Scope scope(W(1));
    brain = &W(1).CreateEntity("Bot").AddComponent<BotBrain>();
    brain->engageRange = 10;
    brain->carEveryMin = brain->carEveryMax = 1;
    brain->driveMin = brain->driveMax = 4;
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(W(i).FindObjectsOfType<CarControlCS>().size(), 0u) << i;

  ASSERT_TRUE(cluster->StepUntil(
      [&] {
        for (int i = 0; i < 3; ++i)
          if (!OnlyCar(i) || !OnlyCar(i)->carOccupied) return false;
        return true;
      },
      20))
      << "the bot spawned one car and every client sees it taken";
  int carId = OnlyCar(0)->GetComponent<net::NetworkView>()->ViewId();
  EXPECT_EQ(VehicleViewOf(0, 1), carId) << "the bot sits in it";
  EXPECT_TRUE(Car(1, carId)->canDrive);
  EXPECT_EQ(Gm(1)->curCarAmount, 1) << "through the spawn menu, against the player's car quota";
  Vector3 start = Car(0, carId)->GetEntity().Position();

  float farthest = 0;
  float ahead = 0;  // the way travelled along the car's own nose: backing away when stuck counts against it
  Vector3 last = start;
  ASSERT_TRUE(cluster->StepUntil(
      [&] {
        CarControlCS* seen = Car(0, carId);
        if (!seen) return false;
        Vector3 now = seen->GetEntity().Position();
        farthest = std::max(farthest, Vector3::Distance(start, now));
        ahead += Vector3::Dot(now - last, seen->GetEntity().Forward());
        last = now;
        return !seen->carOccupied;
      },
      15))
      << "the bot gets out after its drive";
  EXPECT_GT(farthest, 5) << "the car was driven, as another client sees it";
  EXPECT_GT(ahead, 5) << "driven forward, nose first, not only backed off";

  ASSERT_TRUE(cluster->StepUntil([&] {
    for (int i = 0; i < 3; ++i)
      if (!Car(i, carId) || Car(i, carId)->carOccupied || VehicleViewOf(i, 1) == carId || !PlayerOf(i, 1))
        return false;
    return true;
  })) << "the seat is free on every client and the bot is on foot again";
  EXPECT_FALSE(Car(1, carId)->canDrive);
}

}  // namespace

}  // namespace fray::test
