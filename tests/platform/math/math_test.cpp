/*
 * Pins the conventions and edge cases of the math types with numbers that can be worked out by
 * hand. The axes are x right, y up and z forward, and a positive yaw turns forward into right.
 * Quaternion angles are in degrees, while Vector3::RotateTowards takes radians. The tests share no
 * state; vector results go through one helper that compares each component within a tolerance,
 * since float trigonometry rarely lands on exact values.
 */
#include <gtest/gtest.h>

#include "platform/math/mathf.h"
#include "platform/math/matrix4.h"
#include "platform/math/quaternion.h"

using namespace fray;

namespace {
// The checks are non-fatal, so one call can report all three components, each with the whole
// vector. A failure points at a line in here and not at the caller, so loops need a SCOPED_TRACE
// to tell their cases apart.
void ExpectVec(Vector3 actual, Vector3 expected, float tol = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tol) << actual.ToString();
  EXPECT_NEAR(actual.y, expected.y, tol) << actual.ToString();
  EXPECT_NEAR(actual.z, expected.z, tol) << actual.ToString();
}
}  // namespace

// The cases with two angles fix the order. If yaw came before roll, up would stay up under the yaw
// and then roll to the left, giving (-1, 0, 0) instead of forward.
TEST(Math, EulerAppliesRollThenPitchThenYaw) {
  ExpectVec(Quaternion::Euler(90, 0, 0) * Vector3::Forward(), {0, -1, 0});  // pitch down
  ExpectVec(Quaternion::Euler(0, 90, 0) * Vector3::Forward(), {1, 0, 0});   // yaw right
  ExpectVec(Quaternion::Euler(0, 0, 90) * Vector3::Right(), {0, 1, 0});     // roll
  // Roll first turns up into left, yaw then turns left into forward.
  ExpectVec(Quaternion::Euler(0, 90, 90) * Vector3::Up(), {0, 0, 1});
  // Pitch first turns forward into down, which yaw leaves alone.
  ExpectVec(Quaternion::Euler(90, 90, 0) * Vector3::Forward(), {0, -1, 0});
}

// Each angle comes back wrapped: -30 reads as 330, 370 as 10 and -5 as 355.
TEST(Math, EulerAnglesReadBackInto0To360) {
  struct Case {
    Vector3 in, out;
  } cases[] = {
      {{30, 45, 60}, {30, 45, 60}}, {{-30, 0, 0}, {330, 0, 0}}, {{10, 370, -5}, {10, 10, 355}},
      {{0, -90, 0}, {0, 270, 0}},   {{0, 0, 0}, {0, 0, 0}},     {{-45, 180, 20}, {315, 180, 20}},
      {{90, 30, 0}, {90, 30, 0}},  // looking straight down: roll folds into yaw
  };
  for (auto& c : cases) {
    Vector3 e = Quaternion::Euler(c.in).EulerAngles();
    SCOPED_TRACE(c.in.ToString());
    // The tolerance is looser here because, near a pitch of 90 degrees, tiny rounding errors in
    // the quaternion grow into much larger errors in the angle.
    ExpectVec(e, c.out, 2e-2f);
    // The tolerance alone would let a slightly negative angle pass for 0, so the range is checked
    // separately.
    EXPECT_GE(e.x, 0);
    EXPECT_LT(e.y, 360);
  }
}

TEST(Math, LookRotationWithUpVector) {
  ExpectVec(Quaternion::LookRotation({1, 0, 0}).EulerAngles(), {0, 90, 0}, 1e-3f);
  Quaternion q = Quaternion::LookRotation({0, 0, 1}, {1, 0, 0});
  ExpectVec(q * Vector3::Forward(), {0, 0, 1});
  ExpectVec(q * Vector3::Up(), {1, 0, 0});
  // The direction has length 1.414, so this also shows that the input need not be normalized.
  Quaternion down = Quaternion::LookRotation({0, -1, 1});
  ExpectVec(down.EulerAngles(), {45, 0, 0}, 1e-3f);
  // A zero vector has no direction to look in, and the result is the identity instead of NaN
  // values.
  EXPECT_EQ(Quaternion::LookRotation(Vector3::Zero()), Quaternion::Identity());
  // Forward parallel to up still yields a rotation that looks that way.
  ExpectVec(Quaternion::LookRotation({0, 1, 0}) * Vector3::Forward(), {0, 1, 0});
}

TEST(Math, RotateTowardsLimitsAngleAndLength) {
  Quaternion to = Quaternion::Euler(0, 90, 0);
  EXPECT_NEAR(Quaternion::RotateTowards(Quaternion::Identity(), to, 30).EulerAngles().y, 30, 1e-3f);
  EXPECT_NEAR(Quaternion::Angle(Quaternion::RotateTowards(Quaternion::Identity(), to, 120), to), 0, 1e-2f);

  float s = std::sqrt(0.5f);
  // Angle and length are limited separately: 45 of the 90 degrees gives the direction (s, 0, s),
  // and the length goes from 1 toward 2 by at most 0.5, which makes 1.5.
  ExpectVec(Vector3::RotateTowards({1, 0, 0}, {0, 0, 2}, Mathf::PI / 4, 0.5f), Vector3(s, 0, s) * 1.5f);
  ExpectVec(Vector3::RotateTowards({1, 0, 0}, {0, 0, 2}, 10, 10), {0, 0, 2});
}

TEST(Math, SphericalInterpolation) {
  float s = std::sqrt(0.5f);
  ExpectVec(Vector3::Slerp({1, 0, 0}, {0, 0, 1}, 0.5f), {s, 0, s});
  ExpectVec(Vector3::Slerp({1, 0, 0}, {0, 0, 3}, 0.5f), Vector3(s, 0, s) * 2);  // length lerps
  ExpectVec(Vector3::Slerp({1, 0, 0}, {0, 0, 1}, 2), {0, 0, 1});                // clamped
  EXPECT_NEAR(Quaternion::Slerp(Quaternion::Identity(), Quaternion::Euler(0, 90, 0), 0.5f).EulerAngles().y,
              45, 1e-3f);
  // Along the shorter arc: halfway between 10 and 350 degrees is 0, not 180.
  float y =
      Quaternion::Slerp(Quaternion::Euler(0, 10, 0), Quaternion::Euler(0, 350, 0), 0.5f).EulerAngles().y;
  // The result is near 0, and rounding may put it just above 0 or just below 360, so both ends are
  // accepted.
  EXPECT_TRUE(y < 1e-2f || y > 360 - 1e-2f) << y;
}

TEST(Math, MoveTowards) {
  EXPECT_FLOAT_EQ(Mathf::MoveTowards(0, 10, 3), 3);
  EXPECT_FLOAT_EQ(Mathf::MoveTowards(0, 2, 3), 2);
  EXPECT_FLOAT_EQ(Mathf::MoveTowards(5, 0, 3), 2);
  // The distance is 5, so a step of 2 covers two fifths of it: (1.2, 1.6, 0).
  ExpectVec(Vector3::MoveTowards({0, 0, 0}, {3, 4, 0}, 2), {1.2f, 1.6f, 0});
  ExpectVec(Vector3::MoveTowards({0, 0, 0}, {3, 4, 0}, 10), {3, 4, 0});
  EXPECT_FLOAT_EQ(Mathf::MoveTowardsAngle(350, 10, 5), 355);
}

// Differences are wrapped to at most half a turn, and an exact half turn comes out as +180: 540 -
// 0 wraps to 180.
TEST(Math, AnglesAlongTheShorterArc) {
  struct Case {
    float a, b, delta;
  } cases[] = {{350, 10, 20}, {10, 350, -20}, {0, 180, 180}, {0, 540, 180}, {-90, 90, 180}, {720, 30, 30}};
  for (auto& c : cases) EXPECT_FLOAT_EQ(Mathf::DeltaAngle(c.a, c.b), c.delta) << c.a << " -> " << c.b;
  // The result is not wrapped: 350 plus half of the 20 degree difference stays 360 instead of
  // becoming 0.
  EXPECT_FLOAT_EQ(Mathf::LerpAngle(350, 10, 0.5f), 360);
  EXPECT_FLOAT_EQ(Mathf::LerpAngle(10, 350, 0.25f), 5);
  EXPECT_FLOAT_EQ(Mathf::LerpAngle(0, 90, 2), 90);
}

TEST(Math, InverseLerpAndClamp) {
  EXPECT_FLOAT_EQ(Mathf::InverseLerp(10, 20, 15), 0.5f);
  EXPECT_FLOAT_EQ(Mathf::InverseLerp(10, 20, 30), 1);
  EXPECT_FLOAT_EQ(Mathf::InverseLerp(20, 10, 15), 0.5f);
  // An empty range would divide by zero, so it yields 0 instead.
  EXPECT_FLOAT_EQ(Mathf::InverseLerp(10, 10, 5), 0);
  EXPECT_FLOAT_EQ(Mathf::Clamp(5.0f, 0.0f, 1.0f), 1);
  EXPECT_EQ(Mathf::Clamp(-5, 0, 3), 0);
  EXPECT_FLOAT_EQ(Mathf::Lerp(0, 10, -1), 0);
}

TEST(Math, SmoothDampIsCriticallyDampedAndNeverOvershoots) {
  float v = 0;
  float x = Mathf::SmoothDamp(0, 10, v, 0.3f, Mathf::INFINITY_F, 0.02f);
  // Worked by hand: omega = 6.667, exp = 1 / 1.14242.
  EXPECT_NEAR(x, 0.07955f, 1e-4f);
  // The velocity is both input and output. The caller must keep it between calls, as the loop
  // below does, or the motion would start from rest in each step.
  EXPECT_NEAR(v, 7.7807f, 1e-3f);
  Vector3 vv, pos;
  // 200 steps of 0.02 s make 4 s, more than thirteen times the smoothing time, so both values have
  // settled by the end.
  for (int i = 0; i < 200; ++i) {
    x = Mathf::SmoothDamp(x, 10, v, 0.3f, Mathf::INFINITY_F, 0.02f);
    pos = Vector3::SmoothDamp(pos, {10, 0, -10}, vv, 0.3f, Mathf::INFINITY_F, 0.02f);
    ASSERT_LE(x, 10);
    ASSERT_LE(pos.x, 10);
  }
  EXPECT_NEAR(x, 10, 1e-2f);
  ExpectVec(pos, {10, 0, -10}, 1e-2f);
  // The speed limit holds.
  v = 0;
  // At most 5 units per second for 0.1 s allows a move of 0.5, however far away the target is.
  float limited = Mathf::SmoothDamp(0, 100, v, 0.1f, 5, 0.1f);
  EXPECT_LE(limited, 0.5f + 1e-4f);
}

TEST(Math, TransformsAndInverses) {
  Matrix4 m = Matrix4::TRS({1, 2, 3}, Quaternion::Euler(0, 90, 0), {2, 2, 2});
  // Scale comes first, then rotation, then translation: (1, 0, 0) grows to (2, 0, 0), the yaw
  // turns it into (0, 0, -2), and adding (1, 2, 3) gives (1, 2, 1).
  ExpectVec(m.MultiplyPoint({1, 0, 0}), {1, 2, 1});
  ExpectVec(m.Inverse().MultiplyPoint({1, 2, 1}), {1, 0, 0});
  float angle;
  Vector3 axis;
  // The axis is passed in with length 2 and comes back as a unit vector.
  Quaternion::AngleAxis(40, {0, 0, 2}).ToAngleAxis(angle, axis);
  EXPECT_NEAR(angle, 40, 1e-3f);
  ExpectVec(axis, {0, 0, 1});
  ExpectVec(Quaternion::FromToRotation({1, 0, 0}, {0, 1, 0}) * Vector3(1, 0, 0), {0, 1, 0});
  // Opposite vectors have a zero cross product and so give no unique axis, yet the result must
  // still be a half turn.
  ExpectVec(Quaternion::FromToRotation({1, 0, 0}, {-1, 0, 0}) * Vector3(1, 0, 0), {-1, 0, 0});
  // The sign follows the yaw convention: a positive turn about up takes forward to right, so going
  // from right to forward is negative.
  EXPECT_NEAR(Vector3::SignedAngle({1, 0, 0}, {0, 0, 1}, Vector3::Up()), -90, 1e-3f);
}
