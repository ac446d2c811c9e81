#pragma once

namespace fray {

/// Registers the match manager and the player's vitals; calling it again is harmless.
void RegisterMatchComponents();

}  // namespace fray
