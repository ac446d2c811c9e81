/*
 * Checks a crate point's sensor with kinematic visitors placed inside its trigger box. One test
 * follows a lone crate in and out; the other adds a player and shows that the flag reflects the
 * last collider reported, not the whole set inside.
 */
#include <gtest/gtest.h>

#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "world/pick_up_weapon_can_spawn.h"

using namespace fray;

namespace {
Entity& Sensor(World& w) {
  Entity& point = w.CreateEntity("CratePoint");
  auto& box = point.AddComponent<BoxCollider>();
  box.size = {2, 2, 2};
  box.isTrigger = true;
  point.AddComponent<PickUpWeaponCanSpawn>();
  return point;
}
// The tag doubles as the entity's name. The body is kinematic, so overlapping visitors stay where
// they are placed.
Entity& Visitor(World& w, const char* tag, Vector3 at) {
  Entity& e = w.CreateEntity(tag);
  e.SetTag(tag);
  e.SetPosition(at);
  e.AddComponent<BoxCollider>().size = {0.8f, 0.8f, 0.8f};
  auto& body = e.AddComponent<Rigidbody>();
  body.useGravity = false;
  body.isKinematic = true;
  return e;
}
}  // namespace

TEST(PickUpWeaponCanSpawn, ReportsACrateInsideUntilItLeaves) {
  World w;
  auto* sensor = Sensor(w).GetComponent<PickUpWeaponCanSpawn>();
  Entity& crate = Visitor(w, "PickUp", {0, 0, 0});
  for (int i = 0; i < 3; ++i) w.Frame(0.02f);
  EXPECT_TRUE(sensor->InsideObject);
  crate.SetPosition({10, 0, 0});
  for (int i = 0; i < 3; ++i) w.Frame(0.02f);
  EXPECT_FALSE(sensor->InsideObject);
}

TEST(PickUpWeaponCanSpawn, AnythingElseInsideMakesThePointLookFree) {
  World w;
  auto* sensor = Sensor(w).GetComponent<PickUpWeaponCanSpawn>();
  Entity& crate = Visitor(w, "PickUp", {0, 0, 0});
  for (int i = 0; i < 3; ++i) w.Frame(0.02f);
  ASSERT_TRUE(sensor->InsideObject);
  // A player waiting beside the crate: the last collider reported in a step decides, so the point can read
  // free while the crate is still there.
  Visitor(w, "Player", {0.5f, 0, 0});
  // Latches the first free reading. The order of reports within a step is not assumed, so one such
  // frame out of five is enough.
  bool everFree = false;
  for (int i = 0; i < 5; ++i) {
    w.Frame(0.02f);
    everFree |= !sensor->InsideObject;
  }
  EXPECT_TRUE(crate.IsAlive());
  EXPECT_TRUE(everFree);
}
