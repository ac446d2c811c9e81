#include <gtest/gtest.h>

#include "match/game_manager.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"

using namespace fray;

// The second map: low gravity, and the points the match needs, each on open ground inside the ridges.
TEST(MoonMap, LowGravityAndPlayablePoints) {
  World w;
  World::Scope scope(w);
  w.LoadSceneNow("Moon");
  EXPECT_NEAR(w.GetSceneSettings().gravity.y, -1.62f, 1e-4f);
  auto managers = w.FindObjectsOfType<GameManager>();
  ASSERT_EQ(managers.size(), 1u);
  GameManager& gm = *managers[0];
  EXPECT_GE(gm.spawn_points.size(), 8u);
  EXPECT_GE(gm.weaponpickup_spawn_points.size(), 4u);
  for (const auto& p : gm.spawn_points) {
    ASSERT_TRUE(p);
    Vector3 at = p->Position();
    EXPECT_LT(std::fabs(at.x), 65.f) << p->Name();
    EXPECT_LT(std::fabs(at.z), 65.f) << p->Name();
    // Nothing solid on the spot: a player spawned there stands free.
    for (Collider* c : Physics::OverlapSphere(w, at + Vector3(0, 1, 0), 0.5f))
      EXPECT_TRUE(c->isTrigger) << p->Name() << " is inside " << c->GetEntity().Name();
  }
  // A body dropped from 10 m falls as slowly as it should: after 1 s it moves at about 1.6 m/s.
  Entity& probe = w.CreateEntity("Probe");
  probe.SetPosition({0, 10, -30});
  probe.AddComponent<SphereCollider>().radius = 0.2f;
  auto& body = probe.AddComponent<Rigidbody>();
  for (int i = 0; i < 50; ++i) w.Frame(0.02f);
  EXPECT_NEAR(body.Velocity().y, -1.62f, 0.15f);
}
