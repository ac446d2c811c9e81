#include <gtest/gtest.h>

#include <cmath>

#include "platform/anim/animator.h"
#include "platform/core/world.h"
#include "platform/math/mathf.h"
#include "platform/net/network_view.h"
#include "platform/render/render_system.h"
#include "player/pose_driver.h"

using namespace fray;

namespace {

WorldSettings PlayerContent() {
  WorldSettings s;
  s.contentDir = std::string(FRAY_TESTS_DIR "/player/content");
  return s;
}

// A character with the game's animator and a pose driver, built from the test template.
struct CharacterFixture : ::testing::Test {
  // Members initialise in declaration order: the world must exist before the body is instantiated,
  // and the body before its components are looked up.
  World world{PlayerContent()};
  Entity& body = world.InstantiateOrThrow("Dummy", {}, Quaternion::Identity());
  Animator& anim = *body.GetComponent<Animator>();
  PoseDriver& driver = *body.GetComponent<PoseDriver>();
  void Run(float seconds) {
    // Rounds instead of truncating, so 0.1 s gives 5 frames even if the float quotient falls just
    // below 5.
    for (int i = 0; i < static_cast<int>(std::lround(seconds / 0.02f)); ++i) world.Frame(0.02f);
  }
};

}  // namespace

TEST(Pose, ComputedOffsetsFollowTheParameters) {
  PoseTuning tune;
  PoseInputs still;
  // The phase is deliberately not 0 here, so a swing that ignored the resting inputs would show up
  // as a leg angle.
  PoseOffsets rest = ComputePose(still, tune, 1.0f, {});
  EXPECT_EQ(rest.leftLegEuler, Vector3::Zero());
  EXPECT_EQ(rest.modelPosition, Vector3::Zero());

  PoseInputs walk;
  walk.v = 1;
  walk.speed = 1;
  // A phase of a quarter turn puts the legs at the full stride, one forward and one back.
  PoseOffsets w = ComputePose(walk, tune, Mathf::PI / 2, {});
  EXPECT_FLOAT_EQ(w.leftLegEuler.x, tune.strideDegrees);
  EXPECT_FLOAT_EQ(w.rightLegEuler.x, -tune.strideDegrees);
  EXPECT_LT(w.leftArmEuler.x * w.leftLegEuler.x, 0) << "arms swing against the legs";

  PoseInputs crouch;
  crouch.crouching = true;
  EXPECT_FLOAT_EQ(ComputePose(crouch, tune, 0, {}).modelPosition.y, -tune.crouchDrop);

  PoseInputs aim;
  aim.aiming = true;
  PoseOffsets aimed = ComputePose(aim, tune, 0, {});
  EXPECT_FLOAT_EQ(aimed.rightArmEuler.x, tune.aimArmDegrees);
  // The weapon's pitch cancels the arm's, so the two must sum to zero whatever aimArmDegrees is.
  EXPECT_FLOAT_EQ(aimed.rightArmEuler.x + aimed.weaponEuler.x, 0)
      << "the weapon stays level on the raised arm";

  PoseInputs dead;
  dead.death = true;
  EXPECT_FLOAT_EQ(ComputePose(dead, tune, 0, {tune.deathFallSeconds, 0, 0, 0}).modelEuler.x, -90);
  // Halfway through deathFallSeconds the model is still short of the full -90, so the fall is
  // gradual.
  EXPECT_GT(ComputePose(dead, tune, 0, {tune.deathFallSeconds * 0.5f, 0, 0, 0}).modelEuler.x, -90);

  PoseInputs hit;
  hit.sinceDamaged = 0;
  EXPECT_FLOAT_EQ(ComputePose(hit, tune, 0, {}).torsoEuler.x, -tune.flinchDegrees);
}

using PoseDriving = CharacterFixture;

TEST_F(PoseDriving, PartsMoveFromTheAnimatorAndFallOnDeath) {
  Entity* model = body.FindChild("Model");
  Entity* leftLeg = body.FindChild("Model/LeftLeg");
  ASSERT_TRUE(model && leftLeg);
  Vector3 legRest = leftLeg->LocalPosition();
  anim.SetFloat("bSpeed", 1);
  anim.SetFloat("v", 1);
  Run(0.1f);
  EXPECT_GT(Quaternion::Angle(leftLeg->LocalRotation(), Quaternion::Identity()), 1.0f) << "legs swing";
  EXPECT_EQ(leftLeg->LocalPosition(), legRest) << "parts turn about their own origin";
  anim.SetFloat("bSpeed", 0);
  anim.SetBool("death", true);
  Run(0.6f);
  EXPECT_NEAR(Quaternion::Angle(model->LocalRotation(), Quaternion::Euler(-90, 0, 0)), 0, 0.5f);
  anim.SetBool("death", false);
  // A single frame is enough to stand the model up again; unlike the fall, the return is not
  // eased.
  Run(0.02f);
  EXPECT_NEAR(Quaternion::Angle(model->LocalRotation(), Quaternion::Identity()), 0, 0.5f);
}

TEST_F(PoseDriving, ReadsTheCharactersParametersEachFrame) {
  anim.SetFloat("h", -0.5f);
  anim.SetFloat("v", 0.25f);
  anim.SetFloat("bSpeed", 0.5f);
  anim.SetBool("crouching", true);
  anim.SetBool("aiming", true);
  anim.SetBool("attack", true);
  anim.SetBool("reload", true);
  Run(0.02f);
  const PoseInputs& in = driver.LastInputs();
  EXPECT_FLOAT_EQ(in.h, -0.5f);
  EXPECT_FLOAT_EQ(in.v, 0.25f);
  EXPECT_FLOAT_EQ(in.speed, 0.5f);
  EXPECT_TRUE(in.crouching && in.aiming && in.attack && in.reload);
  EXPECT_FALSE(in.throwing || in.death);
  EXPECT_GT(in.sinceDamaged, 1e6f) << "never hit";

  anim.SetTrigger("Damaged");
  Run(0.1f);
  EXPECT_NEAR(driver.LastInputs().sinceDamaged, 0.1f, 1e-4f) << "seconds since the trigger was set";

  // The throw layer's "Throw" state counts as throwing, also while it blends out after the bool is gone.
  anim.SetBool("throw", true);
  Run(0.02f);
  EXPECT_TRUE(driver.LastInputs().throwing);
  anim.SetBool("throw", false);
  Run(0.02f);
  // Confirms that the state is still held one frame after the bool was cleared, so the next check
  // really covers the blend-out.
  ASSERT_TRUE(anim.IsInState(driver.throwLayer, "Throw"));
  EXPECT_TRUE(driver.LastInputs().throwing);
  Run(0.2f);
  EXPECT_FALSE(driver.LastInputs().throwing);

  driver.SetEnabled(false);
  anim.SetBool("death", true);
  Run(0.02f);
  EXPECT_FALSE(driver.LastInputs().death) << "a disabled driver is not called";
}

// In a world nobody looks at, a copy of someone else's character is not posed: its hits test the body's
// capsule only. The same copy in a seen world is.
TEST_F(PoseDriving, OthersCopiesAreNotPosedInAnUnseenWorld) {
  Entity* leftLeg = body.FindChild("Model/LeftLeg");
  ASSERT_TRUE(leftLeg);
  auto& view = body.AddComponent<net::NetworkView>();
  ASSERT_FALSE(view.IsMine()) << "no room: the view is nobody's here";
  world.System<RenderSystem>().SetSeen(false);
  anim.SetFloat("bSpeed", 1);
  anim.SetFloat("v", 1);
  anim.SetBool("throw", true);
  Run(0.1f);
  EXPECT_EQ(leftLeg->LocalRotation(), Quaternion::Identity()) << "nobody reads this pose";
  EXPECT_TRUE(anim.Unread());
  EXPECT_FALSE(anim.IsInState(driver.throwLayer, "Throw")) << "nor its states, which stand still";
  EXPECT_TRUE(anim.GetBool("throw")) << "its parameters are kept";
  world.System<RenderSystem>().SetSeen(true);
  Run(0.1f);
  EXPECT_GT(Quaternion::Angle(leftLeg->LocalRotation(), Quaternion::Identity()), 1.0f) << "seen: legs swing";
  EXPECT_FALSE(anim.Unread());
  EXPECT_TRUE(anim.IsInState(driver.throwLayer, "Throw"));
  // A disabled driver has no say: the animator advances as one without drivers.
  world.System<RenderSystem>().SetSeen(false);
  driver.SetEnabled(false);
  anim.SetBool("throw", false);
  Run(0.5f);
  EXPECT_FALSE(anim.Unread());
  EXPECT_FALSE(anim.IsInState(driver.throwLayer, "Throw"));
}
