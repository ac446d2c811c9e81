#include "match/territory_control.h"

#include <algorithm>
#include <cmath>

namespace fray {

bool ControlZone::Contains(Vector3 p) const {
  float dx = p.x - center.x, dz = p.z - center.z;
  return dx * dx + dz * dz <= radius * radius && std::abs(p.y - center.y) <= height;
}

void TerritoryControlRules::Step(ModeState& s, const std::array<ControlZone, CONTROL_POINTS>& zones,
                                 const std::vector<ModePlayer>& players, float dt) {
  for (int i = 0; i < CONTROL_POINTS; ++i) {
    PointState& pt = s.points[i];
    std::array<int, 2> inside{0, 0};
    for (const ModePlayer& p : players)
      if (p.alive && !p.inVehicle && p.team != Team::None && zones[i].Contains(p.position))
        ++inside[TeamIndex(p.team)];
    if (inside[0] > 0 && inside[1] > 0) continue;  // contested: frozen
    float step = dt / CAPTURE_SECONDS;
    if (inside[0] == 0 && inside[1] == 0) {
      pt.progress = std::max(0.0f, pt.progress - step);
      if (pt.progress == 0) pt.capturing = Team::None;
      continue;
    }
    Team here = inside[0] > 0 ? Team::Red : Team::Blue;
    float rate = step * static_cast<float>(std::min(inside[TeamIndex(here)], MAX_SPEEDUP));
    if (pt.capturing != Team::None && pt.capturing != here) {
      // The other side's partial capture is undone first.
      pt.progress = std::max(0.0f, pt.progress - rate);
      if (pt.progress == 0) pt.capturing = Team::None;
      continue;
    }
    if (pt.owner == here) continue;
    pt.capturing = here;
    pt.progress += rate;
    if (pt.progress >= 1 - 1e-5f) {
      pt.owner = here;
      pt.capturing = Team::None;
      pt.progress = 0;
    }
  }
  s.pointTimer += dt;
  while (s.pointTimer >= PAYOUT_SECONDS - 1e-5f) {
    s.pointTimer -= PAYOUT_SECONDS;
    for (const PointState& pt : s.points)
      if (pt.owner != Team::None) s.score[TeamIndex(pt.owner)] += 1;
  }
  if (s.pointTimer < 0) s.pointTimer = 0;
}

}  // namespace fray
