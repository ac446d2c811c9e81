/*
 * Moves a kinematic walker in and out of checkpoint triggers and reads the outcome from entity
 * activity, the arrow's target and the world's log. The first test loads the Moon scene, checks
 * where its three points stand, then takes them in order with one attempt on a point that is
 * already hidden. The second builds bare checkpoints to cover one without a course and one whose
 * course has been destroyed. Log counts add up over a test, so an expected number includes earlier
 * activations.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/core/world.h"
#include "platform/math/quaternion.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "util/small_behaviours.h"

using namespace fray;

namespace {

// Matches whole lines, not substrings; the comparison adds 0 or 1 per line.
int LogCount(World& w, const std::string& line) {
  int n = 0;
  for (const auto& l : w.GetLog().Lines()) n += l == line;
  return n;
}

}  // namespace

// The Moon's course of three: one checkpoint at a time, the arrow on it, done after the third.
TEST(CheckpointCourse, ShowsOneAtATimeAndHidesTheLastAndThePointer) {
  World w;
  World::Scope scope(w);
  w.LoadSceneNow("Moon");
  auto courses = w.FindObjectsOfType<CheckpointController>();
  ASSERT_EQ(courses.size(), 1u);
  CheckpointController& course = *courses[0];
  ASSERT_EQ(course.CheckpointsList.size(), 3u);
  ASSERT_TRUE(course.Arrow);
  std::vector<Entity*> points;
  for (auto& c : course.CheckpointsList) {
    ASSERT_TRUE(c);
    points.push_back(&c->GetEntity());
  }
  Entity& arrow = course.Arrow->GetEntity();

  // Each point stands on what is under it, clear of anything solid, so a player can walk or climb in.
  for (Entity* p : points) {
    RaycastHit ground;
    // The ray starts 0.5 above the point and is 2 long, so it finds ground down to 1.5 below it;
    // the next check narrows that gap to under 0.2.
    ASSERT_TRUE(Physics::Raycast(w, p->Position() + Vector3(0, 0.5f, 0), Vector3(0, -1, 0), 2, ground))
        << p->Name();
    EXPECT_LT(p->Position().y - ground.point.y, 0.2f) << p->Name();
    // The sphere spans heights 0.2 to 2.2 above the point, so the floor the point stands on does
    // not count as an obstacle.
    for (Collider* c : Physics::OverlapSphere(w, p->Position() + Vector3(0, 1.2f, 0), 1.0f))
      EXPECT_TRUE(c->isTrigger) << p->Name() << " overlaps " << c->GetEntity().Name();
  }

  // A walker: a body that the test moves from point to point.
  Entity& walker = w.CreateEntity("Walker");
  walker.SetPosition({0, 30, -60});
  walker.AddComponent<SphereCollider>().radius = 0.4f;
  // Kinematic, so gravity does not pull the walker away from where the test puts it.
  walker.AddComponent<Rigidbody>().SetKinematic(true);
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) w.Frame(0.02f);
  };
  frames(2);
  auto shown = [&] {
    std::vector<bool> v;
    for (Entity* p : points) v.push_back(p->ActiveSelf());
    return v;
  };
  EXPECT_EQ(shown(), (std::vector<bool>{true, false, false})) << "only the first at start";
  EXPECT_EQ(course.CheckpointId, 0);
  EXPECT_EQ(course.Arrow->Target.Get(), points[0]);
  frames(100);  // the smooth pointer settles on its target
  Vector3 toFirst = (points[0]->Position() - arrow.Position()).Normalized();
  // Both vectors have unit length, so a dot product above 0.999 means the angle between them is
  // under about 2.6 degrees.
  EXPECT_GT(Vector3::Dot(arrow.Forward(), toFirst), 0.999f) << "the arrow points at the current checkpoint";

  // Three frames inside let the trigger report the walker; going back to the parking spot makes
  // the next call a fresh entry from outside.
  auto enter = [&](int i) {
    walker.SetPosition(points[static_cast<size_t>(i)]->Position() + Vector3(0, 1.2f, 0));
    frames(3);
    walker.SetPosition({0, 30, -60});
    frames(3);
  };
  enter(0);
  EXPECT_EQ(LogCount(w, "Activate"), 1);
  EXPECT_EQ(shown(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(course.Arrow->Target.Get(), points[1]);
  frames(100);
  Vector3 toSecond = (points[1]->Position() - arrow.Position()).Normalized();
  EXPECT_GT(Vector3::Dot(arrow.Forward(), toSecond), 0.999f);

  // Point 0 is inactive by now, so entering it again must neither log nor move the course past
  // index 1.
  enter(0);
  EXPECT_EQ(LogCount(w, "Activate"), 1) << "a hidden checkpoint takes no one in";
  EXPECT_EQ(course.CheckpointId, 1);

  enter(1);
  EXPECT_EQ(shown(), (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(arrow.ActiveSelf());
  enter(2);
  EXPECT_EQ(LogCount(w, "Activate"), 3);
  EXPECT_EQ(shown(), (std::vector<bool>{false, false, false})) << "the course is complete";
  EXPECT_FALSE(arrow.ActiveSelf()) << "and the pointer is gone";
  // The id ends one past the last index, 2.
  EXPECT_EQ(course.CheckpointId, 3);
  EXPECT_FALSE(points[2]->GetComponent<Checkpoint>()->CheckpointActivated) << "the last one is detached";
}

// A checkpoint outside any course only logs; a course whose controller is gone leaves its checkpoint inert.
TEST(CheckpointCourse, ALoneCheckpointLogsAndADestroyedCourseIsNotCalled) {
  World w;
  Entity& cp = w.CreateEntity("Checkpoint");
  cp.AddComponent<BoxCollider>().isTrigger = true;
  Checkpoint& checkpoint = cp.AddComponent<Checkpoint>();
  Entity& other = w.CreateEntity("CheckpointB");
  // Far enough away that the walker at the origin touches the first checkpoint alone.
  other.SetPosition({50, 0, 0});
  other.AddComponent<BoxCollider>().isTrigger = true;
  Checkpoint& second = other.AddComponent<Checkpoint>();
  Entity& walker = w.CreateEntity("Walker");
  walker.SetPosition({0, 20, 0});
  walker.AddComponent<SphereCollider>().radius = 0.2f;
  walker.AddComponent<Rigidbody>().SetKinematic(true);
  w.Frame(0.02f);

  walker.SetPosition({0, 0, 0});
  w.Frame(0.02f);
  w.Frame(0.02f);
  // No controller exists yet, so this line comes without any course.
  EXPECT_EQ(LogCount(w, "Activate"), 1);
  walker.SetPosition({0, 20, 0});
  w.Frame(0.02f);

  Entity& courseEntity = w.CreateEntity("Course");
  auto& course = courseEntity.AddComponent<CheckpointController>();
  // The list is filled before the next frame, after which the controller must have hooked the
  // first checkpoint and hidden the second.
  course.CheckpointsList = {&checkpoint, &second};
  w.Frame(0.02f);
  ASSERT_TRUE(checkpoint.CheckpointActivated);
  EXPECT_TRUE(cp.ActiveSelf()) << "the first is shown";
  EXPECT_FALSE(other.ActiveSelf()) << "the rest wait";
  Ref<CheckpointController> alive(&course);
  // A copy of the callback, taken while the controller lives, so that it can still be called after
  // the controller is gone.
  std::function<void()> callback = checkpoint.CheckpointActivated;
  w.Destroy(courseEntity);
  w.Frame(0.02f);
  ASSERT_FALSE(alive);
  callback();  // what the trigger would run now: must not reach the freed controller (ASan watches)
  EXPECT_FALSE(other.ActiveSelf());
}
