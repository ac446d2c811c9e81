#pragma once
#include <array>
#include <vector>

#include "match/mode_players.h"
#include "match/mode_state.h"

namespace fray {

/// Where each team's flag lives, by TeamIndex, and how near a player must come to touch a flag or a base.
struct FlagBases {
  std::array<Vector3, 2> base{};
  float touchRadius = 1.8f;
  /// A flag dropped below this height fell out of the world with its carrier, and goes home at once.
  float floor = -1e30f;
};

struct CaptureTheFlagRules {
  static constexpr float RETURN_SECONDS = 30;
  /// How far above or below a flag a player may be and still touch it.
  static constexpr float TOUCH_HEIGHT = 2.5f;

  /// One step of the flag rules over the players' places, in this order: a carrier who is gone, dead or
  /// seated drops the flag where it is; a carried flag follows its carrier; a dropped flag's return timer
  /// runs; a teammate touching a dropped flag sends it home; an enemy touching a flag at home or on the
  /// ground takes it (the nearest toucher, then the lower actor: one carrier however many touch at once); a
  /// carrier at its own base while its own flag is home captures (+1 to the team and to the carrier).
  static void Step(ModeState& s, const FlagBases& bases, const std::vector<ModePlayer>& players, float dt);
  /// The carrier of flag `index` is gone at `where`: the flag lies there for its return timer, or goes home
  /// at once when `where` is below the bases' floor (out of the world, where nobody could touch it).
  static void Drop(ModeState& s, int index, Vector3 where, const FlagBases& bases);
};

}  // namespace fray
