#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input/pointer_routing.h"

namespace fray {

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
  /// Game controller buttons (of any controller plugged in), by their place on the pad: A is the bottom face
  /// button, B the right one, X the left one, Y the top one.
  PadA, PadB, PadX, PadY, PadBack, PadGuide, PadStart, PadLeftStick, PadRightStick, PadLeftShoulder,
  PadRightShoulder, PadDpadUp, PadDpadDown, PadDpadLeft, PadDpadRight,
  /// The triggers and the sticks' directions read as buttons: down once pushed past half way.
  PadLeftTrigger, PadRightTrigger,
  PadLeftStickUp, PadLeftStickDown, PadLeftStickLeft, PadLeftStickRight,
  PadRightStickUp, PadRightStickDown, PadRightStickLeft, PadRightStickRight,
  Count
};
// clang-format on

/// The name of a key as content files write it ("W", "Space", "LeftShift", "Mouse0").
std::string_view KeyName(KeyCode key);
/// The key with that name, or nullopt.
std::optional<KeyCode> KeyFromName(std::string_view name);

/// True for the game controller's keys (PadA to PadRightStickRight).
bool IsPadKey(KeyCode key);

/// A game controller's sticks and triggers. Sticks read -1..1 with x right and y up (pushed away from the
/// player), triggers 0..1.
enum class PadAxis : int { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger, Count };
/// The name content/input.json gives a pad axis ("LeftX", "RightTrigger").
std::string_view PadAxisName(PadAxis axis);
/// The pad axis with that name, or nullopt.
std::optional<PadAxis> PadAxisFromName(std::string_view name);

/// Where the touch controls are drawn: always, never, or once a finger has touched the screen.
enum class TouchMode { Auto, On, Off };

/// Distances in from the screen's edges, in pixels.
struct ScreenInsets {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
};

/// One step of typing into a text field, in the order the keyboard sent them: typed text, or an editing key
/// (with whether a Control key was held, for Ctrl+A).
struct TextEdit {
  KeyCode key = KeyCode::None;
  std::string text;
  bool control = false;
};

/// The devices of one world as the game sees them in a frame: keys, mouse, fingers, typed text, and whether
/// the mouse is captured. The window code feeds device events between frames; they apply when the frame
/// samples them, so a frame reads one consistent state.
class InputDevices {
 public:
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
  /// A finger touched the screen at (x, y); `fingerId` is the device's identifier of the finger.
  void OnFingerDown(int64_t fingerId, float x, float y);
  /// A finger moved to (x, y).
  void OnFingerMove(int64_t fingerId, float x, float y);
  /// A finger left the screen at (x, y).
  void OnFingerUp(int64_t fingerId, float x, float y);
  /// UTF-8 text typed.
  void OnTextInput(std::string_view utf8);
  /// The window lost focus: every key and button is released.
  void OnFocusLost();
  /// A game controller was plugged in; `id` names it until it is removed, `name` is what it calls itself.
  void OnPadAdded(int id, std::string_view name);
  /// That controller went away: what it held is released.
  void OnPadRemoved(int id);
  /// A controller was plugged in but cannot be used; `why` says so for the log.
  void OnPadFailed(std::string_view why) { padNotes_.push_back({true, std::string(why)}); }
  /// A button of a controller (PadA to PadDpadRight) went down or up.
  void OnPadButton(int id, KeyCode button, bool down);
  /// A stick or trigger of a controller moved to `value` (see PadAxis for the ranges).
  void OnPadAxis(int id, PadAxis axis, float value);

  // --- Keys and mouse in this frame ---
  // Keys that went down while a text field was being edited, and presses the UI took (a click on a widget,
  // the click that captures the mouse again, Escape closing a list), read as up until they are released.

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
  /// This frame's mouse movement in pixels, y up (also while captured).
  Point2 MouseDelta() const { return mouseDeltaFrame_; }
  /// The part of this frame's mouse movement that turns the view: all of it outside mouse look; in mouse
  /// look only what moved while captured, after the first frame of a capture (the pointer's travel while it
  /// was free never turns the view).
  Point2 LookDelta() const { return lookDeltaFrame_; }
  /// Wheel steps scrolled this frame (positive: away from the user).
  float MouseScrollDelta() const { return wheelFrame_; }
  /// True while the primary mouse button or any finger is down (turning a showcase works with both).
  bool PrimaryPointerHeld() const;
  /// This frame's movement of the mouse, or of the first finger while one is down, in screen pixels.
  Point2 PrimaryPointerDelta() const;

  // --- Game controllers ---

  /// The stick or trigger over every controller plugged in (the one pushed furthest), as the controller
  /// reports it; dead zones are the mapping's.
  float PadAxisValue(PadAxis axis) const;
  /// Controllers plugged in now.
  int PadCount() const { return static_cast<int>(pads_.size()); }
  /// Whether the pad moves through the UI's widgets (menus) or plays (a match with no panel up: driving,
  /// flying and walking all take the same buttons); on until the game says otherwise.
  void SetPadNavigation(bool on) { padNavigation_ = on; }
  bool PadNavigation() const { return padNavigation_; }
  /// Lines about controllers plugged in or removed since the last call, for the world's log (`error` for a
  /// controller that cannot be used).
  struct PadNote {
    bool error = false;
    std::string text;
  };
  std::vector<PadNote> TakePadNotes();

  // --- Touch ---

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

  /// The game wants the mouse captured (playing) or free (menus, dead, scoreboard). A mouse freed with
  /// Escape while wanted stays free until a click into the view or a movement key.
  void SetMouseCaptureWanted(bool wanted);
  /// What the game asked for last.
  bool MouseCaptureWanted() const { return captureWanted_; }
  /// True when the window should hide and capture the mouse now: wanted, not released with escape since,
  /// and not playing by touch. A primary click into the game view, or a movement key, captures again.
  bool MouseCaptured() const;
  /// Mouse look (a match): the mouse's movement turns the view only while captured, and on the touch HUD
  /// the mouse stands in for a finger, so its buttons never reach the game. Off: the movement also feeds
  /// the mouse axes with the pointer free (menus turn a showcase by dragging).
  void SetMouseLook(bool on);
  bool MouseLook() const { return mouseLook_; }

  // --- Text typing ---

  /// A text field wants typed text (the window starts text input, phones show the on-screen keyboard).
  void SetTextInputWanted(bool wanted) { textInputWanted_ = wanted; }
  /// True while a text field is being edited.
  bool TextInputWanted() const { return textInputWanted_; }
  /// UTF-8 text typed this frame.
  const std::string& TypedText() const { return typedFrame_; }
  /// Key presses of this frame including auto-repeats, in order (for text editing).
  const std::vector<KeyCode>& KeyPresses() const { return keyPressesFrame_; }
  /// Typed text and key presses of this frame interleaved as they arrived (a fast "Backspace, l" edits in
  /// that order).
  const std::vector<TextEdit>& TextEdits() const { return textEditsFrame_; }

  // --- Screen ---

  /// Screen size in the units the pointer positions use (drawable pixels).
  void SetScreenSize(int width, int height);
  /// Screen width in pixels (1280 until the window reports its size).
  int ScreenWidth() const { return screenWidth_; }
  /// Screen height in pixels (720 until the window reports its size).
  int ScreenHeight() const { return screenHeight_; }
  /// The parts of the screen a display cut-out or rounded corner hides, in pixels from each edge (where the
  /// platform says so, or as the player set them); the HUD keeps its controls out of them.
  void SetSafeAreaInsets(const ScreenInsets& insets);
  const ScreenInsets& SafeAreaInsets() const { return safeArea_; }

  // --- Sampling (the world's input step) ---

  /// Applies the events that arrived since the last sample; the mouse's primary button (while not captured)
  /// and the fingers go to `pointers` as this frame's pointer events.
  void Sample(PointerRouting& pointers);
  /// After the pointer events were dispatched: presses the widgets took stay away from the game until
  /// released; a primary click into the game view (or a movement key) takes the mouse back after escape
  /// released it, and that click is no shot.
  void AfterPointerDispatch(const PointerDispatch& ui);

 private:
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
      FocusLost,
      PadAdded,
      PadRemoved,
      PadButton,
      PadAxis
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
  static constexpr int PAD_BUTTONS = static_cast<int>(KeyCode::PadDpadRight) - static_cast<int>(KeyCode::PadA) + 1;
  static constexpr int PAD_AXES = static_cast<int>(PadAxis::Count);
  struct Pad {
    std::string name;
    bool buttons[PAD_BUTTONS] = {};
    float axes[PAD_AXES] = {};
  };

  void Apply(const DeviceEvent& e, PointerRouting& pointers);
  /// Held this frame and not the one before, whoever may read it.
  bool WentDownThisFrame(KeyCode key) const;
  void QueueFinger(DeviceEvent::Kind kind, int64_t fingerId, float x, float y);
  /// A key of a device went down or up (keyboard, mouse, pad): what every source of key presses shares.
  void PressKey(int index);
  /// The pad keys from every controller's buttons, and the trigger and stick keys from their axes.
  void UpdatePadKeys();
  Point2 ToScreen(float x, float y) const;

  std::vector<DeviceEvent> queue_;
  static constexpr int KEY_COUNT = static_cast<int>(KeyCode::Count);
  bool keys_[KEY_COUNT] = {};         // held on the device now
  bool keysLatched_[KEY_COUNT] = {};  // went down since the last sample
  bool keysFrame_[KEY_COUNT] = {};    // held during this frame
  bool keysPrev_[KEY_COUNT] = {};     // held during the previous frame
  bool keysToText_[KEY_COUNT] = {};   // went down while a text field was edited: no game action until up
  bool keysToUi_[KEY_COUNT] = {};     // the UI took this press: no game action until up
  bool pressedFree_[5] = {};          // mouse button went down while the mouse was not captured
  std::vector<KeyCode> keyPressesFrame_;
  std::vector<TextEdit> textEditsFrame_;
  std::string typedFrame_;
  Point2 mousePosition_;
  Point2 mouseDeltaFrame_;
  Point2 lookDeltaFrame_;
  Point2 fingerDeltaFrame_;  // finger 0
  float wheelFrame_ = 0;
  std::map<int64_t, Finger> fingers_;
  std::map<int, Pad> pads_;
  float padAxes_[PAD_AXES] = {};
  std::vector<PadNote> padNotes_;
  bool padNavigation_ = true;

  TouchMode touchMode_ = TouchMode::Auto;
  bool touchUsed_ = false;
  bool captureWanted_ = false;
  bool escapeReleased_ = false;
  bool mouseLook_ = false;
  int capturedSamples_ = 0;  // consecutive samples that began with the mouse captured
  bool textInputWanted_ = false;
  int screenWidth_ = 1280;
  int screenHeight_ = 720;
  ScreenInsets safeArea_;
};

}  // namespace fray
