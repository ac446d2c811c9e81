#include <cmath>
#include <functional>
#include <vector>

#include "physics_test_support.h"

using namespace fray;
using namespace fray::test;

namespace {

// googletest builds a new fixture object for each TEST_F, so every test sets up the ground,
// gravity and bodies it relies on.
struct BodyTest : PhysicsFixture {};

TEST_F(BodyTest, FallingBoxComesToRestOnTheGroundAndWritesItsPose) {
  Ground();
  Entity& crate = Make("Crate", {0, 3, 0});
  Box(crate, {1, 1, 1});
  Rigidbody& rb = Body(crate, 5);
  // With gravity at 9.81 the 2.5 units down to rest height take about 0.71 s; the remainder of the
  // 3 s is for settling.
  Step(150);
  EXPECT_NEAR(crate.Position().y, 0.5f, 0.03f);
  EXPECT_NEAR(crate.Position().x, 0, 1e-3f);
  EXPECT_LT(rb.Velocity().Magnitude(), 0.05f);
}

TEST_F(BodyTest, MovingTheEntityByHandTeleportsTheBodyAndKeepsItsVelocity) {
  world.GetSceneSettings().gravity = Vector3::Zero();
  Entity& e = Make("Ball", {0, 0, 0});
  e.AddComponent<SphereCollider>();
  Rigidbody& rb = Body(e);
  Step();
  rb.SetVelocity({1, 0, 0});
  Step(10);
  // 10 steps of 0.02 s at speed 1 make 0.2.
  EXPECT_NEAR(e.Position().x, 0.2f, 1e-3f);
  e.SetPosition({10, 5, 0});
  Step();
  // The new position is taken over first and the same step then moves on from it: 10 + 1 * 0.02 =
  // 10.02. A body that lost its velocity would stay at 10.
  EXPECT_NEAR(e.Position().x, 10.02f, 1e-3f);
  EXPECT_NEAR(e.Position().y, 5, 1e-4f);
  EXPECT_NEAR(rb.Velocity().x, 1, 1e-4f);
}

TEST_F(BodyTest, DragFollowsTheStepLawForLinearAndAngularVelocity) {
  world.GetSceneSettings().gravity = Vector3::Zero();
  struct Case {
    float drag;
    int steps;
  };
  for (Case c : {Case{0, 50}, Case{2, 50}, Case{0.5f, 20}, Case{10, 5}}) {
    Entity& e = Make("Body", {0, 0, 0});
    e.AddComponent<SphereCollider>();
    Rigidbody& rb = Body(e);
    rb.drag = c.drag;
    rb.angularDrag = c.drag;
    rb.SetVelocity({10, 0, 0});
    rb.SetAngularVelocity({0, 4, 0});
    Step(c.steps);
    // Each step divides the speed by 1 + drag * 0.02. Drag 10 over 5 steps leaves 1 / 1.2^5 =
    // 0.402, whereas a continuous decay would leave exp(-1) = 0.368, well outside the tolerance.
    float expected = std::pow(1.0f / (1 + c.drag * 0.02f), static_cast<float>(c.steps));
    EXPECT_NEAR(rb.Velocity().x / 10, expected, 2e-3f) << "drag " << c.drag;
    EXPECT_NEAR(rb.AngularVelocity().y / 4, expected, 2e-3f) << "drag " << c.drag;
    // The next case starts at the same origin, so this body has to be out of the simulation first,
    // or the two would overlap and push each other.
    world.Destroy(e);
    Step();
  }
  // The case the game quotes: drag 2 keeps 1 / 1.04^50 of the speed.
  EXPECT_NEAR(std::pow(1 / 1.04f, 50.0f), 0.1407f, 1e-3f);
}

TEST_F(BodyTest, ForceModesScaleByMassAndStepAsDocumented) {
  world.GetSceneSettings().gravity = Vector3::Zero();
  struct Case {
    ForceMode mode;
    float expectedDv;  // for 10 units on a 2 kg body over one step
  };
  // Force and Acceleration act over the 0.02 s of the step, and Force and Impulse are divided by
  // the mass of 2. The four expected changes are therefore 0.1, 0.2, 5 and 10.
  for (Case c : {Case{ForceMode::Force, 10 / 2.0f * 0.02f}, Case{ForceMode::Acceleration, 10 * 0.02f},
                 Case{ForceMode::Impulse, 10 / 2.0f}, Case{ForceMode::VelocityChange, 10}}) {
    Entity& e = Make("Body", {0, 0, 0});
    e.SetRotation(Quaternion::Euler(0, 90, 0));  // forward is world +x
    e.AddComponent<BoxCollider>();
    Rigidbody& rb = Body(e, 2);
    // Drag would already eat into the spin within the one step checked below: by the step law even
    // 0.05 turns 10 into 10 / 1.001 = 9.990, which misses the tolerance.
    rb.angularDrag = 0;
    rb.AddRelativeForce({0, 0, 10}, c.mode);
    Step();
    EXPECT_NEAR(rb.Velocity().x, c.expectedDv, 1e-4f) << static_cast<int>(c.mode);
    // The force was given along local z, so nothing may be left on world z once the entity's
    // rotation is applied.
    EXPECT_NEAR(rb.Velocity().z, 0, 1e-4f);
    // The yaw leaves the y axis where it is, and VelocityChange ignores inertia, so 10 goes in and
    // 10 must come out.
    rb.AddRelativeTorque({0, 10, 0}, ForceMode::VelocityChange);
    Step();
    EXPECT_NEAR(rb.AngularVelocity().y, 10, 1e-3f);
    world.Destroy(e);
    Step();
  }
}

TEST_F(BodyTest, KinematicBodyFollowsItsEntityPushesOthersAndCanBeReleased) {
  Ground();
  Entity& pusher = Make("Pusher", {-2, 0.5f, 0});
  Box(pusher, {1, 1, 1});
  Rigidbody& kin = Body(pusher, 50);
  kin.isKinematic = true;
  Entity& crate = Make("Crate", {0, 0.5f, 0});
  Box(crate, {1, 1, 1});
  Body(crate, 1);
  Step(20);
  // The faces start 1 unit apart, so the first 20 moves of 0.05 only close the gap and the other
  // 40 push.
  for (int i = 0; i < 60; ++i) {
    pusher.SetPosition(pusher.Position() + Vector3{0.05f, 0, 0});
    Step();
  }
  // The pusher went exactly where it was put, and the crate was shoved ahead of it.
  EXPECT_NEAR(pusher.Position().x, 1, 1e-4f);
  EXPECT_NEAR(pusher.Position().y, 0.5f, 1e-4f);
  // The pusher's front face ends at x = 1.5, which puts the centre of a crate touching it at 2;
  // 1.8 leaves room for some overlap in the contact.
  EXPECT_GT(crate.Position().x, 1.8f);
  // Released, it falls under gravity like any body.
  pusher.SetPosition({20, 5, 0});
  kin.SetKinematic(false);
  // In 0.2 s of free fall the body reaches about -1.96 and drops about 0.2, so both limits below
  // are passed only if gravity acts on it again.
  Step(10);
  EXPECT_LT(pusher.Position().y, 4.9f);
  EXPECT_LT(kin.Velocity().y, -1);
}

TEST_F(BodyTest, OnlyPairsWithASimulatedSideOrATriggerAreTested) {
  // Each case puts one crate on the ground and one thing touching it; the pairs tested are counted.
  enum class Kind { Static, Kinematic, Dynamic, Trigger };
  struct Case {
    Kind crate, other;
    int pairs;  // the ground counts as static
  };
  const char* names[] = {"static", "kinematic", "dynamic", "trigger"};
  for (Case c : {Case{Kind::Kinematic, Kind::Static, 0}, Case{Kind::Kinematic, Kind::Kinematic, 0},
                 Case{Kind::Kinematic, Kind::Dynamic, 2}, Case{Kind::Kinematic, Kind::Trigger, 2},
                 Case{Kind::Dynamic, Kind::Static, 2}, Case{Kind::Static, Kind::Trigger, 2}}) {
    World w;
    auto make = [&w](const char* name, Vector3 at, Vector3 size, Kind kind) {
      Entity& e = w.CreateEntity(name);
      e.SetPosition(at);
      auto& box = e.AddComponent<BoxCollider>();
      box.size = size;
      box.isTrigger = kind == Kind::Trigger;
      if (kind == Kind::Kinematic || kind == Kind::Dynamic)
        e.AddComponent<Rigidbody>().isKinematic = kind == Kind::Kinematic;
      return &e;
    };
    make("Ground", {0, -0.5f, 0}, {20, 1, 20}, Kind::Static);
    make("Crate", {0, 0.5f, 0}, {1, 1, 1}, c.crate);
    make("Other", {1, 0.5f, 0}, {1.2f, 1, 1}, c.other);
    w.Frame(World::FIXED_DELTA_TIME);
    EXPECT_EQ(w.System<PhysicsWorld>().PairCount(), c.pairs)
        << names[static_cast<int>(c.crate)] << " crate, " << names[static_cast<int>(c.other)];
  }
}

TEST_F(BodyTest, KinematicBodyLeftOnTheGroundLandsThereWhenReleased) {
  Ground();
  Entity& crate = Make("Crate", {0, 0.6f, 0});
  Box(crate, {1, 1, 1});
  Rigidbody& rb = Body(crate, 5);
  rb.isKinematic = true;
  Step(20);
  EXPECT_EQ(world.System<PhysicsWorld>().PairCount(), 0);
  // The pair with the ground is found again as soon as the body is simulated, so it stands on it.
  rb.SetKinematic(false);
  Step(60);
  EXPECT_EQ(world.System<PhysicsWorld>().PairCount(), 1);
  EXPECT_NEAR(crate.Position().y, 0.5f, 0.03f);
  // Taken back (another client owns it now), it no longer costs a test against the ground.
  rb.SetKinematic(true);
  Step();
  EXPECT_EQ(world.System<PhysicsWorld>().PairCount(), 0);
}

TEST_F(BodyTest, MovedStaticAndKinematicCollidersAreFoundWhereTheyWent) {
  Entity& wall = Make("Wall", {0, 0, 5});
  Box(wall, {4, 4, 1});
  Entity& kin = Make("Kin", {0, 0, 10});
  Box(kin, {4, 4, 1});
  Body(kin).isKinematic = true;
  Entity& trigger = Make("Sensor", {20, 0, 0});
  Box(trigger, {1, 1, 1}, true);
  auto& log = trigger.AddComponent<ReportLog>();
  Step(5);
  // Nothing of these moves in the step, so their bounds are only brought up to date when their entity moves.
  wall.SetPosition({0, 0, -5});
  kin.SetPosition({0, 0, -10});
  trigger.SetPosition({0, 0, -10});
  Step();
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(world, {0, 0, 0}, {0, 0, -1}, 100, hit));
  EXPECT_EQ(&hit.collider->GetEntity(), &wall);
  EXPECT_FALSE(Physics::Raycast(world, {0, 0, 0}, {0, 0, 1}, 100, hit));
  ASSERT_TRUE(Physics::Raycast(world, {0, 0, -7}, {0, 0, -1}, 100, hit));
  EXPECT_EQ(&hit.collider->GetEntity(), &kin);
  EXPECT_EQ(log.Count("TriggerEnter", kin.GetComponent<BoxCollider>()), 1);
}

TEST_F(BodyTest, SettersReshapeABuiltColliderAtTheNextStep) {
  // A ray from x = 10 toward the origin meets each volume's near face; each setter moves that face.
  struct Case {
    const char* what;
    std::function<Collider&(Entity&)> make;
    std::function<void(Collider&)> change;
    float before, after;  // where the ray hits (x), or -1 for no hit
  };
  std::vector<Case> cases = {
      {"box size", [](Entity& e) -> Collider& { return e.AddComponent<BoxCollider>(); },
       [](Collider& c) {
         static_cast<BoxCollider&>(c).SetSize({4, 1, 1});
       },
       0.5f, 2},
      {"sphere radius", [](Entity& e) -> Collider& { return e.AddComponent<SphereCollider>(); },
       [](Collider& c) { static_cast<SphereCollider&>(c).SetRadius(1.5f); }, 0.5f, 1.5f},
      {"capsule height", [](Entity& e) -> Collider& { return e.AddComponent<CapsuleCollider>(); },
       [](Collider& c) {
         auto& k = static_cast<CapsuleCollider&>(c);
         k.SetDirection(0);
         k.SetHeight(5);
       },
       0.5f, 2.5f},
      {"capsule radius", [](Entity& e) -> Collider& { return e.AddComponent<CapsuleCollider>(); },
       [](Collider& c) { static_cast<CapsuleCollider&>(c).SetRadius(0.75f); }, 0.5f, 0.75f},
      {"centre", [](Entity& e) -> Collider& { return e.AddComponent<BoxCollider>(); },
       [](Collider& c) {
         c.SetCenter({1, 0, 0});
       },
       0.5f, 1.5f},
      {"trigger", [](Entity& e) -> Collider& { return e.AddComponent<BoxCollider>(); },
       [](Collider& c) { c.SetTrigger(true); }, 0.5f, -1},
  };
  for (const Case& c : cases) {
    Entity& e = Make(c.what, {0, 0, 0});
    Collider& collider = c.make(e);
    auto hitX = [this] {
      RaycastHit hit;
      return Physics::Raycast(world, {10, 0, 0}, {-1, 0, 0}, 20, hit) ? hit.point.x : -1.0f;
    };
    Step();
    EXPECT_NEAR(hitX(), c.before, 0.01f) << c.what;
    c.change(collider);
    Step();
    EXPECT_NEAR(hitX(), c.after, 0.01f) << c.what;  // capsules by GJK, to a few mm
    world.Destroy(e);
    Step();
  }
}

TEST_F(BodyTest, BodyFrozenAboutXAndZStaysUprightAfterASideImpulse) {
  world.GetSceneSettings().gravity = Vector3::Zero();
  Entity& e = Make("Heli", {0, 0, 0});
  Box(e, {1, 2, 1});
  Rigidbody& rb = Body(e, 10);
  rb.SetFreezeRotation(true, false, true);
  Step();
  // A push above the centre would tip a free body; this one may only turn about y.
  rb.AddForceAtPosition({30, 0, 10}, e.Position() + Vector3{0.3f, 1, 0}, ForceMode::Impulse);
  Step(100);
  Vector3 up = e.Up();
  EXPECT_NEAR(up.y, 1, 1e-4f);
  EXPECT_NEAR(rb.AngularVelocity().x, 0, 1e-5f);
  EXPECT_NEAR(rb.AngularVelocity().z, 0, 1e-5f);
  // The push has the moment (0.3, 1, 0) x (30, 0, 10) = (10, -3, -30). The x and z parts are
  // locked out, and the -3 about y must still turn the body.
  EXPECT_GT(std::fabs(rb.AngularVelocity().y), 0.1f);
  // Only rotation is frozen; the impulse still moves the body along x, at 30 / 10 = 3 units a
  // second to begin with.
  EXPECT_GT(e.Position().x, 1);
  // Freezing can be lifted at run time.
  rb.SetFreezeRotation(false, false, false);
  rb.AddForceAtPosition({30, 0, 0}, e.Position() + Vector3{0, 1, 0}, ForceMode::Impulse);
  Step(5);
  // An up vector with y = 0.999 leans by about 2.6 degrees, so the body must have tipped further
  // than that.
  EXPECT_LT(e.Up().y, 0.999f);
}

TEST_F(BodyTest, CentreOfMassDecidesHowAPushedBodyTurns) {
  world.GetSceneSettings().gravity = Vector3::Zero();
  auto spinAfterPush = [&](Vector3 com) {
    Entity& e = Make("Plank", {0, 0, 0});
    Box(e, {4, 0.2f, 1});
    Rigidbody& rb = Body(e, 4);
    rb.angularDrag = 0;
    Step();
    // The centre is changed on a body that has already been stepped, so this covers the run-time
    // path and not just the initial setup.
    rb.SetCenterOfMass(com);
    Step();
    // Push along z through the point x = 1.5: a lever about the centre of mass unless it sits there.
    rb.AddForceAtPosition({0, 0, 5}, e.TransformPoint({1.5f, 0, 0}), ForceMode::Impulse);
    Step();
    float spin = rb.AngularVelocity().y;
    world.Destroy(e);
    Step();
    return spin;
  };
  // The lever is 1.5 minus the centre's x: 1.5, 0 and -1.5 in turn. Crossed with the impulse of 5
  // along z it gives moments about y of -7.5, 0 and 7.5.
  float atOrigin = spinAfterPush({0, 0, 0});
  float underPush = spinAfterPush({1.5f, 0, 0});
  float beyondPush = spinAfterPush({3, 0, 0});
  EXPECT_GT(std::fabs(atOrigin), 0.5f);
  EXPECT_NEAR(underPush, 0, 1e-3f);
  EXPECT_LT(beyondPush * atOrigin, 0) << "a lever on the other side turns the other way";
  // Pose is still the entity's: a body with a shifted centre rests where it was put.
  Entity& e = Make("Still", {3, 4, 5});
  Box(e, {1, 1, 1});
  Body(e).centerOfMass = {0, -0.4f, 0};
  Step(5);
  // Without gravity nothing should move. Mixing up the entity's origin with the centre of mass
  // would show as an offset of 0.4.
  EXPECT_NEAR(e.Position().y, 4, 1e-4f);
}

TEST_F(BodyTest, ExplosionForceFallsOffWithDistanceToNothingAtTheRadius) {
  world.GetSceneSettings().gravity = Vector3::Zero();
  auto pushAt = [&](float distance, float upwards) {
    Entity& e = Make("Prop", {distance, 0, 0});
    Box(e, {0.5f, 0.5f, 0.5f});
    Rigidbody& rb = Body(e, 2);
    Step();
    rb.AddExplosionForce(100, {0, 0, 0}, 8, upwards, ForceMode::Impulse);
    // Read without a step in between: the impulse has to show in the velocity as soon as the call
    // returns.
    Vector3 v = rb.Velocity();
    world.Destroy(e);
    Step();
    return v;
  };
  Vector3 quarter = pushAt(2, 0), half = pushAt(4, 0), outside = pushAt(9, 0);
  EXPECT_GT(quarter.x, half.x);
  EXPECT_GT(half.x, 0);
  // The strength falls linearly as 1 - distance / radius: at 2 of 8 it is 0.75, giving 100 * 0.75
  // / 2 = 37.5. Distance counts to the body's centre; measured to the near face at 1.75 it would
  // give 39.06.
  EXPECT_NEAR(quarter.x, 100 * 0.75f / 2, 1e-3f);
  EXPECT_NEAR(half.x, 100 * 0.5f / 2, 1e-3f);
  EXPECT_EQ(outside.SqrMagnitude(), 0);
  // The prop is level with the blast, so any rise can come only from the upwards argument.
  Vector3 lifted = pushAt(4, 2);
  EXPECT_GT(lifted.y, 0);
}

TEST_F(BodyTest, GravityAndMassComeFromTheSceneAndTheFields) {
  world.GetSceneSettings().gravity = {0, -1.62f, 0};
  Entity& e = Make("Body", {0, 100, 0});
  e.AddComponent<SphereCollider>();
  Rigidbody& rb = Body(e, 3);
  Entity& floating = Make("Float", {5, 100, 0});
  floating.AddComponent<SphereCollider>();
  Body(floating).useGravity = false;
  Step(50);
  // One second of fall gives the speed of gravity itself; the mass of 3 must make no difference.
  EXPECT_NEAR(rb.Velocity().y, -1.62f, 1e-3f);
  EXPECT_NEAR(floating.Position().y, 100, 1e-5f);
  EXPECT_NEAR(Physics::Gravity(world).y, -1.62f, 1e-6f);
  Physics::SetGravity(world, {0, -9.81f, 0});
  EXPECT_NEAR(world.GetSceneSettings().gravity.y, -9.81f, 1e-6f);
  Step(50);
  // The second second adds its 9.81 to the 1.62 already gained, about 11.43 in all, so the new
  // gravity must apply to a body already falling.
  EXPECT_NEAR(rb.Velocity().y, -1.62f - 9.81f, 2e-3f);
}

TEST_F(BodyTest, SleepingBodyWakesWhenPushed) {
  Ground();
  Entity& e = Make("Crate", {0, 0.5f, 0});
  Box(e, {1, 1, 1});
  Rigidbody& rb = Body(e);
  Step(200);
  EXPECT_TRUE(rb.IsSleeping());
  rb.AddForce({0, 300, 0});
  // Checked before the next step: adding the force must itself wake the body, or the step could
  // pass over it and the push would be lost.
  EXPECT_FALSE(rb.IsSleeping());
  Step();
  EXPECT_GT(rb.Velocity().y, 0);
  rb.Sleep();
  EXPECT_TRUE(rb.IsSleeping());
  rb.WakeUp();
  EXPECT_FALSE(rb.IsSleeping());
}

TEST_F(BodyTest, CollidersBelowABodyFormOneCompoundAndStaticWithoutOne) {
  Ground();
  // A dumbbell: two spheres on child entities, one body on the parent.
  Entity& root = Make("Dumbbell", {0, 3, 0});
  Rigidbody& rb = Body(root, 2);
  Entity& left = Make("Left", {-1, 0, 0}, &root);
  left.AddComponent<SphereCollider>().radius = 0.5f;
  Entity& right = Make("Right", {1, 0, 0}, &root);
  right.AddComponent<SphereCollider>().radius = 0.5f;
  // The body was made before its child colliders existed, so they have to be picked up afterwards
  // for the dumbbell to land on them.
  Step(150);
  EXPECT_NEAR(root.Position().y, 0.5f, 0.03f);
  // Parts of one rigid compound keep their distance of 2 through the fall and the landing.
  EXPECT_NEAR(right.Position().x - left.Position().x, 2, 1e-3f);
  EXPECT_EQ(left.GetComponent<SphereCollider>()->AttachedRigidbody(), &rb);
  // A hit on a child collider is reported as the entity that carries the body, not the one that
  // carries the collider.
  EXPECT_EQ(&left.GetComponent<SphereCollider>()->HitEntity(), &root);
  // Without the body the colliders are static where they stand.
  world.Destroy(rb);
  Step();
  EXPECT_EQ(left.GetComponent<SphereCollider>()->AttachedRigidbody(), nullptr);
  Entity& ball = Make("Ball", {1, 3, 0});
  ball.AddComponent<SphereCollider>().radius = 0.25f;
  Body(ball);
  Step(100);
  // The ball drops straight onto the right sphere: its centre at 0.5, its radius of 0.5 and the
  // ball's 0.25 add up to 1.25. Had the collider gone with the body, the ball would end near 0.25.
  EXPECT_NEAR(ball.Position().y, 0.5f + 0.5f + 0.25f, 0.05f);
}

TEST_F(BodyTest, ReparentedColliderChangesBody) {
  Entity& cart = Make("Cart", {0, 0, 0});
  Rigidbody& cartBody = Body(cart);
  cartBody.useGravity = false;
  Entity& loose = Make("Crate", {5, 0, 0});
  BoxCollider& box = Box(loose, {1, 1, 1});
  Step();
  EXPECT_EQ(box.AttachedRigidbody(), nullptr);
  // The crate keeps its place in the world when its parent changes, which is why both rays below
  // can look for it at x = 5.
  loose.SetParent(&cart);
  Step();
  EXPECT_EQ(box.AttachedRigidbody(), &cartBody);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(world, {5, 5, 0}, {0, -1, 0}, 10, hit));
  EXPECT_EQ(hit.entity, &cart);
  loose.SetParent(nullptr);
  Step();
  EXPECT_EQ(box.AttachedRigidbody(), nullptr);
  ASSERT_TRUE(Physics::Raycast(world, {5, 5, 0}, {0, -1, 0}, 10, hit));
  EXPECT_EQ(hit.entity, &loose);
}

TEST_F(BodyTest, LayerMatrixFromTheSceneLetsLayersPassThrough) {
  world.GetSceneSettings().ignoreLayerCollisions.push_back({8, 9});
  Entity& ground = Ground();
  ground.SetLayer(9);
  Entity& ghost = Make("Ghost", {0, 1, 0});
  ghost.SetLayer(8);
  Box(ghost, {1, 1, 1});
  Body(ghost);
  Entity& solid = Make("Solid", {3, 1, 0});
  Box(solid, {1, 1, 1});
  Body(solid);
  Step(60);
  // Falling freely for 1.2 s covers about 7 units, far past the ground, while the solid crate
  // beside it shows that the same ground still holds other layers.
  EXPECT_LT(ghost.Position().y, -2);
  EXPECT_NEAR(solid.Position().y, 0.5f, 0.03f);
  // Changing the matrix in place takes effect at the next step.
  world.GetSceneSettings().ignoreLayerCollisions.clear();
  ghost.SetPosition({0, 1, 0});
  // Moving by hand keeps the velocity, so the ghost comes back still falling at nearly 12, about
  // 0.24 a step, and the ground has to stop it at that speed.
  Step(60);
  EXPECT_NEAR(ghost.Position().y, 0.5f, 0.03f);
}

TEST_F(BodyTest, MeshColliderHoldsBodiesAndBrokenMeshesAreReportedNotFatal) {
  Entity& floor = Make("Floor", {0, 0, 0});
  auto& mesh = floor.AddComponent<MeshCollider>();
  // Both triangles are wound so that (v1 - v0) x (v2 - v0) points up, towards the ball. Their
  // shared edge from corner 0 to corner 2 runs through the origin, so the ball lands right on the
  // seam.
  mesh.SetMesh({{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}}, {0, 2, 1, 0, 3, 2});
  Entity& ball = Make("Ball", {0, 2, 0});
  ball.AddComponent<SphereCollider>().radius = 0.5f;
  Body(ball);
  Step(100);
  EXPECT_NEAR(ball.Position().y, 0.5f, 0.03f);

  Entity& broken = Make("BrokenFloor", {0, 0, 0});
  // With two vertices only indices 0 and 1 are valid, so the 5 in slot 2 is the first bad one, and
  // the message must name both index and slot.
  broken.AddComponent<MeshCollider>().SetMesh({{0, 0, 0}, {1, 0, 0}}, {0, 1, 5});
  Step();
  EXPECT_TRUE(world.GetLog().Contains(
      "MeshCollider on \"BrokenFloor\": triangle index 5 at [2] is outside the 2 vertices"));
}

}  // namespace

namespace {

TEST_F(BodyTest, NonFinitePoseIsReportedAndTheBodyRecoversWhenMovedBack) {
  Ground();
  Entity& crate = Make("Crate", {0, 2, 0});
  Box(crate, {1, 1, 1});
  Rigidbody& rb = Body(crate);
  Step(5);
  crate.SetPosition({NAN, 2, 0});
  Step(5);
  EXPECT_TRUE(world.GetLog().Contains("Physics: \"Crate\" has a non-finite position or rotation"));
  RaycastHit hit;
  EXPECT_TRUE(Physics::Raycast(world, {0, 10, 0}, {0, -1, 0}, 20, hit));  // the world still answers
  crate.SetPosition({0, 3, 0});
  Step(100);
  EXPECT_NEAR(crate.Position().y, 0.5f, 0.03f);
  // A NaN that had reached the velocity would survive every later step, so moving the entity back
  // has to restore the motion as well as the pose.
  EXPECT_TRUE(std::isfinite(rb.Velocity().y));
  // This one has a collider but no Rigidbody, so the check has to cover static shapes too, and
  // infinity as well as NaN.
  Entity& bad = Make("BadWall", {0, INFINITY, 0});
  Box(bad, {1, 1, 1});
  Step();
  EXPECT_TRUE(world.GetLog().Contains("Physics: \"BadWall\" has a non-finite position"));
}

}  // namespace

namespace {

// Two worlds in one process, stepped in turns, must not share state and must agree exactly.
TEST(PhysicsDeterminism, TwoWorldsSteppedInTurnsEndInTheSameState) {
  // Builds the same pile each time, since every pose and mass depends on the index alone. The
  // entity pointers refer into the scene's own world and are good only as long as it lives.
  struct Scene {
    World world;
    std::vector<Entity*> bodies;
    int enters = 0;
    Scene() {
      Entity& g = world.CreateEntity("Ground");
      g.SetPosition({0, -0.5f, 0});
      g.AddComponent<BoxCollider>().size = {40, 1, 40};
      for (int i = 0; i < 30; ++i) {
        Entity& e = world.CreateEntity("Crate" + std::to_string(i));
        // Three to a layer, ten layers: crate 29 sits in column 2 of layer 9, at y = 0.5 + 9 *
        // 1.05 = 9.95.
        e.SetPosition({static_cast<float>(i % 3) * 0.9f, 0.5f + static_cast<float>(i / 3) * 1.05f,
                       static_cast<float>(i % 2) * 0.3f});
        e.SetRotation(Quaternion::Euler(0, static_cast<float>(i) * 7, 0));
        e.AddComponent<BoxCollider>();
        e.AddComponent<Rigidbody>().mass = 1 + static_cast<float>(i % 4);
        bodies.push_back(&e);
      }
    }
  };
  Scene a, b;
  // The worlds alternate frame by frame, so anything kept outside a world would be touched by both
  // and drive them apart.
  for (int i = 0; i < 200; ++i) {
    a.world.Frame(0.02f);
    b.world.Frame(0.02f);
    // Both get the same push after the same frame; applying it one frame apart would be enough to
    // make the end states differ.
    if (i == 50) {
      a.bodies[0]->GetComponent<Rigidbody>()->AddExplosionForce(400, {0, 0, 0}, 10, 1, ForceMode::Impulse);
      b.bodies[0]->GetComponent<Rigidbody>()->AddExplosionForce(400, {0, 0, 0}, 10, 1, ForceMode::Impulse);
    }
  }
  bool moved = false;
  for (size_t i = 0; i < a.bodies.size(); ++i) {
    Vector3 pa = a.bodies[i]->Position(), pb = b.bodies[i]->Position();
    EXPECT_EQ(pa, pb) << i;
    EXPECT_EQ(a.bodies[i]->Rotation(), b.bodies[i]->Rotation()) << i;
    moved = moved || pa.y < 9;
  }
  EXPECT_TRUE(moved);
}

}  // namespace
