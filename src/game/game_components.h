#pragma once

namespace fray {

/// Registers every game folder's component types and the methods their UI binds in content. Every executable
/// that builds a game world calls it once at start, after RegisterPlatformComponents(); calling it again is
/// harmless.
void RegisterGameComponents();

}  // namespace fray
