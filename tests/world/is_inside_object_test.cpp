/*
 * Puts a kinematic visitor inside a trigger box that carries the sensor, then moves it away, and
 * reads the sensor after each stage. A new world per table row keeps one visitor from affecting
 * the next.
 */
#include <gtest/gtest.h>

#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "world/is_inside_object.h"

using namespace fray;

// A vehicle's exit point: occupied by what a player must not be put into, free for anything else.
TEST(IsInsideObject, ReportsOccupantsPropsAndCarsUntilTheyLeave) {
  // The untagged row counts because of its layer, 9, while the Player and PickUp rows on layer 0
  // do not.
  struct Case {
    const char* tag;
    int layer;
    bool inside;
  } cases[] = {
      {"Prop", 0, true}, {"Car", 0, true}, {"Untagged", 9, true}, {"Player", 0, false}, {"PickUp", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " on layer " + std::to_string(c.layer));
    World w;
    Entity& point = w.CreateEntity("Respawn");
    auto& box = point.AddComponent<BoxCollider>();
    box.size = {2, 2, 2};
    box.isTrigger = true;
    auto& sensor = point.AddComponent<IsInsideObject>();
    Entity& visitor = w.CreateEntity("Visitor");
    visitor.SetTag(c.tag);
    visitor.SetLayer(c.layer);
    visitor.AddComponent<BoxCollider>().size = {0.8f, 0.8f, 0.8f};
    auto& body = visitor.AddComponent<Rigidbody>();
    body.useGravity = false;
    body.isKinematic = true;
    for (int i = 0; i < 3; ++i) w.Frame(0.02f);
    EXPECT_EQ(sensor.InsideObject, c.inside);
    // The visitor now spans 9.6 to 10.4 on x, well clear of the sensor's -1 to 1.
    visitor.SetPosition({10, 0, 0});
    for (int i = 0; i < 3; ++i) w.Frame(0.02f);
    EXPECT_FALSE(sensor.InsideObject);
  }
}
