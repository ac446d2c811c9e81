#include "match/round_manager.h"

namespace fray {

void RoundManager::ResetRound(ModeState& s) {
  ModeState fresh;
  fresh.round = s.round + 1;
  fresh.teams = std::move(s.teams);
  fresh.dead = std::move(s.dead);
  fresh.eventSerial = s.eventSerial;
  fresh.recent = std::move(s.recent);
  s = std::move(fresh);
}

bool RoundManager::Step(ModeState& s, GameModeKind mode, const RoundLimits& limits, float dt) {
  if (s.phase == RoundPhase::Ended) {
    s.endTime -= dt;
    if (s.endTime > 0) return false;
    ResetRound(s);
    return true;
  }
  s.roundTime += dt;
  int limit = limits.ScoreLimit(mode);
  bool scoreReached = s.score[0] >= limit || s.score[1] >= limit;
  if (!scoreReached && s.roundTime < limits.timeLimit) return false;
  s.phase = RoundPhase::Ended;
  s.endTime = limits.endScreenSeconds;
  s.winner = s.score[0] == s.score[1] ? Team::None : (s.score[0] > s.score[1] ? Team::Red : Team::Blue);
  return false;
}

}  // namespace fray
