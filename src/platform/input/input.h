#pragma once
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/world_system.h"
#include "platform/input/input_devices.h"
#include "platform/input/input_mapping.h"
#include "platform/input/pointer_routing.h"

namespace fray {

class World;

/// Input of one world, in three parts: the mapping of named axes and buttons (content/input.json, touch
/// controls, scripts), the device state (keys, mouse, fingers, typing, capture) and the routing of pointer
/// events to the UI. Created with `world.System<Input>()`; frame step 3 samples the devices, dispatches the
/// pointer events, then computes axes and button edges. The window code feeds Devices(); the UI takes
/// Pointers(); game code reads names and keys through the shortcuts here.
class Input : public WorldSystem {
 public:
  /// Loads content/input.json of the world's content and the player's own key map over it (see LoadKeyMap).
  explicit Input(World& world);

  // --- The key map: content/input.json, and the player's entries over it ---

  /// Loads content/input.json, then the per-user file (`WorldSettings::keyMapPath`, input.json beside the
  /// preferences), whose entries replace the content's name by name. A missing or broken content file is
  /// logged and leaves no mapping; a broken user file is logged and the content's map used whole.
  void LoadKeyMap();
  /// content/input.json as loaded (empty when it did not load).
  const nlohmann::json& ContentKeyMap() const { return contentMap_; }
  /// The map in force: the content's with the player's entries over it.
  const nlohmann::json& KeyMap() const { return keyMap_; }
  /// The player's own entries (an empty object when there is no file or it does not parse).
  nlohmann::json ReadUserKeyMap() const;
  /// Replaces the player's file with `user` (an empty object removes it: the content's keys again) and loads
  /// the map again; false, and the failure logged, when the file cannot be written.
  bool WriteUserKeyMap(const nlohmann::json& user);

  /// Named axes and buttons and what feeds them.
  InputMapping& Mapping() { return mapping_; }
  const InputMapping& Mapping() const { return mapping_; }
  /// Keys, mouse, fingers, typed text, capture and screen size.
  InputDevices& Devices() { return devices_; }
  const InputDevices& Devices() const { return devices_; }
  /// This frame's pointer events and the UI's sink for them.
  PointerRouting& Pointers() { return pointers_; }
  const PointerRouting& Pointers() const { return pointers_; }

  // --- Shortcuts to what game code reads (see InputMapping and InputDevices) ---

  /// Value of a named axis; an unknown name logs one line and reads 0.
  float GetAxis(std::string_view name) { return mapping_.GetAxis(name); }
  /// As GetAxis, without the keyboard smoothing.
  float GetAxisRaw(std::string_view name) { return mapping_.GetAxisRaw(name); }
  /// True while a named button is held; an unknown name logs one line and reads false.
  bool GetButton(std::string_view name) { return mapping_.GetButton(name); }
  /// True on the frame the named button went down.
  bool GetButtonDown(std::string_view name) { return mapping_.GetButtonDown(name); }
  /// True on the frame the named button was released.
  bool GetButtonUp(std::string_view name) { return mapping_.GetButtonUp(name); }
  /// True if an axis of that name is defined.
  bool HasAxis(std::string_view name) const { return mapping_.HasAxis(name); }
  /// True if a button of that name is defined.
  bool HasButton(std::string_view name) const { return mapping_.HasButton(name); }
  /// True while the device key is held.
  bool GetKey(KeyCode key) const { return devices_.GetKey(key); }
  /// True on the frame the device key went down.
  bool GetKeyDown(KeyCode key) const { return devices_.GetKeyDown(key); }
  /// True on the frame the device key was released.
  bool GetKeyUp(KeyCode key) const { return devices_.GetKeyUp(key); }

  /// Registers a touch axis under `name` (see InputMapping::RegisterVirtualAxis).
  std::shared_ptr<VirtualAxis> RegisterVirtualAxis(const std::string& name) {
    return mapping_.RegisterVirtualAxis(name);
  }
  /// Removes the touch axis of that name.
  void UnregisterVirtualAxis(const std::string& name) { mapping_.UnregisterVirtualAxis(name); }
  /// Registers a touch button under `name` (see InputMapping::RegisterVirtualButton).
  std::shared_ptr<VirtualButton> RegisterVirtualButton(const std::string& name) {
    return mapping_.RegisterVirtualButton(name);
  }
  /// Removes the touch button of that name.
  void UnregisterVirtualButton(const std::string& name) { mapping_.UnregisterVirtualButton(name); }
  /// Where touch controls are drawn (`--touch on/off/auto`).
  void SetTouchMode(TouchMode mode) { devices_.SetTouchMode(mode); }
  /// True when touch controls are drawn.
  bool TouchControlsOn() const { return devices_.TouchControlsOn(); }
  /// The game wants the mouse captured (playing) or free (menus, dead, scoreboard).
  void SetMouseCaptureWanted(bool wanted) { devices_.SetMouseCaptureWanted(wanted); }
  /// True when the window should hide and capture the mouse now.
  bool MouseCaptured() const { return devices_.MouseCaptured(); }

  /// Holds a named axis at `value` (tests, bots; see InputMapping::SetAxis).
  void SetAxis(const std::string& name, float value) { mapping_.SetAxis(name, value); }
  /// Holds a named button down or up until changed.
  void SetButton(const std::string& name, bool held) { mapping_.SetButton(name, held); }
  /// Presses a named button for exactly one frame.
  void TapButton(const std::string& name) { mapping_.TapButton(name); }

  void SampleInput() override;
  void SceneUnloading() override;

 private:
  World& world_;
  InputMapping mapping_;
  nlohmann::json contentMap_;
  nlohmann::json keyMap_;
  InputDevices devices_;
  PointerRouting pointers_;
};

}  // namespace fray
