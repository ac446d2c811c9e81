#pragma once

namespace fray {

/// Registers the engine's renderers, cameras, particles and world text with the component registry; calling
/// it again is harmless.
void RegisterRenderComponents();

}  // namespace fray
