#pragma once

namespace fray {

/// Registers the engine's UI widgets and layout groups with the component registry; calling it again is
/// harmless.
void RegisterUiComponents();

}  // namespace fray
