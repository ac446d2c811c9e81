// Which copies this client needs at the full rate: near ones and those in sight; far ones in sight at half,
// unseen ones at a quarter.
#include <gtest/gtest.h>

#include <cmath>

#include "match/stream_interest.h"

namespace fray {
namespace {

TEST(StreamInterest, NearOrInSightAtTheFullRateFarInSightAtHalfUnseenAtAQuarter) {
  const Vector3 eye{0, 1, 0}, north{0, 0, 1};
  struct Case {
    const char* what;
    Vector3 target;
    uint8_t every;
  };
  const Case cases[] = {
      {"close behind", {0, 1, -(STREAM_NEAR - 1)}, 1},
      {"just beyond near, behind", {0, 1, -(STREAM_NEAR + 1)}, 4},
      {"ahead", {0, 1, 60}, 1},
      {"ahead, far", {0, 1, STREAM_FAR + 10}, 2},
      {"within the sight cone's edge",
       {60 * std::sin(0.4f * 3.14159265f), 1, 60 * std::cos(0.4f * 3.14159265f)},
       1},
      {"beside, beyond the cone", {60, 1, -5}, 4},
      {"far behind", {0, 1, -500}, 4},
      {"the same place", {0, 1, 0}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(StreamEvery(eye, north, c.target), c.every) << c.what;
  EXPECT_EQ(StreamEvery(eye, Vector3{}, Vector3{0, 1, -500}), 1) << "no look direction: every record";
  EXPECT_EQ(StreamEvery(eye, north, Vector3{NAN, 0, 0}), 1) << "no sane position: every record";
}

}  // namespace
}  // namespace fray
