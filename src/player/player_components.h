#pragma once

namespace fray {

/// Registers the character controller, look sync and cameras; calling it again is harmless.
void RegisterPlayerComponents();

}  // namespace fray
