/*
 * Decides which layers collide from a list of ignored pairs, matched in either order; unlisted
 * pairs collide, and mask bit n stands for layer n.
 */
#include "platform/core/scene_settings.h"

namespace fray {

bool SceneSettings::LayersCollide(int a, int b) const {
  for (const auto& p : ignoreLayerCollisions)
    if ((p.a == a && p.b == b) || (p.a == b && p.b == a)) return false;
  return true;
}

uint32_t SceneSettings::CollisionMask(int layer) const {
  uint32_t mask = 0;
  for (int other = 0; other < 32; ++other)
    if (LayersCollide(layer, other)) mask |= 1u << other;
  return mask;
}

}  // namespace fray
