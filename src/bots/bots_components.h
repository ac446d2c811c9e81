#pragma once

namespace fray {

/// Registers the bots' brain, waypoints and hit counter; calling it again is harmless.
void RegisterBotsComponents();

}  // namespace fray
