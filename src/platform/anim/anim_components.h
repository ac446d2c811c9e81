#pragma once

namespace fray {

/// Registers the engine's the animator with the component registry; calling it again is harmless.
void RegisterAnimComponents();

}  // namespace fray
