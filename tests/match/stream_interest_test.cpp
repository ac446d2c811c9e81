// Which copies this client needs at the full rate: near ones, those in sight, and whatever the player is
// busy with; far ones in sight at half, unseen ones at a quarter.
#include <gtest/gtest.h>

#include <cmath>

#include "match/stream_interest.h"

namespace fray {
namespace {

TEST(StreamInterest, NearInSightOrBusyAtTheFullRateFarInSightAtHalfUnseenAtAQuarter) {
  const Vector3 eye{0, 1, 0}, north{0, 0, 1};
  const StreamSight sight{eye, north, eye};
  struct Case {
    const char* what;
    Vector3 at;
    bool player;
    bool busy;
    uint8_t every;
  };
  const float edge = 0.4f * 3.14159265f;  // 72 degrees off the aim line, inside the sight cone
  const Case cases[] = {
      {"close behind", {0, 1, -(STREAM_NEAR - 1)}, true, false, 1},
      {"just beyond near, behind", {0, 1, -(STREAM_NEAR + 1)}, true, false, 4},
      {"ahead", {0, 1, 60}, true, false, 1},
      {"a player far ahead, on the aim line", {0, 1, STREAM_FAR + 300}, true, false, 1},
      {"a player far ahead, just off the aim line", {STREAM_AIM_RADIUS - 1, 1, STREAM_FAR + 300}, true, false, 1},
      {"a player far ahead, beside the aim line", {STREAM_AIM_RADIUS + 20, 1, STREAM_FAR + 300}, true, false, 2},
      {"a prop far ahead, on the aim line", {0, 1, STREAM_FAR + 300}, false, false, 2},
      {"within the sight cone's edge", {60 * std::sin(edge), 1, 60 * std::cos(edge)}, true, false, 1},
      {"beside, beyond the cone", {60, 1, -5}, true, false, 4},
      {"far behind", {0, 1, -500}, true, false, 4},
      {"far behind, but it hit us or we drive it", {0, 1, -500}, true, true, 1},
      {"the same place", {0, 1, 0}, false, false, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StreamEvery(sight, {c.at, c.player, c.busy}), c.every) << c.what;
  // The camera of a vehicle or a dead player's view may be far from the player: near the player counts.
  const StreamSight away{Vector3{0, 50, -300}, north, eye};
  EXPECT_EQ(StreamEvery(away, {Vector3{0, 1, -10}, true, false}), 1) << "behind the camera, near the player";
  EXPECT_EQ(StreamEvery({eye, Vector3{}, eye}, {Vector3{0, 1, -500}, true, false}), 1)
      << "no look direction: every record";
  EXPECT_EQ(StreamEvery(sight, {Vector3{NAN, 0, 0}, true, false}), 1) << "no sane position: every record";
}

}  // namespace
}  // namespace fray
