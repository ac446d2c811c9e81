#pragma once
#include <array>
#include <vector>

#include "match/mode_players.h"
#include "match/mode_state.h"

namespace fray {

/// A control point's zone on the ground: an upright cylinder.
struct ControlZone {
  Vector3 center{};
  float radius = 6;
  float height = 4;
  bool Contains(Vector3 p) const;
};

struct TerritoryControlRules {
  static constexpr float CAPTURE_SECONDS = 5;
  static constexpr int MAX_SPEEDUP = 3;
  static constexpr float PAYOUT_SECONDS = 2;

  /// One step: in each zone, living players on foot of one team only move its capture on (each extra player
  /// faster, up to three times) or win back their own point's lost progress; both teams there freeze it; an
  /// empty zone lets partial progress run back. A point turns when the progress is full. Every 2 s each held
  /// point pays its owner 1.
  static void Step(ModeState& s, const std::array<ControlZone, CONTROL_POINTS>& zones,
                   const std::vector<ModePlayer>& players, float dt);
};

}  // namespace fray
