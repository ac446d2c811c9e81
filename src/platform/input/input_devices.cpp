#include "platform/input/input_devices.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace fray {

namespace {

// clang-format off
constexpr std::array<std::string_view, static_cast<size_t>(KeyCode::Count)> KEY_NAMES = {
    "None",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V",
    "W", "X", "Y", "Z",
    "Alpha0", "Alpha1", "Alpha2", "Alpha3", "Alpha4", "Alpha5", "Alpha6", "Alpha7", "Alpha8", "Alpha9",
    "Keypad0", "Keypad1", "Keypad2", "Keypad3", "Keypad4", "Keypad5", "Keypad6", "Keypad7", "Keypad8", "Keypad9",
    "KeypadEnter", "KeypadPlus", "KeypadMinus",
    "Escape", "Return", "Space", "Tab", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
    "UpArrow", "DownArrow", "LeftArrow", "RightArrow",
    "LeftShift", "RightShift", "LeftControl", "RightControl", "LeftAlt", "RightAlt",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "Minus", "Equals", "LeftBracket", "RightBracket", "Semicolon", "Quote", "Comma", "Period", "Slash", "Backslash",
    "BackQuote",
    "Back",
    "Mouse0", "Mouse1", "Mouse2", "Mouse3", "Mouse4",
    "PadA", "PadB", "PadX", "PadY", "PadBack", "PadGuide", "PadStart", "PadLeftStick", "PadRightStick",
    "PadLeftShoulder", "PadRightShoulder", "PadDpadUp", "PadDpadDown", "PadDpadLeft", "PadDpadRight",
    "PadLeftTrigger", "PadRightTrigger",
    "PadLeftStickUp", "PadLeftStickDown", "PadLeftStickLeft", "PadLeftStickRight",
    "PadRightStickUp", "PadRightStickDown", "PadRightStickLeft", "PadRightStickRight",
};
constexpr std::array<std::string_view, static_cast<size_t>(PadAxis::Count)> PAD_AXIS_NAMES = {
    "LeftX", "LeftY", "RightX", "RightY", "LeftTrigger", "RightTrigger",
};
// clang-format on
static_assert(KEY_NAMES.back() == "PadRightStickRight", "every key code has a name");

// A trigger or stick direction reads as a button from half way, and lets go below a third, so a thumb
// resting near the line does not flicker it.
constexpr float PAD_PRESS = 0.5f;
constexpr float PAD_RELEASE = 0.35f;

int Index(KeyCode k) {
  return static_cast<int>(k);
}

KeyCode MouseKey(int button) {
  // Relies on Mouse0 to Mouse4 being consecutive in KeyCode, so button 2 gives Mouse2. There is no
  // range check here; callers must pass 0 to 4.
  return static_cast<KeyCode>(Index(KeyCode::Mouse0) + button);
}

}  // namespace

bool IsPadKey(KeyCode key) {
  return Index(key) >= Index(KeyCode::PadA) && Index(key) <= Index(KeyCode::PadRightStickRight);
}

std::string_view PadAxisName(PadAxis axis) {
  int i = static_cast<int>(axis);
  if (i < 0 || i >= static_cast<int>(PadAxis::Count)) return "";
  return PAD_AXIS_NAMES[static_cast<size_t>(i)];
}

std::optional<PadAxis> PadAxisFromName(std::string_view name) {
  for (size_t i = 0; i < PAD_AXIS_NAMES.size(); ++i)
    if (PAD_AXIS_NAMES[i] == name) return static_cast<PadAxis>(i);
  return std::nullopt;
}

std::string_view KeyName(KeyCode key) {
  int i = Index(key);
  // A value outside the enum reads as "None" instead of indexing past the table.
  if (i < 0 || i >= Index(KeyCode::Count)) return "None";
  return KEY_NAMES[static_cast<size_t>(i)];
}

std::optional<KeyCode> KeyFromName(std::string_view name) {
  // The table position is the key code, so the names must stay in enum order. The match is exact:
  // "Space" is found, "space" is not.
  for (size_t i = 0; i < KEY_NAMES.size(); ++i)
    if (KEY_NAMES[i] == name) return static_cast<KeyCode>(i);
  return std::nullopt;
}

bool InputDevices::GetKey(KeyCode key) const {
  int i = Index(key);
  return i > 0 && i < KEY_COUNT && keysFrame_[i] && !keysToText_[i] && !keysToUi_[i];
}

bool InputDevices::GetKeyDown(KeyCode key) const {
  int i = Index(key);
  return i > 0 && i < KEY_COUNT && keysFrame_[i] && !keysPrev_[i] && !keysToText_[i] && !keysToUi_[i];
}

bool InputDevices::GetKeyUp(KeyCode key) const {
  int i = Index(key);
  return i > 0 && i < KEY_COUNT && !keysFrame_[i] && keysPrev_[i] && !keysToText_[i] && !keysToUi_[i];
}

bool InputDevices::PrimaryPointerHeld() const {
  return GetMouseButton(0) || !fingers_.empty();
}

Point2 InputDevices::PrimaryPointerDelta() const {
  // Only the finger with index 0 counts. When it has lifted, the mouse delta is returned even if
  // other fingers are still down.
  for (const auto& [id, f] : fingers_)
    if (f.index == 0) return fingerDeltaFrame_;
  return mouseDeltaFrame_;
}

bool InputDevices::GetMouseButton(int button) const {
  return button >= 0 && button <= 4 && GetKey(MouseKey(button));
}
bool InputDevices::GetMouseButtonDown(int button) const {
  return button >= 0 && button <= 4 && GetKeyDown(MouseKey(button));
}
bool InputDevices::GetMouseButtonUp(int button) const {
  return button >= 0 && button <= 4 && GetKeyUp(MouseKey(button));
}

bool InputDevices::TouchControlsOn() const {
  switch (touchMode_) {
    case TouchMode::On:
      return true;
    case TouchMode::Off:
      return false;
    case TouchMode::Auto:
      return touchUsed_;
  }
  // Reached only if touchMode_ holds a value outside the enumerators.
  return false;
}

void InputDevices::SetMouseCaptureWanted(bool wanted) {
  // A mouse freed with Escape stays free through panels opened and closed meanwhile (the spawn menu the
  // player freed it for): only a click into the view or a movement key takes it back.
  captureWanted_ = wanted;
}

void InputDevices::SetMouseLook(bool on) {
  if (on && !mouseLook_) escapeReleased_ = false;  // a new match starts captured
  // The match's HUD going (a lost connection loads the main menu) takes its wish for a captured mouse
  // with it: the menu's buttons need the pointer.
  if (!on) captureWanted_ = false;
  mouseLook_ = on;
}

bool InputDevices::MouseCaptured() const {
  return captureWanted_ && !escapeReleased_ && !TouchControlsOn();
}

void InputDevices::SetScreenSize(int width, int height) {
  // The minimum of 1 keeps both sizes positive when a window reports 0.
  screenWidth_ = std::max(1, width);
  screenHeight_ = std::max(1, height);
}

void InputDevices::SetSafeAreaInsets(const ScreenInsets& insets) {
  auto clean = [](float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; };
  safeArea_ = {clean(insets.left), clean(insets.top), clean(insets.right), clean(insets.bottom)};
}

Point2 InputDevices::ToScreen(float x, float y) const {
  // Flips y from top-down to bottom-up: at height 720, a window y of 700 becomes 20.
  return {x, static_cast<float>(screenHeight_) - y};
}

void InputDevices::OnKeyDown(KeyCode key, bool repeat) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::KeyDown;
  e.key = key;
  e.flag = repeat;
  queue_.push_back(std::move(e));
}

void InputDevices::OnKeyUp(KeyCode key) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::KeyUp;
  e.key = key;
  queue_.push_back(std::move(e));
}

void InputDevices::OnMouseMotion(float x, float y, float dx, float dy) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::Motion;
  e.x = x;
  e.y = y;
  e.dx = dx;
  e.dy = dy;
  queue_.push_back(std::move(e));
}

void InputDevices::OnMouseButton(int button, bool down, float x, float y) {
  if (button < 0 || button > 4) return;
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::MouseButton;
  e.button = button;
  e.flag = down;
  e.x = x;
  e.y = y;
  queue_.push_back(std::move(e));
}

void InputDevices::OnMouseWheel(float steps) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::Wheel;
  e.dy = steps;
  queue_.push_back(std::move(e));
}

void InputDevices::QueueFinger(DeviceEvent::Kind kind, int64_t fingerId, float x, float y) {
  DeviceEvent e;
  e.kind = kind;
  e.finger = fingerId;
  e.x = x;
  e.y = y;
  queue_.push_back(std::move(e));
}

void InputDevices::OnFingerDown(int64_t fingerId, float x, float y) {
  QueueFinger(DeviceEvent::Kind::FingerDown, fingerId, x, y);
}

void InputDevices::OnFingerMove(int64_t fingerId, float x, float y) {
  QueueFinger(DeviceEvent::Kind::FingerMove, fingerId, x, y);
}

void InputDevices::OnFingerUp(int64_t fingerId, float x, float y) {
  QueueFinger(DeviceEvent::Kind::FingerUp, fingerId, x, y);
}

void InputDevices::OnTextInput(std::string_view utf8) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::Text;
  e.text = std::string(utf8);
  queue_.push_back(std::move(e));
}

void InputDevices::OnFocusLost() {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::FocusLost;
  queue_.push_back(std::move(e));
}

void InputDevices::OnPadAdded(int id, std::string_view name) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::PadAdded;
  e.button = id;
  e.text = std::string(name);
  queue_.push_back(std::move(e));
}

void InputDevices::OnPadRemoved(int id) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::PadRemoved;
  e.button = id;
  queue_.push_back(std::move(e));
}

void InputDevices::OnPadButton(int id, KeyCode button, bool down) {
  int b = Index(button) - Index(KeyCode::PadA);
  if (b < 0 || b >= PAD_BUTTONS) return;
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::PadButton;
  e.button = id;
  e.key = button;
  e.flag = down;
  queue_.push_back(std::move(e));
}

void InputDevices::OnPadAxis(int id, PadAxis axis, float value) {
  if (static_cast<int>(axis) < 0 || axis >= PadAxis::Count) return;
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::PadAxis;
  e.button = id;
  e.finger = static_cast<int>(axis);
  e.x = std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
  queue_.push_back(std::move(e));
}

float InputDevices::PadAxisValue(PadAxis axis) const {
  int i = static_cast<int>(axis);
  return i >= 0 && i < PAD_AXES ? padAxes_[i] : 0;
}

std::vector<InputDevices::PadNote> InputDevices::TakePadNotes() {
  std::vector<PadNote> out;
  out.swap(padNotes_);
  return out;
}

void InputDevices::PressKey(int i) {
  keys_[i] = true;
  keysToText_[i] = textInputWanted_ && !IsPadKey(static_cast<KeyCode>(i));  // a pad types nothing
  keysToUi_[i] = false;
  keysLatched_[i] = true;
}

void InputDevices::UpdatePadKeys() {
  for (int b = 0; b < PAD_BUTTONS; ++b) {
    bool any = false;
    for (auto& [id, pad] : pads_) any = any || pad.buttons[b];
    int i = Index(KeyCode::PadA) + b;
    if (any && !keys_[i]) PressKey(i);
    if (!any) keys_[i] = keysToText_[i] = false;
  }
  for (int a = 0; a < PAD_AXES; ++a) {
    float best = 0;
    for (auto& [id, pad] : pads_)
      if (std::fabs(pad.axes[a]) > std::fabs(best)) best = pad.axes[a];
    padAxes_[a] = best;
  }
  auto follow = [&](KeyCode key, float value) {
    int i = Index(key);
    if (!keys_[i] && value >= PAD_PRESS) PressKey(i);
    if (keys_[i] && value < PAD_RELEASE) keys_[i] = keysToText_[i] = false;
  };
  auto axis = [&](PadAxis a) { return padAxes_[static_cast<int>(a)]; };
  follow(KeyCode::PadLeftTrigger, axis(PadAxis::LeftTrigger));
  follow(KeyCode::PadRightTrigger, axis(PadAxis::RightTrigger));
  follow(KeyCode::PadLeftStickUp, axis(PadAxis::LeftY));
  follow(KeyCode::PadLeftStickDown, -axis(PadAxis::LeftY));
  follow(KeyCode::PadLeftStickLeft, -axis(PadAxis::LeftX));
  follow(KeyCode::PadLeftStickRight, axis(PadAxis::LeftX));
  follow(KeyCode::PadRightStickUp, axis(PadAxis::RightY));
  follow(KeyCode::PadRightStickDown, -axis(PadAxis::RightY));
  follow(KeyCode::PadRightStickLeft, -axis(PadAxis::RightX));
  follow(KeyCode::PadRightStickRight, axis(PadAxis::RightX));
}

void InputDevices::Apply(const DeviceEvent& e, PointerRouting& pointers) {
  using K = DeviceEvent::Kind;
  bool captured = MouseCaptured();
  switch (e.kind) {
    case K::KeyDown: {
      int i = Index(e.key);
      if (i <= 0 || i >= KEY_COUNT) return;
      keyPressesFrame_.push_back(e.key);
      TextEdit edit;
      edit.key = e.key;
      edit.control = keys_[Index(KeyCode::LeftControl)] || keys_[Index(KeyCode::RightControl)];
      textEditsFrame_.push_back(std::move(edit));
      if (e.flag) return;
      keys_[i] = true;
      keysToText_[i] = textInputWanted_;
      keysToUi_[i] = false;
      keysLatched_[i] = true;
      if (e.key == KeyCode::Back) {
        keys_[Index(KeyCode::Escape)] = true;
        keysLatched_[Index(KeyCode::Escape)] = true;
        keysToText_[Index(KeyCode::Escape)] = textInputWanted_;
      }
      if ((e.key == KeyCode::Escape || e.key == KeyCode::Back) && captureWanted_) escapeReleased_ = true;
      return;
    }
    case K::KeyUp: {
      int i = Index(e.key);
      if (i <= 0 || i >= KEY_COUNT) return;
      keys_[i] = false;
      keysToText_[i] = false;
      if (e.key == KeyCode::Back) keys_[Index(KeyCode::Escape)] = keysToText_[Index(KeyCode::Escape)] = false;
      return;
    }
    case K::Motion: {
      Point2 delta{e.dx, -e.dy};
      mouseDeltaFrame_ += delta;
      // The first captured frame still carries what the pointer did while free (and the window's jump
      // into capture): it never turns the view.
      if (!mouseLook_ || (captured && capturedSamples_ >= 2)) lookDeltaFrame_ += delta;
      if (captured) return;
      mousePosition_ = ToScreen(e.x, e.y);
      PointerEvent ev;
      ev.pointerId = -1;
      ev.phase = PointerPhase::Move;
      ev.position = mousePosition_;
      ev.delta = delta;
      pointers.Add(ev);
      return;
    }
    case K::MouseButton: {
      int i = Index(MouseKey(e.button));
      if (e.flag) {
        keys_[i] = true;
        keysLatched_[i] = true;
        keysToUi_[i] = false;
        pressedFree_[e.button] = !captured;
      } else {
        keys_[i] = false;
      }
      if (e.button != 0 || captured) return;
      Point2 p = ToScreen(e.x, e.y);
      PointerEvent ev;
      ev.pointerId = -1;
      ev.phase = e.flag ? PointerPhase::Down : PointerPhase::Up;
      ev.position = p;
      ev.delta = p - mousePosition_;
      mousePosition_ = p;
      pointers.Add(ev);
      return;
    }
    case K::Wheel:
      wheelFrame_ += e.dy;
      return;
    case K::FingerDown: {
      touchUsed_ = true;
      if (fingers_.contains(e.finger)) return;  // a repeated down: keep the finger it has
      int index = 0;
      for (bool taken = true; taken; ++index) {
        taken = false;
        for (auto& [id, f] : fingers_)
          if (f.index == index) taken = true;
        if (!taken) break;
      }
      Finger f;
      f.index = index;
      f.position = ToScreen(e.x, e.y);
      fingers_[e.finger] = f;
      PointerEvent ev;
      ev.pointerId = index;
      ev.phase = PointerPhase::Down;
      ev.position = f.position;
      ev.touch = true;
      pointers.Add(ev);
      return;
    }
    case K::FingerMove:
    case K::FingerUp: {
      touchUsed_ = true;
      auto it = fingers_.find(e.finger);
      if (it == fingers_.end()) return;  // a move or up without a down: ignore it
      Point2 p = ToScreen(e.x, e.y);
      PointerEvent ev;
      ev.pointerId = it->second.index;
      ev.phase = e.kind == K::FingerMove ? PointerPhase::Move : PointerPhase::Up;
      ev.position = p;
      ev.delta = p - it->second.position;
      ev.touch = true;
      if (it->second.index == 0) fingerDeltaFrame_ += ev.delta;
      it->second.position = p;
      if (e.kind == K::FingerUp) fingers_.erase(it);
      pointers.Add(ev);
      return;
    }
    case K::Text: {
      typedFrame_ += e.text;
      TextEdit edit;
      edit.text = e.text;
      textEditsFrame_.push_back(std::move(edit));
      return;
    }
    case K::FocusLost:
      for (int i = 0; i < KEY_COUNT; ++i) keys_[i] = keysToText_[i] = keysToUi_[i] = false;
      // The pads' events stop reaching a window without focus: nothing they held stays held.
      for (auto& [id, pad] : pads_) pad = Pad{pad.name, {}, {}};
      UpdatePadKeys();
      return;
    case K::PadAdded: {
      Pad& pad = pads_[e.button];
      pad.name = e.text.empty() ? "a game controller" : e.text;
      padNotes_.push_back({false, "Gamepad connected: " + pad.name});
      return;
    }
    case K::PadRemoved: {
      auto it = pads_.find(e.button);
      if (it == pads_.end()) return;
      padNotes_.push_back({false, "Gamepad disconnected: " + it->second.name});
      pads_.erase(it);
      UpdatePadKeys();
      return;
    }
    case K::PadButton: {
      auto it = pads_.find(e.button);
      if (it == pads_.end()) return;  // not plugged in as far as we know: a stray event
      it->second.buttons[Index(e.key) - Index(KeyCode::PadA)] = e.flag;
      UpdatePadKeys();
      return;
    }
    case K::PadAxis: {
      auto it = pads_.find(e.button);
      if (it == pads_.end()) return;
      it->second.axes[e.finger] = e.x;
      UpdatePadKeys();
      return;
    }
  }
}

void InputDevices::Sample(PointerRouting& pointers) {
  std::copy(std::begin(keysFrame_), std::end(keysFrame_), std::begin(keysPrev_));
  keyPressesFrame_.clear();
  textEditsFrame_.clear();
  typedFrame_.clear();
  mouseDeltaFrame_ = {};
  lookDeltaFrame_ = {};
  capturedSamples_ = MouseCaptured() ? capturedSamples_ + 1 : 0;
  fingerDeltaFrame_ = {};
  wheelFrame_ = 0;

  std::vector<DeviceEvent> events;
  events.swap(queue_);
  for (const DeviceEvent& e : events) Apply(e, pointers);
  for (int i = 0; i < KEY_COUNT; ++i) {
    keysFrame_[i] = keys_[i] || keysLatched_[i];
    keysLatched_[i] = false;
  }
  if (MouseCaptured()) mousePosition_ = {screenWidth_ * 0.5f, screenHeight_ * 0.5f};
}

bool InputDevices::WentDownThisFrame(KeyCode key) const {
  int i = Index(key);
  return keysFrame_[i] && !keysPrev_[i];
}

void InputDevices::AfterPointerDispatch(const PointerDispatch& ui) {
  if (ui.escapeUsed && WentDownThisFrame(KeyCode::Escape)) keysToUi_[Index(KeyCode::Escape)] = true;
  if (ui.padUsed)
    for (int i = Index(KeyCode::PadA); i <= Index(KeyCode::PadRightStickRight); ++i)
      if (WentDownThisFrame(static_cast<KeyCode>(i))) keysToUi_[i] = true;
  bool recaptured = false;
  for (int b = 0; b <= 4; ++b) {
    KeyCode key = MouseKey(b);
    if (!WentDownThisFrame(key) || !pressedFree_[b]) continue;  // a press while captured is the game's
    // On the touch HUD the mouse is a finger: what it presses is the control under it, never a shot.
    bool mine = b == 0 ? ui.mousePressHitUi : ui.mouseOverUi;
    if (mouseLook_ && TouchControlsOn()) mine = true;
    if (b == 0 && !mine && captureWanted_ && escapeReleased_ && !GetKeyDown(KeyCode::Escape)) {
      // The click that takes the mouse back only takes it back.
      recaptured = true;
      mine = true;
    }
    if (mine) keysToUi_[Index(key)] = true;
  }
  if (!recaptured && captureWanted_ && escapeReleased_ && !textInputWanted_ &&
      !WentDownThisFrame(KeyCode::Escape)) {
    for (KeyCode k : {KeyCode::W, KeyCode::A, KeyCode::S, KeyCode::D, KeyCode::UpArrow, KeyCode::DownArrow,
                      KeyCode::LeftArrow, KeyCode::RightArrow, KeyCode::Space})
      if (GetKeyDown(k)) recaptured = true;
  }
  if (recaptured) escapeReleased_ = false;
}

}  // namespace fray
