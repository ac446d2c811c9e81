#pragma once

namespace fray {

/// Registers the small behaviours and the methods their UI binds in content; calling it again is harmless.
void RegisterUtilComponents();

}  // namespace fray
