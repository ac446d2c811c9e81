#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/reflection.h"
#include "platform/core/world_system.h"

namespace fray {

class World;

/// Two floats: a point or a movement on the screen. Screen points are pixels from the bottom-left corner,
/// x right, y up (so dragging up gives a positive y movement).
struct Point2 {
  float x = 0, y = 0;
  constexpr Point2() = default;
  constexpr Point2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Point2 operator+(Point2 o) const { return {x + o.x, y + o.y}; }
  constexpr Point2 operator-(Point2 o) const { return {x - o.x, y - o.y}; }
  constexpr Point2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Point2 operator/(float s) const { return {x / s, y / s}; }
  Point2& operator+=(Point2 o) { return *this = *this + o; }
  Point2& operator-=(Point2 o) { return *this = *this - o; }
  constexpr bool operator==(const Point2&) const = default;
  /// Length of the vector.
  float Magnitude() const;
};

/// A point is written as [x, y].
template <>
struct FieldTraits<Point2> {
  static void Load(const nlohmann::json& j, Point2& v, LoadContext& ctx);
  static void Hash(const Point2& v, StateHasher& h) {
    h.Float(v.x);
    h.Float(v.y);
  }
};

/// Keys and mouse buttons by their meaning, independent of the windowing library. The window code maps its
/// key codes to these; content/input.json names them by the strings of KeyName().
// clang-format off
enum class KeyCode : int {
  None,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
  KeypadEnter, KeypadPlus, KeypadMinus,
  Escape, Return, Space, Tab, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
  UpArrow, DownArrow, LeftArrow, RightArrow,
  LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Minus, Equals, LeftBracket, RightBracket, Semicolon, Quote, Comma, Period, Slash, Backslash, BackQuote,
  /// The phone's back key; it also reports as Escape.
  Back,
  /// Mouse buttons: 0 left (primary), 1 right, 2 middle, 3 and 4 the side buttons.
  Mouse0, Mouse1, Mouse2, Mouse3, Mouse4,
  Count
};
// clang-format on

/// The name of a key as content files write it ("W", "Space", "LeftShift", "Mouse0").
std::string_view KeyName(KeyCode key);
/// The key with that name, or nullopt.
std::optional<KeyCode> KeyFromName(std::string_view name);

/// Where the touch controls are drawn: always, never, or once a finger has touched the screen.
enum class TouchMode { Auto, On, Off };

/// What happened to a pointer (the mouse's primary button or one finger) during a frame.
enum class PointerPhase { Down, Move, Up };

/// One pointer event of a frame, in screen points (see Point2).
struct PointerEvent {
  /// -1 for the mouse, else the finger's index (0 for the first finger on the screen, 1 for the second...).
  int pointerId = -1;
  /// Down and Up are the primary button or the finger; the mouse also sends Move while no button is held
  /// (hovering). A frame carries at most one Move per pointer between its other events.
  PointerPhase phase = PointerPhase::Down;
  Point2 position;
  /// Movement since this pointer's previous event.
  Point2 delta;
  bool touch = false;
};

/// A named axis that a touch control feeds. The handle stays valid after the axis is unregistered or
/// replaced; writes to it are then ignored.
class VirtualAxis {
 public:
  /// A handle for `name`; Input::RegisterVirtualAxis makes the registered ones.
  explicit VirtualAxis(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  /// Sets the axis value; the latest value that changed or is not zero wins over the other sources.
  void Update(float value);
  /// The latest value written through this handle.
  float Value() const { return value_; }
  /// True while the input system still reads this handle.
  bool Registered() const { return registered_; }

 private:
  friend class Input;
  std::string name_;
  float value_ = 0;
  uint64_t stamp_ = 0;
  bool registered_ = false;
  class Input* owner_ = nullptr;
};

/// A named button that a touch control presses. A press and release inside one frame still reads as
/// one frame held.
class VirtualButton {
 public:
  /// A handle for `name`; Input::RegisterVirtualButton makes the registered ones.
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
  friend class Input;
  std::string name_;
  bool held_ = false;
  bool latched_ = false;  // pressed since the last sample
  bool registered_ = false;
};

/// Virtual input of one world: named axes and buttons from content/input.json, touch controls, device keys,
/// pointers and text typing. Created with `world.System<Input>()`; frame step 3 samples it. The window code
/// feeds device events between frames; tests feed the same events or script axes and buttons directly.
class Input : public WorldSystem {
 public:
  /// Loads content/input.json of the world's content; a missing or broken file is logged and leaves no
  /// mapping.
  explicit Input(World& world);
  ~Input() override;

  // --- Virtual axes and buttons (what game code reads) ---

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
  /// True if content/input.json or a touch control defines an axis of that name.
  bool HasAxis(std::string_view name) const;
  /// True if content/input.json, a touch control or a script defines a button of that name.
  bool HasButton(std::string_view name) const;

  // --- Device keys ---
  // Keys that went down while a text field was being edited read as up until they are released.

  /// True while the key or mouse button is held.
  bool GetKey(KeyCode key) const;
  /// True on the frame the key went down (the phone's back key reports as Escape).
  bool GetKeyDown(KeyCode key) const;
  /// True on the frame the key was released.
  bool GetKeyUp(KeyCode key) const;
  /// Mouse button 0 (primary), 1 or 2 held.
  bool GetMouseButton(int button) const;
  /// True on the frame mouse button 0, 1 or 2 went down.
  bool GetMouseButtonDown(int button) const;
  /// True on the frame mouse button 0, 1 or 2 was released.
  bool GetMouseButtonUp(int button) const;
  /// The mouse pointer in screen points.
  Point2 MousePosition() const { return mousePosition_; }
  /// Wheel steps scrolled this frame (positive: away from the user).
  float MouseScrollDelta() const { return wheelFrame_; }
  /// True while the primary mouse button or any finger is down (turning a showcase works with both).
  bool PrimaryPointerHeld() const;
  /// This frame's movement of the mouse, or of the first finger while one is down, in screen pixels.
  Point2 PrimaryPointerDelta() const;

  // --- Touch ---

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
  /// Fingers currently on the screen.
  int TouchCount() const { return static_cast<int>(fingers_.size()); }
  /// Where touch controls are drawn (`--touch on/off/auto`).
  void SetTouchMode(TouchMode mode) { touchMode_ = mode; }
  /// The mode set with SetTouchMode (Auto unless set).
  TouchMode GetTouchMode() const { return touchMode_; }
  /// True when touch controls are drawn: mode On, or mode Auto once a finger touched the screen.
  bool TouchControlsOn() const;
  /// True once a finger event has arrived.
  bool TouchScreenUsed() const { return touchUsed_; }

  // --- Mouse capture (the window code applies it) ---

  /// The game wants the mouse captured (playing) or free (menus, dead, scoreboard).
  void SetMouseCaptureWanted(bool wanted);
  /// What the game asked for last.
  bool MouseCaptureWanted() const { return captureWanted_; }
  /// True when the window should hide and capture the mouse now: wanted, not released with escape since,
  /// and not playing by touch. A primary click while free captures again.
  bool MouseCaptured() const;

  // --- Text typing ---

  /// A text field wants typed text (the window starts text input, phones show the on-screen keyboard).
  void SetTextInputWanted(bool wanted) { textInputWanted_ = wanted; }
  /// True while a text field is being edited.
  bool TextInputWanted() const { return textInputWanted_; }
  /// UTF-8 text typed this frame.
  const std::string& TypedText() const { return typedFrame_; }
  /// Key presses of this frame including auto-repeats, in order (for text editing).
  const std::vector<KeyCode>& KeyPresses() const { return keyPressesFrame_; }

  // --- Pointers (read by the UI) ---

  /// The pointer events of this frame in arrival order: the mouse's primary button (while the mouse is not
  /// captured) and every finger.
  const std::vector<PointerEvent>& PointerEvents() const { return pointerFrame_; }
  /// Called during sampling with this frame's pointer events, after devices and before button edges, so that
  /// touch buttons pressed by them count in the same frame; it returns true if a mouse press hit a widget
  /// (such a press does not capture the mouse again). The UI installs it.
  using PointerSink = std::function<bool(const std::vector<PointerEvent>&)>;
  /// Installs (or with nullptr removes) the pointer sink.
  void SetPointerSink(PointerSink sink) { pointerSink_ = std::move(sink); }

  // --- Screen ---

  /// Screen size in the units the pointer positions use (drawable pixels).
  void SetScreenSize(int width, int height);
  /// Screen width in pixels (1280 until the window reports its size).
  int ScreenWidth() const { return screenWidth_; }
  /// Screen height in pixels (720 until the window reports its size).
  int ScreenHeight() const { return screenHeight_; }

  // --- Device events: the window code calls these between frames; they apply at the next sample ---
  // Positions are window pixels from the top-left corner, y down, as the windowing library reports them.

  /// A key went down; `repeat` marks the keyboard's auto-repeat (counts for text editing only).
  void OnKeyDown(KeyCode key, bool repeat = false);
  /// A key went up.
  void OnKeyUp(KeyCode key);
  /// The mouse moved to (x, y) by (dx, dy) pixels (relative motion also arrives while captured).
  void OnMouseMotion(float x, float y, float dx, float dy);
  /// Mouse button 0..4 changed at (x, y). The window code drops the mouse events it synthesises from touches.
  void OnMouseButton(int button, bool down, float x, float y);
  /// The wheel turned by `steps` (positive away from the user).
  void OnMouseWheel(float steps);
  /// A finger touched, moved or left the screen; `fingerId` is the device's identifier of the finger.
  void OnFingerDown(int64_t fingerId, float x, float y);
  /// A finger moved to (x, y).
  void OnFingerMove(int64_t fingerId, float x, float y);
  /// A finger left the screen at (x, y).
  void OnFingerUp(int64_t fingerId, float x, float y);
  /// UTF-8 text typed.
  void OnTextInput(std::string_view utf8);
  /// The window lost focus: every key and button is released.
  void OnFocusLost();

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

  // --- Mapping ---

  /// Loads content/input.json (done on creation); throws ContentError naming the file and entry.
  void LoadMapping(const nlohmann::json& mapping, const std::string& fileName);
  /// Names of the axes and buttons the mapping defines.
  std::vector<std::string> MappedAxisNames() const;
  std::vector<std::string> MappedButtonNames() const;

  void SampleInput() override;
  void SceneUnloading() override;

 private:
  enum class AxisSource { Keys, MouseX, MouseY, Wheel };
  struct AxisMapping {
    AxisSource source = AxisSource::Keys;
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
  struct DeviceEvent {
    enum class Kind {
      KeyDown,
      KeyUp,
      Motion,
      MouseButton,
      Wheel,
      FingerDown,
      FingerMove,
      FingerUp,
      Text,
      FocusLost
    };
    Kind kind = Kind::KeyDown;
    KeyCode key = KeyCode::None;
    bool flag = false;  // repeat for keys, down for mouse buttons
    int button = 0;
    int64_t finger = 0;
    float x = 0, y = 0, dx = 0, dy = 0;
    std::string text;
  };
  struct Finger {
    int index = 0;
    Point2 position;
  };

  void ApplyDeviceEvent(const DeviceEvent& e);
  void SampleAxes(float dt);
  void SampleButtons();
  AxisState* FindAxis(std::string_view name);
  ButtonState* FindButton(std::string_view name);
  void WarnUnknown(std::string_view kind, std::string_view name);
  /// The winning value of an axis among device, script and touch sources, smoothed or raw.
  float ReadAxis(std::string_view name, bool raw);
  Point2 ToScreen(float x, float y) const;
  uint64_t NextStamp() { return ++stamp_; }
  friend class VirtualAxis;

  World& world_;
  uint64_t stamp_ = 0;

  std::map<std::string, AxisState, std::less<>> axes_;
  std::map<std::string, ButtonState, std::less<>> buttons_;
  std::map<std::string, std::shared_ptr<VirtualAxis>, std::less<>> virtualAxes_;
  std::map<std::string, std::shared_ptr<VirtualButton>, std::less<>> virtualButtons_;
  std::set<std::string, std::less<>> warned_;

  std::vector<DeviceEvent> queue_;
  static constexpr int KEY_COUNT = static_cast<int>(KeyCode::Count);
  bool keys_[KEY_COUNT] = {};         // held on the device now
  bool keysLatched_[KEY_COUNT] = {};  // went down since the last sample
  bool keysFrame_[KEY_COUNT] = {};    // held during this frame
  bool keysPrev_[KEY_COUNT] = {};     // held during the previous frame
  bool keysToText_[KEY_COUNT] = {};   // went down while a text field was edited: no game action until up
  std::vector<KeyCode> keyPressesFrame_;
  std::string typedFrame_;
  Point2 mousePosition_;
  Point2 mouseDeltaFrame_;
  Point2 fingerDeltaFrame_;  // finger 0
  float wheelFrame_ = 0;
  std::map<int64_t, Finger> fingers_;
  std::vector<PointerEvent> pointerFrame_;
  PointerSink pointerSink_;

  TouchMode touchMode_ = TouchMode::Auto;
  bool touchUsed_ = false;
  bool captureWanted_ = false;
  bool escapeReleased_ = false;
  bool textInputWanted_ = false;
  int screenWidth_ = 1280;
  int screenHeight_ = 720;
};

}  // namespace fray
