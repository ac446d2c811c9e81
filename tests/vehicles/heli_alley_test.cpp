// Why a helicopter asked for in a city alley never lifted off, and that the spawn search mends it: the
// alleys between a block's towers are 2 m wide, the cabin 2.2 m and the rotor 9 m. Put there, the cabin is
// wedged between the walls and full power does not free it; the search puts it on the street instead.
#include <gtest/gtest.h>

#include "match/vehicle_spawn_place.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/net/network_transform.h"
#include "platform/net/network_view.h"
#include "vehicles/helicopter_controller.h"

namespace fray::test {

namespace {

// Holds "up" for `seconds` on a helicopter standing at `at`; its highest point over the start.
float Climb(World& world, Vector3 at, float yaw, float seconds) {
  Entity& heli = world.InstantiateOrThrow("Heli_Scout", at, Quaternion::Euler(0, yaw, 0));
  world.Destroy(*heli.GetComponent<net::NetworkTransform>());
  world.Destroy(*heli.GetComponent<net::NetworkView>());
  for (int i = 0; i < 50; ++i) world.Frame(World::FIXED_DELTA_TIME);
  auto* hc = heli.GetComponent<HelicopterController>();
  hc->SetCanDrive(true);
  hc->Unpark();
  float start = heli.Position().y, highest = start;
  ControlPanel::Flags(world).up = true;
  for (int i = 0; i < seconds / World::FIXED_DELTA_TIME; ++i) {
    world.Frame(World::FIXED_DELTA_TIME);
    highest = std::max(highest, heli.Position().y);
  }
  ControlPanel::Flags(world) = {};
  world.Destroy(heli);
  world.Frame(World::FIXED_DELTA_TIME);
  return highest - start;
}

}  // namespace

TEST(HeliInTheCity, WedgedInAnAlleyItStaysDownAndTheSpawnSearchPutsItOnTheStreet) {
  World world;
  World::Scope scope(world);
  world.LoadSceneNow("SkiFi_City");
  // The alley between the towers of the block east of the plaza, running north to the street at z = 14.
  Vector3 alley(40, 0.3f, 7);
  EXPECT_LT(Climb(world, alley, 0, 11), 1.0f) << "11 s of full climb and it has not left the alley floor";
  EXPECT_GT(Climb(world, {20, 0.3f, 0}, 0, 11), 30.0f) << "on the open street it climbs at once";

  // A player in the same alley looking north asks for one: the search finds the street ahead.
  Entity& player = world.CreateEntity("Asker");
  player.SetPosition({40, 0.1f, 5});
  std::optional<VehicleFootprint> heli = FootprintOf("Heli_Scout");
  ASSERT_TRUE(heli);
  EXPECT_FALSE(FootprintIsClear(world, {40, 0, 7}, 0, *heli, nullptr)) << "the alley is no place for it";
  std::optional<VehicleSpawnPlace> place = FindVehicleSpawnPlace(world, player, {0, -0.2f, 1}, *heli);
  ASSERT_TRUE(place);
  EXPECT_GT(place->position.z, 14 + 1) << "out of the alley";
  EXPECT_NEAR(place->yaw, 0, 1e-3f) << "nose along the view";
  EXPECT_GT(Climb(world, place->position, place->yaw, 11), 30.0f) << "and from there it lifts off";
}

}  // namespace fray::test
