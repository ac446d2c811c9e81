#pragma once

namespace fray {

/// Registers props, crates and bonuses; calling it again is harmless.
void RegisterWorldComponents();

}  // namespace fray
