#include "match/capture_the_flag.h"

#include <cmath>

namespace fray {

namespace {
const ModePlayer* FindPlayer(const std::vector<ModePlayer>& players, int actor) {
  for (const ModePlayer& p : players)
    if (p.actor == actor) return &p;
  return nullptr;
}

bool CanTouch(const ModePlayer& p) {
  return p.alive && !p.inVehicle && p.team != Team::None;
}

// Touching is a short upright cylinder: the flag stands on the ground, players stand, crouch and jump.
float FlatDistance2(Vector3 a, Vector3 b) {
  float dx = a.x - b.x, dz = a.z - b.z;
  return std::abs(a.y - b.y) > CaptureTheFlagRules::TOUCH_HEIGHT ? 1e30f : dx * dx + dz * dz;
}

bool Carrying(const ModeState& s, int actor) {
  for (const FlagState& f : s.flags)
    if (f.status == FlagStatus::Carried && f.carrier == actor) return true;
  return false;
}
}  // namespace

void CaptureTheFlagRules::Drop(ModeState& s, int index, Vector3 where, const FlagBases& bases) {
  FlagState& f = s.flags[index];
  if (where.y < bases.floor) {
    f = FlagState{};
    f.position = bases.base[index];
    return;
  }
  f.status = FlagStatus::Dropped;
  f.carrier = 0;
  f.position = where;
  f.returnIn = RETURN_SECONDS;
}

void CaptureTheFlagRules::Step(ModeState& s, const FlagBases& bases, const std::vector<ModePlayer>& players,
                               float dt) {
  const float r2 = bases.touchRadius * bases.touchRadius;
  for (int i = 0; i < 2; ++i) {
    FlagState& f = s.flags[i];
    if (f.status == FlagStatus::Carried) {
      const ModePlayer* c = FindPlayer(players, f.carrier);
      if (c) f.position = c->position;
      if (!c || !c->alive || c->inVehicle) Drop(s, i, f.position, bases);
    } else if (f.status == FlagStatus::Dropped) {
      f.returnIn -= dt;
      if (f.returnIn <= 0) f = FlagState{};
    }
    if (f.status == FlagStatus::Home) f.position = bases.base[i];
  }
  for (int i = 0; i < 2; ++i) {
    FlagState& f = s.flags[i];
    if (f.status == FlagStatus::Carried) continue;
    Team owner = TeamAt(i);
    const ModePlayer* taker = nullptr;
    float takerD2 = 0;
    bool returned = false;
    for (const ModePlayer& p : players) {
      if (!CanTouch(p)) continue;
      float d2 = FlatDistance2(p.position, f.position);
      if (d2 > r2) continue;
      if (p.team == owner) {
        if (f.status == FlagStatus::Dropped) returned = true;
      } else if (!Carrying(s, p.actor) &&
                 (!taker || d2 < takerD2 || (d2 == takerD2 && p.actor < taker->actor))) {
        taker = &p;
        takerD2 = d2;
      }
    }
    // A defender on the flag keeps it from being taken in the same moment.
    if (returned) {
      f = FlagState{};
      f.position = bases.base[i];
    } else if (taker) {
      f.status = FlagStatus::Carried;
      f.carrier = taker->actor;
      f.position = taker->position;
      f.returnIn = 0;
    }
  }
  for (int i = 0; i < 2; ++i) {
    FlagState& enemyFlag = s.flags[i];
    if (enemyFlag.status != FlagStatus::Carried) continue;
    const ModePlayer* c = FindPlayer(players, enemyFlag.carrier);
    if (!c || !CanTouch(*c) || c->team == TeamAt(i)) continue;
    int own = TeamIndex(c->team);
    if (s.flags[own].status != FlagStatus::Home) continue;
    if (FlatDistance2(c->position, bases.base[own]) > r2) continue;
    s.score[own] += 1;
    s.captures[c->actor] += 1;
    enemyFlag = FlagState{};
    enemyFlag.position = bases.base[i];
  }
}

}  // namespace fray
