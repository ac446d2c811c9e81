#pragma once

namespace fray {

/// Registers weapons, projectiles, camos and the scope and the methods their UI binds in content; calling it
/// again is harmless.
void RegisterWeaponsComponents();

}  // namespace fray
