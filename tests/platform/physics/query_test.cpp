/*
 * Tests the ray, sphere-overlap and sphere-cast queries, and the viewport rays that feed them.
 * Each scene is built and queried without a Step in between, so a query has to see colliders,
 * layers and destruction as they stand at the moment of the call. The scenes line up targets along
 * +z so that the nearest accepted collider shows which filter was applied: layer mask, trigger
 * mode or ignored body. Expected distances follow from the box sizes, which are full extents and
 * not half extents.
 */
#include <algorithm>
#include <cmath>

#include "physics_test_support.h"

using namespace fray;
using namespace fray::test;

namespace {

struct QueryTest : PhysicsFixture {
  void SetUp() override { world.GetSceneSettings().gravity = Vector3::Zero(); }
};

TEST_F(QueryTest, ViewportRayStartsOnTheNearPlaneAndSpansTheFieldOfView) {
  Quaternion yaw = Quaternion::Euler(0, 90, 0);  // looking along +x
  Ray centre = Physics::ViewportPointToRay({1, 2, 3}, yaw, 60, 16.0f / 9, 0.3f, 0.5f, 0.5f);
  EXPECT_NEAR(centre.direction.x, 1, 1e-5f);
  // The origin sits 0.3 in front of the eye along the view direction, so x is 1 + 0.3 = 1.3.
  EXPECT_NEAR(centre.origin.x, 1.3f, 1e-5f);
  EXPECT_NEAR(centre.origin.y, 2, 1e-5f);
  // The top edge is half the vertical field of view up; the right edge uses the aspect.
  Ray top = Physics::ViewportPointToRay({0, 0, 0}, Quaternion::Identity(), 60, 2, 1, 0.5f, 1);
  EXPECT_NEAR(Vector3::Angle(top.direction, Vector3::Forward()), 30, 1e-3f);
  EXPECT_GT(top.direction.y, 0);
  Ray right = Physics::ViewportPointToRay({0, 0, 0}, Quaternion::Identity(), 60, 2, 1, 1, 0.5f);
  // At the right edge x/z is aspect times the tangent of half the vertical angle: 2 * tan(30°),
  // about 1.155.
  EXPECT_NEAR(right.direction.x / right.direction.z, 2 * std::tan(30 * Mathf::DEG2RAD), 1e-4f);
  // The near distance is a depth along the view axis. A slanted edge ray still starts at z = 1,
  // not one unit along its own direction.
  EXPECT_NEAR(right.origin.z, 1, 1e-5f);
}

TEST_F(QueryTest, CameraRayHitsAChildColliderAndReportsTheBodysEntity) {
  Entity& player = Make("Player", {0, 0, 10});
  Body(player, 70).isKinematic = true;
  Entity& head = Make("Head", {0, 1.6f, 0}, &player);
  SphereCollider& headBall = head.AddComponent<SphereCollider>();
  headBall.radius = 0.25f;
  Entity& wall = Make("Wall", {0, 0, 20});
  BoxCollider& wallBox = Box(wall, {10, 10, 1});

  Ray ray = Physics::ViewportPointToRay({0, 1.6f, 0}, Quaternion::Identity(), 60, 1.5f, 0.3f, 0.5f, 0.5f);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(world, ray, 1000, hit));
  EXPECT_EQ(hit.collider, &headBall);
  // The collider belongs to the head, but the entity reported is the one that carries the body.
  EXPECT_EQ(hit.entity, &player);
  EXPECT_EQ(hit.rigidbody, player.GetComponent<Rigidbody>());
  EXPECT_NEAR(hit.point.z, 9.75f, 1e-3f);
  EXPECT_NEAR(hit.normal.z, -1, 1e-3f);
  // Distance counts from the ray's origin on the near plane: the ball's near side is at 10 - 0.25
  // = 9.75 and the ray starts at 0.3, which leaves 9.45.
  EXPECT_NEAR(hit.distance, 9.75f - 0.3f, 1e-3f);
  // Without a body the collider's own entity is the hit.
  ASSERT_TRUE(Physics::Raycast(world, {3, 0, 0}, {0, 0, 1}, 1000, hit));
  EXPECT_EQ(hit.collider, &wallBox);
  EXPECT_EQ(hit.entity, &wall);
  EXPECT_EQ(hit.rigidbody, nullptr);
  // Range is respected.
  EXPECT_FALSE(Physics::Raycast(world, {3, 0, 0}, {0, 0, 1}, 19, hit));
}

TEST_F(QueryTest, RaysHonourLayerMasksTriggersAndDestruction) {
  Entity& glass = Make("Glass", {0, 0, 5});
  Box(glass, {4, 4, 0.2f});
  glass.SetLayer(2);
  Entity& zone = Make("Zone", {0, 0, 8});
  BoxCollider& zoneBox = Box(zone, {4, 4, 1}, true);
  Entity& wall = Make("Wall", {0, 0, 12});
  BoxCollider& wallBox = Box(wall, {4, 4, 1});
  RaycastHit hit;
  struct Case {
    uint32_t mask;
    QueryTriggers triggers;
    const char* expect;
  };
  // Along the ray the near faces come at 4.9 (glass, layer 2), 7.5 (zone, a trigger) and 11.5
  // (wall). The default mask leaves out layer 2, so the glass stops the ray only under ALL_LAYERS,
  // and the zone only when triggers collide. Nothing is on layer 5.
  for (Case c : {Case{Physics::DEFAULT_LAYERS, QueryTriggers::Ignore, "Wall"},
                 Case{Physics::ALL_LAYERS, QueryTriggers::Ignore, "Glass"},
                 Case{Physics::DEFAULT_LAYERS, QueryTriggers::Collide, "Zone"},
                 Case{1u << 5, QueryTriggers::Collide, ""}}) {
    bool any = Physics::Raycast(world, {0, 0, 0}, {0, 0, 1}, 100, hit, c.mask, c.triggers);
    // The hit is read only when the query succeeded; a miss compares as the empty name.
    EXPECT_EQ(any ? hit.entity->Name() : std::string(), c.expect) << c.mask;
  }
  EXPECT_EQ(zoneBox.AttachedRigidbody(), nullptr);
  // Gone for every reader as soon as it is destroyed, before its memory goes.
  world.Destroy(wall);
  // Zone and glass still stand in the way, but the default arguments skip both the trigger and
  // layer 2, so nothing is left to hit.
  EXPECT_FALSE(Physics::Raycast(world, {0, 0, 0}, {0, 0, 1}, 100, hit));
  (void)wallBox;
  // Degenerate input is no hit, never a crash.
  EXPECT_FALSE(Physics::Raycast(world, {0, 0, 0}, {0, 0, 0}, 100, hit));
  EXPECT_FALSE(Physics::Raycast(world, {0, 0, 0}, {0, 0, 1}, -1, hit));
  // An infinite range is valid input, unlike a negative one, and finds the glass.
  EXPECT_TRUE(Physics::Raycast(world, {0, 0, 0}, {0, 0, 1}, INFINITY, hit, Physics::ALL_LAYERS));
}

TEST_F(QueryTest, SphereOverlapFindsEveryTouchingColliderOnceByShapeNotBounds) {
  Entity& near = Make("Near", {2, 0, 0});
  BoxCollider& nearBox = Box(near, {1, 1, 1});
  // Bounds of this rotated thin plank reach the sphere, the plank does not.
  Entity& plank = Make("Plank", {3.4f, 3.4f, 0});
  plank.SetRotation(Quaternion::Euler(0, 0, 45));
  // The plank points at the origin from 4.81 away, so its end is about 2.81 off and outside the
  // radius of 2.4. Its axis-aligned bounds begin near 1.95 on x and y, which overlaps the sphere's
  // own bounding box, so a test on boxes alone would report it.
  Box(plank, {4, 0.1f, 0.1f});
  Entity& car = Make("Car", {0, 0, -2.5f});
  Body(car, 100);
  SphereCollider& front = Make("Front", {0, 0, 0.5f}, &car).AddComponent<SphereCollider>();
  SphereCollider& back = Make("Back", {0, 0, -0.5f}, &car).AddComponent<SphereCollider>();
  Entity& far = Make("Far", {10, 0, 0});
  Box(far, {1, 1, 1});
  Entity& hidden = Make("Hidden", {0, 2, 0});
  Box(hidden, {1, 1, 1});
  hidden.SetLayer(2);

  auto found = Physics::OverlapSphere(world, {0, 0, 0}, 2.4f);
  auto has = [&](Collider* c) { return std::count(found.begin(), found.end(), c); };
  EXPECT_EQ(has(&nearBox), 1);
  // The two balls share one body but are judged separately: the front one's nearest point is 1.5
  // away, inside the radius.
  EXPECT_EQ(has(&front), 1);
  EXPECT_EQ(has(&back), 0);  // its nearest point is 2.5 away
  EXPECT_EQ(found.size(), 2u) << "plank, far box and the layer-2 box must not be reported";
  auto all = Physics::OverlapSphere(world, {0, 0, 0}, 2.4f, Physics::ALL_LAYERS);
  // The hidden box starts at y = 1.5 and joins the other two once layer 2 is in the mask.
  EXPECT_EQ(all.size(), 3u);
  EXPECT_TRUE(Physics::OverlapSphere(world, {0, 0, 0}, -1).empty());
}

TEST_F(QueryTest, SphereCastStopsARadiusShortAndLooksOutOfTheBodyItIgnores) {
  // A car body whose long child box reaches past the sphere's start, a trigger, then a wall.
  Entity& car = Make("Car", {0, 0, 0});
  Rigidbody& carBody = Body(car, 800);
  carBody.isKinematic = true;
  // Spans z = -1 to 5, so a cast starting at z = 1 begins inside it.
  BoxCollider& hull = Box(Make("Hull", {0, 0, 2}, &car), {2, 2, 6});
  Entity& zone = Make("Zone", {0, 0, 7});
  Box(zone, {4, 4, 1}, true);
  Entity& wall = Make("Wall", {0, 0, 12});
  BoxCollider& wallBox = Box(wall, {4, 4, 1});  // near face at z = 11.5
  Entity& glass = Make("Glass", {0, 0, 9});
  Box(glass, {4, 4, 0.2f});
  glass.SetLayer(2);
  RaycastHit hit;
  struct Case {
    const Rigidbody* ignore;
    QueryTriggers triggers;
    uint32_t mask;
    const char* expect;
    // For the wall 11.5 - 0.5 - 1 = 10, for the zone 6.5 - 0.5 - 1 = 5, for the glass 8.9 - 0.5 -
    // 1 = 7.4. An overlap at the start counts as a hit at distance 0.
    float distance;  // how far the centre travels from z = 1: to the face less the radius of 0.5
  };
  for (Case c :
       {Case{&carBody, QueryTriggers::Ignore, Physics::DEFAULT_LAYERS, "Wall", 10.0f},
        Case{nullptr, QueryTriggers::Ignore, Physics::DEFAULT_LAYERS, "Car", 0.0f},  // starts inside it
        Case{&carBody, QueryTriggers::Collide, Physics::DEFAULT_LAYERS, "Zone", 5.0f},
        Case{&carBody, QueryTriggers::Ignore, Physics::ALL_LAYERS, "Glass", 7.4f},
        Case{&carBody, QueryTriggers::Ignore, 1u << 5, "", 0.0f}}) {
    bool any = Physics::SphereCast(world, {0, 0, 1}, 0.5f, {0, 0, 1}, 100, hit, c.mask, c.triggers, c.ignore);
    EXPECT_EQ(any ? hit.entity->Name() : std::string(), c.expect) << c.expect;
    if (any) {
      EXPECT_NEAR(hit.distance, c.distance, 0.02f) << c.expect;
    }
  }
  ASSERT_TRUE(Physics::SphereCast(world, {0, 0, 1}, 0.5f, {0, 0, 1}, 100, hit, Physics::DEFAULT_LAYERS,
                                  QueryTriggers::Ignore, &carBody));
  EXPECT_EQ(hit.collider, &wallBox);
  // The point lies on the wall's surface, while the distance is the travel of the sphere's centre,
  // so the two differ by the radius as well as the start.
  EXPECT_NEAR(hit.point.z, 11.5f, 0.02f);
  EXPECT_NEAR(hit.normal.z, -1, 1e-3f);
  // A sphere that passes beside the wall, or stops short of it, meets nothing.
  EXPECT_FALSE(Physics::SphereCast(world, {2.6f, 0, 1}, 0.5f, {0, 0, 1}, 100, hit, Physics::DEFAULT_LAYERS,
                                   QueryTriggers::Ignore, &carBody));
  // Contact needs 10 units of travel, so 9.9 ends just before it.
  EXPECT_FALSE(Physics::SphereCast(world, {0, 0, 1}, 0.5f, {0, 0, 1}, 9.9f, hit, Physics::DEFAULT_LAYERS,
                                   QueryTriggers::Ignore, &carBody));
  (void)hull;
  // Degenerate input is no hit, never a crash.
  EXPECT_FALSE(Physics::SphereCast(world, {0, 0, 1}, 0.5f, {0, 0, 0}, 100, hit));
  EXPECT_FALSE(Physics::SphereCast(world, {0, 0, 1}, -1, {0, 0, 1}, 100, hit));
  EXPECT_FALSE(Physics::SphereCast(world, {0, 0, 1}, 0.5f, {0, 0, 1}, NAN, hit));
}

}  // namespace
