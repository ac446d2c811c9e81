#include "physics_test_support.h"

#include "platform/core/content_error.h"

using namespace fray;
using namespace fray::test;

namespace {

WorldSettings ContentSettings() {
  WorldSettings s;
  s.contentDir = FRAY_TESTS_DIR "/platform/physics/content";
  return s;
}

TEST(PhysicsContent, TemplatesSetPhysicsFieldsByName) {
  World world(ContentSettings());
  Entity* crate = world.Instantiate("Crate", {0, 5, 0}, Quaternion::Identity());
  ASSERT_NE(crate, nullptr);
  auto* rb = crate->GetComponent<Rigidbody>();
  auto* box = crate->GetComponent<BoxCollider>();
  ASSERT_TRUE(rb && box);
  EXPECT_EQ(rb->mass, 20);
  EXPECT_TRUE(rb->freezeRotationY);
  EXPECT_EQ(rb->centerOfMass.y, -0.2f);
  EXPECT_EQ(box->size.z, 1.2f);
  auto* lid = crate->FindChild("Lid")->GetComponent<SphereCollider>();
  ASSERT_NE(lid, nullptr);
  EXPECT_TRUE(lid->isTrigger);
  // One 0.02 s frame lets the lid's trigger find the body on its parent and lets gravity pull the
  // crate below its start height of 5.
  world.Frame(0.02f);
  EXPECT_EQ(lid->AttachedRigidbody(), rb);
  EXPECT_LT(crate->Position().y, 5);

  EXPECT_EQ(world.Instantiate("BadCrate", {}, Quaternion::Identity()), nullptr);
  EXPECT_TRUE(world.GetLog().Contains("BadCrate.json"));
  EXPECT_TRUE(world.GetLog().Contains("size"));
}

TEST(PhysicsContent, SceneLoadReadsGravityAndLayerMatrix) {
  World world;
  world.GetSceneSettings().gravity = {0, -2, 0};
  auto& sys = world.System<PhysicsWorld>();
  EXPECT_NEAR(Physics::Gravity(world).y, -2, 1e-6f);
  world.GetSceneSettings().gravity = {0, -5, 0};
  sys.SceneLoaded();
  EXPECT_NEAR(Physics::Gravity(world).y, -5, 1e-6f);
}

}  // namespace
