#pragma once
#include "match/mode_state.h"
#include "match/teams.h"

namespace fray {

/// When a round ends: a team reaching the mode's score limit, or the clock.
struct RoundLimits {
  int captureLimit = 3;
  int pointLimit = 200;
  float timeLimit = 600;
  float endScreenSeconds = 10;
  int ScoreLimit(GameModeKind mode) const {
    return mode == GameModeKind::CaptureTheFlag ? captureLimit : pointLimit;
  }
};

/// The room properties the create-room dialog may set; missing or out-of-range values keep the defaults.
inline constexpr const char* CAPTURE_LIMIT_KEY = "CaptureLimit";
inline constexpr const char* POINT_LIMIT_KEY = "PointLimit";
inline constexpr const char* TIME_LIMIT_KEY = "TimeLimit";

struct RoundManager {
  /// Advances the round clock. While playing: a team at the score limit or the end of time ends the round
  /// (the higher score wins; level scores are a draw, winner None). While ended: after the end screen a new
  /// round starts with scores, captures, flags and points reset; team places stay. True when a new round
  /// started in this step.
  static bool Step(ModeState& s, GameModeKind mode, const RoundLimits& limits, float dt);
  /// The state a new round starts from, keeping the teams.
  static void ResetRound(ModeState& s);
};

}  // namespace fray
