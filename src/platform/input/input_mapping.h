#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input/input_devices.h"

namespace fray {

class Log;
class InputMapping;

/// A named axis that a touch control feeds. The handle stays valid after the axis is unregistered or
/// replaced; writes to it are then ignored.
class VirtualAxis {
 public:
  /// A handle for `name`; InputMapping::RegisterVirtualAxis makes the registered ones.
  explicit VirtualAxis(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  /// Sets the axis value; the latest value that changed or is not zero wins over the other sources.
  void Update(float value);
  /// The latest value written through this handle.
  float Value() const { return value_; }
  /// True while the input system still reads this handle.
  bool Registered() const { return registered_; }

 private:
  friend class InputMapping;
  std::string name_;
  float value_ = 0;
  uint64_t stamp_ = 0;
  bool registered_ = false;
  InputMapping* owner_ = nullptr;
};

/// A named button that a touch control presses. A press and release inside one frame still reads as
/// one frame held.
class VirtualButton {
 public:
  /// A handle for `name`; InputMapping::RegisterVirtualButton makes the registered ones.
  explicit VirtualButton(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  /// The finger went down on the control.
  void Pressed();
  /// The finger left the control.
  void Released();
  /// True between Pressed and Released.
  bool Held() const { return held_; }
  bool Registered() const { return registered_; }

 private:
  friend class InputMapping;
  std::string name_;
  bool held_ = false;
  bool latched_ = false;  // pressed since the last sample
  bool registered_ = false;
};

/// The named axes and buttons the game reads, and what feeds them: keys, the mouse and game controllers as
/// content/input.json maps them, touch controls, and scripted values (tests, bots). Of the sources of an axis the latest writer
/// of the frame wins.
class InputMapping {
 public:
  /// A mapping with no names yet; unknown names are reported once each to `log`.
  explicit InputMapping(Log& log) : log_(log) {}
  ~InputMapping();
  InputMapping(const InputMapping&) = delete;
  InputMapping& operator=(const InputMapping&) = delete;

  // --- Reading ---

  /// Value of a named axis (keys and mouse from content/input.json, touch axes, scripted values); an unknown
  /// name logs one line and reads 0.
  float GetAxis(std::string_view name);
  /// As GetAxis, without the keyboard smoothing (keys give exactly -1, 0 or 1).
  float GetAxisRaw(std::string_view name);
  /// True while a named button is held; an unknown name logs one line and reads false.
  bool GetButton(std::string_view name);
  /// True on the frame the named button went down.
  bool GetButtonDown(std::string_view name);
  /// True on the frame the named button was released.
  bool GetButtonUp(std::string_view name);
  /// True if content/input.json, a touch control or a script defines an axis of that name.
  bool HasAxis(std::string_view name) const;
  /// True if content/input.json, a touch control or a script defines a button of that name.
  bool HasButton(std::string_view name) const;

  // --- Touch controls ---

  /// Registers a touch axis under `name`, replacing (and detaching) any touch axis already there.
  std::shared_ptr<VirtualAxis> RegisterVirtualAxis(const std::string& name);
  /// Removes the touch axis of that name; its handle stops feeding the axis.
  void UnregisterVirtualAxis(const std::string& name);
  /// True if a touch axis is registered under `name`.
  bool VirtualAxisExists(const std::string& name) const;
  /// The registered touch axis of that name, or nullptr.
  std::shared_ptr<VirtualAxis> FindVirtualAxis(const std::string& name) const;
  /// Registers a touch button under `name`, replacing any touch button already there.
  std::shared_ptr<VirtualButton> RegisterVirtualButton(const std::string& name);
  /// Removes the touch button of that name.
  void UnregisterVirtualButton(const std::string& name);
  /// True if a touch button is registered under `name`.
  bool VirtualButtonExists(const std::string& name) const;

  // --- Scripting (tests, bots) ---

  /// Holds a named axis at `value` until changed or cleared; it takes part in "latest writer wins" like a
  /// device.
  void SetAxis(const std::string& name, float value);
  /// Holds a named button down or up until changed; edges follow at the next samples.
  void SetButton(const std::string& name, bool held);
  /// Presses a named button for exactly one frame (down now, released at the next sample).
  void TapButton(const std::string& name);
  /// Drops every scripted value.
  void ClearScripted();

  // --- Content ---

  /// Replaces the key and mouse mapping with content/input.json's (scripted values stay); throws
  /// ContentError naming `fileName` and the entry, and then keeps the mapping it had.
  void LoadMapping(const nlohmann::json& mapping, const std::string& fileName);
  /// Names of the axes and buttons the mapping defines.
  std::vector<std::string> MappedAxisNames() const;
  std::vector<std::string> MappedButtonNames() const;

  /// The world's input step: axis values and button edges from this frame's `devices` (`dt` seconds long).
  void Sample(const InputDevices& devices, float dt);

 private:
  enum class AxisSource { Keys, MouseX, MouseY, Wheel, Pad };
  struct AxisMapping {
    AxisSource source = AxisSource::Keys;
    PadAxis padAxis = PadAxis::LeftX;
    float deadZone = 0.2f;  // pad: the part of the stick's travel that reads 0
    bool perSecond = false;  // pad: sensitivity is units per second (a stick that turns the view as the mouse)
    std::vector<KeyCode> positive, negative;
    float sensitivity = 3;  // keys: units per second toward the target; mouse: factor on pixels / steps
    float gravity = 3;      // keys: units per second back to 0
    bool snap = true;       // keys: jump to 0 when the opposite direction is pressed
    bool invert = false;
  };
  struct AxisState {
    std::vector<AxisMapping> mappings;
    float smoothed = 0;  // keyboard value with sensitivity and gravity
    float deviceValue = 0, deviceRaw = 0;
    uint64_t deviceStamp = 0, deviceRawStamp = 0;
    bool hasScript = false;
    float scriptValue = 0;
    uint64_t scriptStamp = 0;
  };
  struct ButtonState {
    std::vector<KeyCode> keys;
    bool scriptHeld = false;
    bool scriptTap = false;
    bool held = false, prevHeld = false;
  };

  void SampleAxes(const InputDevices& devices, float dt);
  void SampleButtons(const InputDevices& devices);
  AxisState* FindAxis(std::string_view name);
  ButtonState* FindButton(std::string_view name);
  void WarnUnknown(std::string_view kind, std::string_view name);
  /// The winning value of an axis among device, script and touch sources, smoothed or raw.
  float ReadAxis(std::string_view name, bool raw);
  uint64_t NextStamp() { return ++stamp_; }
  friend class VirtualAxis;

  Log& log_;
  uint64_t stamp_ = 0;
  std::map<std::string, AxisState, std::less<>> axes_;
  std::map<std::string, ButtonState, std::less<>> buttons_;
  std::map<std::string, std::shared_ptr<VirtualAxis>, std::less<>> virtualAxes_;
  std::map<std::string, std::shared_ptr<VirtualButton>, std::less<>> virtualButtons_;
  std::set<std::string, std::less<>> warned_;
};

}  // namespace fray
