#pragma once

namespace fray {

/// Registers the HUD, chat, scoreboard and touch controls and the methods their UI binds in content; calling
/// it again is harmless.
void RegisterHudComponents();

}  // namespace fray
