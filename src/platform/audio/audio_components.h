#pragma once

namespace fray {

/// Registers the engine's sound sources with the component registry; calling it again is harmless.
void RegisterAudioComponents();

}  // namespace fray
