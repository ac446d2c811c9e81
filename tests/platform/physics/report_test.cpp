#include "physics_test_support.h"

using namespace fray;
using namespace fray::test;

namespace {

struct ReportTest : PhysicsFixture {
  void SetUp() override { world.GetSceneSettings().gravity = Vector3::Zero(); }
};

TEST_F(ReportTest, BodyCrossingATriggerGetsOneEnterAStayPerStepAndOneLeave) {
  Entity& zone = Make("Zone", {0, 0, 0});
  BoxCollider& zoneBox = Box(zone, {2, 2, 2}, true);
  auto& zoneLog = zone.AddComponent<ReportLog>();

  // The collider sits on a child of the body: reports go to both entities.
  Entity& runner = Make("Runner", {-3, 0, 0});
  Rigidbody& rb = Body(runner);
  auto& bodyLog = runner.AddComponent<ReportLog>();
  Entity& shell = Make("Shell", {0, 0, 0}, &runner);
  SphereCollider& ball = shell.AddComponent<SphereCollider>();
  ball.radius = 0.25f;
  auto& shellLog = shell.AddComponent<ReportLog>();
  Step();
  rb.SetVelocity({5, 0, 0});  // 0.1 per step: inside while |x| < 1.25, about 25 steps
  int insideSteps = 0;
  for (int i = 0; i < 70; ++i) {
    Step();
    float x = runner.Position().x;
    // The zone's half size of 1 plus the ball's radius of 0.25 gives 1.25.
    if (x > -1.25f && x < 1.25f) ++insideSteps;
  }
  // 70 steps of 0.1 from x = -3 end near 4, well clear of the zone, so the leave has had time to
  // arrive.
  ASSERT_GT(runner.Position().x, 3);
  for (ReportLog* log : {&bodyLog, &shellLog}) {
    EXPECT_EQ(log->Count("TriggerEnter", &zoneBox), 1);
    EXPECT_EQ(log->Count("TriggerExit", &zoneBox), 1);
    // The first step inside gives the enter, not a stay, hence one fewer. The tolerance of 2
    // covers steps that fall right on the boundary.
    EXPECT_NEAR(log->Count("TriggerStay", &zoneBox), insideSteps - 1, 2);
  }
  EXPECT_EQ(zoneLog.Count("TriggerEnter", &ball), 1);
  EXPECT_EQ(zoneLog.Count("TriggerExit", &ball), 1);
  EXPECT_EQ(zoneLog.Count("TriggerStay", &ball), bodyLog.Count("TriggerStay"));
  // Enter comes first, then one stay per step, then the leave, each in its own step.
  ASSERT_FALSE(shellLog.entries.empty());
  EXPECT_EQ(shellLog.entries.front().kind, "TriggerEnter");
  EXPECT_EQ(shellLog.entries.back().kind, "TriggerExit");
  // Consecutive step numbers prove that no step was skipped and that no step delivered two
  // reports.
  for (size_t i = 1; i < shellLog.entries.size(); ++i)
    EXPECT_EQ(shellLog.entries[i].step, shellLog.entries[i - 1].step + 1);
}

TEST_F(ReportTest, TriggersReportTriggersAndStaticColliders) {
  Entity& a = Make("A", {0, 0, 0});
  Box(a, {2, 2, 2}, true);
  auto& logA = a.AddComponent<ReportLog>();
  Entity& b = Make("B", {1, 0, 0});
  BoxCollider& bBox = Box(b, {2, 2, 2}, true);
  Entity& wall = Make("Wall", {-1, 0, 0});
  BoxCollider& wallBox = Box(wall, {1, 4, 4});
  auto& wallLog = wall.AddComponent<ReportLog>();
  // No entity here has a body, yet overlaps with the trigger are still reported. The first step
  // enters and the other two stay.
  Step(3);
  EXPECT_EQ(logA.Count("TriggerEnter", &bBox), 1);
  EXPECT_EQ(logA.Count("TriggerStay", &bBox), 2);
  EXPECT_EQ(logA.Count("TriggerEnter", &wallBox), 1);
  // The wall ends at x = -0.5 and B begins at 0, so A is the only trigger the wall overlaps.
  EXPECT_EQ(wallLog.Count("TriggerEnter"), 1);
  EXPECT_EQ(wallLog.Count("CollisionEnter"), 0);
}

TEST_F(ReportTest, TriggerAgainstThingsStandingStillReportsEveryStepUntilOneMoves) {
  // Nothing here is simulated, so the pair is tested again only when a side moves; the reports must not
  // show it. The ball ends up off the box's corner, where their bounds still overlap.
  enum class Kind { Static, Kinematic, Trigger };
  for (Kind kind : {Kind::Static, Kind::Kinematic, Kind::Trigger}) {
    for (bool moveTheTrigger : {false, true}) {
      World w;
      World::Scope scope(w);
      Entity& zone = w.CreateEntity("Zone");
      auto& zoneBox = zone.AddComponent<BoxCollider>();
      zoneBox.size = {2, 2, 2};
      zoneBox.isTrigger = true;
      auto& log = zone.AddComponent<ReportLog>();
      Entity& thing = w.CreateEntity("Thing");
      thing.SetPosition({1, 0, 0});
      auto& ball = thing.AddComponent<SphereCollider>();
      ball.isTrigger = kind == Kind::Trigger;
      if (kind == Kind::Kinematic) thing.AddComponent<Rigidbody>().isKinematic = true;
      const std::string what =
          std::to_string(static_cast<int>(kind)) + (moveTheTrigger ? " trigger moves" : "");
      // Puts the ball at `offset` from the zone's centre by moving one of them, in hops shorter than the
      // zone's half size (a trigger that jumps further sweeps its way).
      auto place = [&](Vector3 offset, int steps) {
        if (moveTheTrigger)
          zone.SetPosition(thing.Position() - offset);
        else
          thing.SetPosition(zone.Position() + offset);
        for (int i = 0; i < steps; ++i) w.Frame(World::FIXED_DELTA_TIME);
      };
      place({1, 0, 0}, 10);
      EXPECT_EQ(log.Count("TriggerEnter", &ball), 1) << what;
      EXPECT_EQ(log.Count("TriggerStay", &ball), 9) << what;
      place({1.2f, 0.7f, 0}, 5);
      EXPECT_EQ(log.Count("TriggerStay", &ball), 14) << what;
      EXPECT_EQ(log.Count("TriggerExit", &ball), 0) << what;
      place({1.4f, 1.4f, 0}, 3);
      EXPECT_EQ(log.Count("TriggerExit", &ball), 1) << what;
      EXPECT_EQ(log.Count("TriggerStay", &ball), 14) << what;
      place({1.2f, 0.7f, 0}, 2);
      EXPECT_EQ(log.Count("TriggerEnter", &ball), 2) << what;
      EXPECT_EQ(log.Count("TriggerStay", &ball), 15) << what;
    }
  }
}

TEST_F(ReportTest, DestroyedOrDeactivatedColliderInsideATriggerProducesALeave) {
  Entity& zone = Make("Zone", {0, 0, 0});
  Box(zone, {4, 4, 4}, true);
  auto& zoneLog = zone.AddComponent<ReportLog>();
  Entity& doomed = Make("Doomed", {1, 0, 0});
  BoxCollider& doomedBox = Box(doomed, {1, 1, 1});
  Body(doomed);
  Entity& hidden = Make("Hidden", {-1, 0, 0});
  BoxCollider& hiddenBox = Box(hidden, {1, 1, 1});
  Body(hidden);
  Step(2);
  ASSERT_EQ(zoneLog.Count("TriggerEnter"), 2);

  world.Destroy(doomed);  // freed at the end of this frame; the leave must come before
  hidden.SetActive(false);
  // Deactivating delivers the leave inside the SetActive call, before another step runs.
  EXPECT_EQ(zoneLog.Count("TriggerExit", &hiddenBox), 1);
  Step();
  // The destroyed box may be freed by now; its address serves only as a key into the log.
  EXPECT_EQ(zoneLog.Count("TriggerExit", &doomedBox), 1);
  Step(3);
  // Further steps must not repeat either leave.
  EXPECT_EQ(zoneLog.Count("TriggerExit"), 2);
  // Its one stay came from the second of the two opening steps; the step that removed it adds
  // none.
  EXPECT_EQ(zoneLog.Count("TriggerStay", &doomedBox), 1);
  // Back again: a fresh enter.
  hidden.SetActive(true);
  Step();
  EXPECT_EQ(zoneLog.Count("TriggerEnter", &hiddenBox), 2);
}

TEST_F(ReportTest, LandingBodyGetsCollisionEnterStayAndLeaveWithContacts) {
  world.GetSceneSettings().gravity = {0, -9.81f, 0};
  Entity& ground = Ground();
  auto& groundLog = ground.AddComponent<ReportLog>();
  Entity& crate = Make("Crate", {2, 1.5f, 0});
  BoxCollider& crateBox = Box(crate, {1, 1, 1});
  Body(crate, 3);
  auto& crateLog = crate.AddComponent<ReportLog>();
  // The crate's underside falls 1 m, which takes about 0.45 s or 23 steps, so over 30 of the 60
  // steps remain for resting contact.
  Step(60);
  ASSERT_EQ(crateLog.Count("CollisionEnter"), 1);
  EXPECT_GT(crateLog.Count("CollisionStay"), 20);
  EXPECT_EQ(groundLog.Count("CollisionEnter", &crateBox), 1);
  const auto& enter = crateLog.entries.front();
  ASSERT_FALSE(enter.contacts.empty());
  // Normals point from the other side toward the receiver; points lie on the ground's top face.
  EXPECT_NEAR(enter.contacts[0].normal.y, 1, 1e-3f);
  EXPECT_NEAR(enter.contacts[0].point.y, 0, 0.05f);
  // A contact may lie anywhere under the crate, up to its half width of 0.5 from the centre, plus
  // a little slack.
  EXPECT_NEAR(enter.contacts[0].point.x, 2, 0.51f);
  const auto& groundSide = groundLog.entries.front();
  ASSERT_FALSE(groundSide.contacts.empty());
  // The ground receives the same contact from its own side, so the normal is reversed.
  EXPECT_NEAR(groundSide.contacts[0].normal.y, -1, 1e-3f);
  EXPECT_EQ(groundSide.contacts[0].otherCollider, &crateBox);

  // Teleporting away breaks the contact without any bounce, and the leave must still be reported
  // to both sides.
  crate.SetPosition({2, 10, 0});
  Step(2);
  EXPECT_EQ(crateLog.Count("CollisionExit"), 1);
  EXPECT_EQ(groundLog.Count("CollisionExit", &crateBox), 1);
}

TEST_F(ReportTest, CrouchingCapsuleStopsTouchingTheCeilingItWasBlockedBy) {
  world.GetSceneSettings().gravity = {0, -9.81f, 0};
  Ground();
  Entity& ceiling = Make("Ceiling", {0, 2, 4});  // bottom face at 1.5, from z = 2 to z = 6
  BoxCollider& ceilingBox = Box(ceiling, {10, 1, 4});
  Entity& player = Make("Player", {0, 0.05f, 0});
  Rigidbody& rb = Body(player, 70);
  rb.SetFreezeRotation(true, true, true);
  auto& capsule = player.AddComponent<CapsuleCollider>();
  capsule.radius = 0.3f;
  capsule.height = 1.8f;
  capsule.center = {0, 0.9f, 0};
  auto& log = player.AddComponent<ReportLog>();

  auto run = [&](int steps) {
    for (int i = 0; i < steps; ++i) {
      Vector3 v = rb.Velocity();
      rb.SetVelocity({0, v.y, 2});
      Step();
    }
  };
  run(100);
  EXPECT_LT(player.Position().z, 2 - 0.25f);
  EXPECT_GE(log.Count("CollisionEnter", &ceilingBox), 1);
  // Crouch mid-run: the capsule shrinks at the next step and slips under.
  capsule.SetHeight(1.1f);
  capsule.SetCenter({0, 0.55f, 0});
  run(10);
  int before = log.Count("CollisionStay", &ceilingBox) + log.Count("CollisionEnter", &ceilingBox);
  run(120);
  EXPECT_GT(player.Position().z, 5);
  EXPECT_EQ(log.Count("CollisionStay", &ceilingBox) + log.Count("CollisionEnter", &ceilingBox), before);
  EXPECT_GE(log.Count("CollisionExit", &ceilingBox), 1);
}

TEST_F(ReportTest, BodyWithOnlyATriggerFliesThroughWallsAndReportsThem) {
  // A projectile: a body and a trigger volume, no solid collider.
  Entity& wall = Make("Wall", {0, 0, 10});
  BoxCollider& wallBox = Box(wall, {10, 10, 1});
  auto& wallLog = wall.AddComponent<ReportLog>();
  Entity& rocket = Make("Rocket", {0, 0, 0});
  Rigidbody& rb = Body(rocket, 1);
  auto& ball = rocket.AddComponent<SphereCollider>();
  ball.isTrigger = true;
  ball.radius = 0.3f;
  auto& log = rocket.AddComponent<ReportLog>();
  Step();
  for (int i = 0; i < 60; ++i) {
    // 0.4 per step carries the rocket about 24 in 60 steps, through the wall and past z = 20.
    rb.SetVelocity({0, 0, 20});
    Step();
  }
  EXPECT_GT(rocket.Position().z, 20);
  EXPECT_EQ(log.Count("TriggerEnter", &wallBox), 1);
  EXPECT_EQ(log.Count("TriggerExit", &wallBox), 1);
  EXPECT_EQ(wallLog.Count("TriggerEnter", &ball), 1);
  EXPECT_EQ(wallLog.Count("CollisionEnter"), 0);
  // A shell inside its own trigger is part of the same body: no report.
  Entity& shell = Make("Shell", {0, 0, 0}, &rocket);
  shell.AddComponent<SphereCollider>().radius = 0.2f;
  Step(2);
  EXPECT_EQ(log.Count("TriggerEnter"), 1);
  // The solid shell has to go first, or the ray below would hit it.
  world.Destroy(shell);
  Step();
  // Its own colliderless body is never reported as a contact, and rays pass it.
  RaycastHit hit;
  EXPECT_FALSE(Physics::Raycast(world, rocket.Position() + Vector3{0, 5, 0}, {0, -1, 0}, 10, hit));
}

TEST_F(ReportTest, FastSmallThingsDoNotPassThinWalls) {
  Entity& wall = Make("Wall", {0, 0, 10});
  BoxCollider& wallBox = Box(wall, {10, 10, 0.1f});
  // A pebble body at 150 m/s moves 3 m a step, thirty times the wall's thickness.
  Entity& pebble = Make("Pebble", {0, 0, 0});
  pebble.AddComponent<SphereCollider>().radius = 0.05f;
  Body(pebble, 0.2f).SetVelocity({0, 0, 150});
  // A trigger-only projectile at the same speed still reports the wall it flew through.
  Entity& rocket = Make("Rocket", {2, 0, 0});
  Rigidbody& rocketBody = Body(rocket, 1);
  auto& tip = rocket.AddComponent<SphereCollider>();
  tip.isTrigger = true;
  tip.radius = 0.1f;
  auto& log = rocket.AddComponent<ReportLog>();
  for (int i = 0; i < 10; ++i) {
    rocketBody.SetVelocity({0, 0, 150});
    Step();
  }
  EXPECT_LT(pebble.Position().z, 10);
  // The trigger is not stopped by the wall, but its enter and leave must both be reported for the
  // crossing.
  EXPECT_GT(rocket.Position().z, 12);
  EXPECT_EQ(log.Count("TriggerEnter", &wallBox), 1);
  EXPECT_EQ(log.Count("TriggerExit", &wallBox), 1);
}

TEST_F(ReportTest, CollisionOfAChildColliderReachesTheBodysEntityWithTheOtherSidesEntity) {
  Entity& wall = Make("Wall", {0, 0, 5});
  Box(wall, {10, 10, 1});
  Entity& car = Make("Car", {0, 0, 0});
  car.SetTag("Vehicle");
  Rigidbody& rb = Body(car, 500);
  Entity& chassis = Make("Chassis", {0, 0.2f, 0}, &car);
  BoxCollider& chassisBox = Box(chassis, {2, 1, 4});
  auto& carLog = car.AddComponent<ReportLog>();
  auto& chassisLog = chassis.AddComponent<ReportLog>();
  // Records, from the wall's side, how a Collision describes the other party: entity is the one
  // holding the body, while the collider's own entity is the child.
  struct Hazard : Component {
    std::vector<std::string> seen;
    void OnCollisionEnter(const Collision& c) override {
      seen.push_back(c.entity->Tag() + "/" + c.collider->GetEntity().Name() + "/" +
                     (c.rigidbody ? "body" : "static"));
    }
  };
  auto& hazard = wall.AddComponent<Hazard>();
  rb.SetVelocity({0, 0, 5});
  // The car's front is at z = 2 and the wall's face at 4.5; at 0.1 per step they meet after about
  // 25 steps.
  Step(40);
  EXPECT_EQ(carLog.Count("CollisionEnter"), 1);
  EXPECT_EQ(chassisLog.Count("CollisionEnter"), 1);
  ASSERT_EQ(hazard.seen.size(), 1u);
  EXPECT_EQ(hazard.seen[0], "Vehicle/Chassis/body");
  ASSERT_FALSE(carLog.entries.front().contacts.empty());
  EXPECT_EQ(carLog.entries.front().contacts[0].thisCollider, &chassisBox);
  // Seen from the car the normal points from the wall back toward it, along -z.
  EXPECT_NEAR(carLog.entries.front().contacts[0].normal.z, -1, 1e-3f);
}

class Thrower : public Component {
 public:
  void OnTriggerEnter(Collider&) override { throw std::runtime_error("bad handler"); }
};

TEST_F(ReportTest, AHandlerThatThrowsIsLoggedAndOthersStillHearTheReport) {
  Entity& zone = Make("Zone", {0, 0, 0});
  Box(zone, {2, 2, 2}, true);
  zone.AddComponent<Thrower>();
  auto& log = zone.AddComponent<ReportLog>();
  Entity& e = Make("Visitor", {0, 0, 0});
  Box(e, {1, 1, 1});
  Step();
  // The exception stays within the one handler: the log on the same entity still gets its enter.
  EXPECT_EQ(log.Count("TriggerEnter"), 1);
  EXPECT_TRUE(world.GetLog().Contains("OnTriggerEnter on \"Zone\": bad handler"));
}

}  // namespace
