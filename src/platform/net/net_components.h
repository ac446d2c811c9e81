#pragma once

namespace fray {

/// Registers the engine's network views and the transform and animator streams with the component registry;
/// calling it again is harmless.
void RegisterNetComponents();

}  // namespace fray
