#pragma once

namespace fray {

/// Registers every engine folder's component types (physics, net, UI, rendering, sound, animation). Every
/// executable that builds a world calls it once at start; calling it again is harmless.
void RegisterPlatformComponents();

}  // namespace fray
