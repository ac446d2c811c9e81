#pragma once
#include <string>

namespace fray {

class Button;
class World;

namespace bots {

/// Clicks a shown, clickable button, as a person would; false when it cannot be clicked.
bool Press(World& world, Button* button);
/// Taps the desktop key of a shown, clickable button (its ButtonShortcut), as a person at a keyboard would.
bool PressKey(World& world, Button* button, const std::string& key);
/// The HUD's button of that name, or nullptr.
Button* HudButton(const std::string& name);

}  // namespace bots
}  // namespace fray
