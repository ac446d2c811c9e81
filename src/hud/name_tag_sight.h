#pragma once
#include <vector>

#include "platform/core/component.h"
#include "platform/math/vector3.h"

namespace fray {

class World;

/// Hides the name tags of players behind solid geometry, as the local player's camera sees them, and fades
/// them in and out. In the team modes a teammate's tag stays shown through walls, so a player keeps track of
/// the team; an enemy's shows only in sight. Sits on the HUD, which only the local client has.
class NameTagSight : public Component {
 public:
  /// Seconds between two looks along the rays; the fade runs every frame.
  float lookEvery = 0.1f;
  /// How fast a tag fades, in whole tags a second.
  float fadePerSecond = 6;

  /// Whether a tag shows: a teammate's in a team mode always, anyone else's only in sight.
  static bool Shown(bool teamPlay, bool teammate, bool inSight);
  /// The tag's alpha `dt` seconds on, fading toward shown (1) or hidden (0).
  static float Fade(float alpha, bool shown, float dt, float perSecond);
  /// True when nothing fixed stands between `eye` and any of `points`: players, props and cars move and
  /// do not hide anyone; buildings, walls and the ground do.
  static bool InSight(World& world, Vector3 eye, const std::vector<Vector3>& points);

  void Fields(FieldVisitor& v) override;
  void LateUpdate() override;

 private:
  float lookAt_ = 0;
  std::vector<std::pair<int, bool>> shown_;  // view id → shown, as of the last look
};

}  // namespace fray
