#include "platform/input/input.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/core/content_error.h"
#include "platform/core/world.h"
#include "platform/math/mathf.h"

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
};
// clang-format on
static_assert(KEY_NAMES.back() == "Mouse4", "every key code has a name");

int Index(KeyCode k) {
  return static_cast<int>(k);
}

KeyCode MouseKey(int button) {
  return static_cast<KeyCode>(Index(KeyCode::Mouse0) + button);
}

}  // namespace

float Point2::Magnitude() const {
  return std::sqrt(x * x + y * y);
}

void FieldTraits<Point2>::Load(const nlohmann::json& j, Point2& v, LoadContext& ctx) {
  if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number())
    ctx.Fail("expected two numbers [x, y], got " + j.dump());
  v = {j[0].get<float>(), j[1].get<float>()};
}

std::string_view KeyName(KeyCode key) {
  int i = Index(key);
  if (i < 0 || i >= Index(KeyCode::Count)) return "None";
  return KEY_NAMES[static_cast<size_t>(i)];
}

std::optional<KeyCode> KeyFromName(std::string_view name) {
  for (size_t i = 0; i < KEY_NAMES.size(); ++i)
    if (KEY_NAMES[i] == name) return static_cast<KeyCode>(i);
  return std::nullopt;
}

void VirtualAxis::Update(float value) {
  if (!registered_ || !owner_) return;
  if (value != value_ || value != 0) stamp_ = owner_->NextStamp();
  value_ = value;
}

void VirtualButton::Pressed() {
  if (!registered_) return;
  held_ = true;
  latched_ = true;
}

void VirtualButton::Released() {
  held_ = false;
}

Input::Input(World& world) : world_(world) {
  Resources& res = world_.GetResources();
  if (!res.Exists("input.json")) {
    world_.GetLog().Write("Input: content/input.json not found; only touch and scripted input work");
    return;
  }
  try {
    LoadMapping(res.Json("input.json"), "input.json");
  } catch (const ContentError& e) {
    world_.GetLog().Write(std::string("Input: ") + e.what());
  }
}

Input::~Input() {
  for (auto& [name, axis] : virtualAxes_) {
    axis->registered_ = false;
    axis->owner_ = nullptr;
  }
  for (auto& [name, button] : virtualButtons_) button->registered_ = false;
}

void Input::LoadMapping(const nlohmann::json& mapping, const std::string& fileName) {
  auto fail = [&](const std::string& where, const std::string& what) {
    throw ContentError(fileName + ": " + where + ": " + what);
  };
  if (!mapping.is_object()) fail("top level", "expected an object with \"axes\" and \"buttons\"");
  for (auto& [key, value] : mapping.items())
    if (key != "axes" && key != "buttons") fail(key, "unknown entry (expected \"axes\" or \"buttons\")");

  auto readKeys = [&](const nlohmann::json& j, const std::string& where) {
    std::vector<KeyCode> keys;
    if (j.is_string()) {
      auto k = KeyFromName(j.get<std::string>());
      if (!k) fail(where, "unknown key \"" + j.get<std::string>() + "\"");
      keys.push_back(*k);
      return keys;
    }
    if (!j.is_array()) fail(where, "expected a key name or a list of key names");
    for (size_t i = 0; i < j.size(); ++i) {
      if (!j[i].is_string()) fail(where + "[" + std::to_string(i) + "]", "expected a key name");
      auto k = KeyFromName(j[i].get<std::string>());
      if (!k) fail(where + "[" + std::to_string(i) + "]", "unknown key \"" + j[i].get<std::string>() + "\"");
      keys.push_back(*k);
    }
    return keys;
  };
  auto readNumber = [&](const nlohmann::json& j, const std::string& where) {
    if (!j.is_number()) fail(where, "expected a number");
    return j.get<float>();
  };
  auto readBool = [&](const nlohmann::json& j, const std::string& where) {
    if (!j.is_boolean()) fail(where, "expected true or false");
    return j.get<bool>();
  };

  std::map<std::string, AxisState, std::less<>> axes;
  std::map<std::string, ButtonState, std::less<>> buttons;
  if (mapping.contains("axes")) {
    const auto& ja = mapping["axes"];
    if (!ja.is_object()) fail("axes", "expected an object of axis names");
    for (auto& [name, jv] : ja.items()) {
      std::string where = "axes." + name;
      std::vector<nlohmann::json> entries;
      if (jv.is_array()) {
        for (auto& e : jv) entries.push_back(e);
      } else {
        entries.push_back(jv);
      }
      AxisState state;
      for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        std::string w = jv.is_array() ? where + "[" + std::to_string(i) + "]" : where;
        if (!e.is_object()) fail(w, "expected an object");
        AxisMapping m;
        bool isMouse = false;
        for (auto& [k, val] : e.items()) {
          if (k == "positive") {
            m.positive = readKeys(val, w + ".positive");
          } else if (k == "negative") {
            m.negative = readKeys(val, w + ".negative");
          } else if (k == "mouse") {
            if (!val.is_string()) fail(w + ".mouse", "expected \"x\", \"y\" or \"wheel\"");
            std::string s = val.get<std::string>();
            if (s == "x")
              m.source = AxisSource::MouseX;
            else if (s == "y")
              m.source = AxisSource::MouseY;
            else if (s == "wheel")
              m.source = AxisSource::Wheel;
            else
              fail(w + ".mouse", "expected \"x\", \"y\" or \"wheel\", got \"" + s + "\"");
            isMouse = true;
          } else if (k == "sensitivity") {
            m.sensitivity = readNumber(val, w + ".sensitivity");
          } else if (k == "gravity") {
            m.gravity = readNumber(val, w + ".gravity");
          } else if (k == "snap") {
            m.snap = readBool(val, w + ".snap");
          } else if (k == "invert") {
            m.invert = readBool(val, w + ".invert");
          } else {
            fail(w + "." + k, "unknown field");
          }
        }
        if (isMouse && (!m.positive.empty() || !m.negative.empty()))
          fail(w, "an axis entry reads either keys or the mouse, not both");
        if (!isMouse && m.positive.empty() && m.negative.empty())
          fail(w, "needs \"positive\"/\"negative\" keys or \"mouse\"");
        if (isMouse && !e.contains("sensitivity")) m.sensitivity = 1;
        state.mappings.push_back(std::move(m));
      }
      axes.emplace(name, std::move(state));
    }
  }
  if (mapping.contains("buttons")) {
    const auto& jb = mapping["buttons"];
    if (!jb.is_object()) fail("buttons", "expected an object of button names");
    for (auto& [name, jv] : jb.items()) {
      ButtonState b;
      b.keys = readKeys(jv, "buttons." + name);
      buttons.emplace(name, std::move(b));
    }
  }
  // Scripted values survive a reload of the mapping.
  for (auto& [name, old] : axes_)
    if (old.hasScript) {
      auto& a = axes[name];
      a.hasScript = true;
      a.scriptValue = old.scriptValue;
      a.scriptStamp = old.scriptStamp;
    }
  for (auto& [name, old] : buttons_)
    if (old.scriptHeld || old.scriptTap) {
      auto& b = buttons[name];
      b.scriptHeld = old.scriptHeld;
      b.scriptTap = old.scriptTap;
    }
  axes_ = std::move(axes);
  buttons_ = std::move(buttons);
}

std::vector<std::string> Input::MappedAxisNames() const {
  std::vector<std::string> out;
  for (auto& [name, a] : axes_)
    if (!a.mappings.empty()) out.push_back(name);
  return out;
}

std::vector<std::string> Input::MappedButtonNames() const {
  std::vector<std::string> out;
  for (auto& [name, b] : buttons_)
    if (!b.keys.empty()) out.push_back(name);
  return out;
}

// --- reading ---

Input::AxisState* Input::FindAxis(std::string_view name) {
  auto it = axes_.find(name);
  return it == axes_.end() ? nullptr : &it->second;
}

Input::ButtonState* Input::FindButton(std::string_view name) {
  auto it = buttons_.find(name);
  return it == buttons_.end() ? nullptr : &it->second;
}

void Input::WarnUnknown(std::string_view kind, std::string_view name) {
  std::string key = std::string(kind) + ":" + std::string(name);
  if (warned_.contains(key)) return;
  warned_.insert(key);
  world_.GetLog().Write("Input " + std::string(kind) + " \"" + std::string(name) + "\" is not set up");
}

float Input::GetAxis(std::string_view name) {
  return ReadAxis(name, false);
}

float Input::GetAxisRaw(std::string_view name) {
  return ReadAxis(name, true);
}

float Input::ReadAxis(std::string_view name, bool raw) {
  AxisState* a = FindAxis(name);
  auto va = virtualAxes_.find(name);
  VirtualAxis* v = va == virtualAxes_.end() ? nullptr : va->second.get();
  if (!a && !v) {
    WarnUnknown("axis", name);
    return 0;
  }
  float value = 0;
  uint64_t best = 0;
  if (a) {
    value = raw ? a->deviceRaw : a->deviceValue;
    best = raw ? a->deviceRawStamp : a->deviceStamp;
    if (a->hasScript && a->scriptStamp >= best) {
      value = a->scriptValue;
      best = a->scriptStamp;
    }
  }
  if (v && v->stamp_ > best) value = v->value_;
  return value;
}

bool Input::GetButton(std::string_view name) {
  ButtonState* b = FindButton(name);
  if (!b) {
    if (virtualButtons_.find(name) != virtualButtons_.end()) return false;  // registered, not yet sampled
    WarnUnknown("button", name);
    return false;
  }
  return b->held;
}

bool Input::GetButtonDown(std::string_view name) {
  ButtonState* b = FindButton(name);
  if (!b) return GetButton(name);
  return b->held && !b->prevHeld;
}

bool Input::GetButtonUp(std::string_view name) {
  ButtonState* b = FindButton(name);
  if (!b) return GetButton(name);
  return !b->held && b->prevHeld;
}

bool Input::HasAxis(std::string_view name) const {
  auto it = axes_.find(name);
  return (it != axes_.end() && (!it->second.mappings.empty() || it->second.hasScript)) ||
         virtualAxes_.find(name) != virtualAxes_.end();
}

bool Input::HasButton(std::string_view name) const {
  return buttons_.find(name) != buttons_.end() || virtualButtons_.find(name) != virtualButtons_.end();
}

bool Input::GetKey(KeyCode key) const {
  int i = Index(key);
  return i > 0 && i < KEY_COUNT && keysFrame_[i] && !keysToText_[i];
}

bool Input::GetKeyDown(KeyCode key) const {
  int i = Index(key);
  return i > 0 && i < KEY_COUNT && keysFrame_[i] && !keysPrev_[i] && !keysToText_[i];
}

bool Input::GetKeyUp(KeyCode key) const {
  int i = Index(key);
  return i > 0 && i < KEY_COUNT && !keysFrame_[i] && keysPrev_[i] && !keysToText_[i];
}

bool Input::PrimaryPointerHeld() const {
  return GetMouseButton(0) || !fingers_.empty();
}

Point2 Input::PrimaryPointerDelta() const {
  for (const auto& [id, f] : fingers_)
    if (f.index == 0) return fingerDeltaFrame_;
  return mouseDeltaFrame_;
}

bool Input::GetMouseButton(int button) const {
  return button >= 0 && button <= 4 && GetKey(MouseKey(button));
}
bool Input::GetMouseButtonDown(int button) const {
  return button >= 0 && button <= 4 && GetKeyDown(MouseKey(button));
}
bool Input::GetMouseButtonUp(int button) const {
  return button >= 0 && button <= 4 && GetKeyUp(MouseKey(button));
}

// --- touch ---

std::shared_ptr<VirtualAxis> Input::RegisterVirtualAxis(const std::string& name) {
  UnregisterVirtualAxis(name);
  auto axis = std::make_shared<VirtualAxis>(name);
  axis->registered_ = true;
  axis->owner_ = this;
  virtualAxes_.emplace(name, axis);
  return axis;
}

void Input::UnregisterVirtualAxis(const std::string& name) {
  auto it = virtualAxes_.find(name);
  if (it == virtualAxes_.end()) return;
  it->second->registered_ = false;
  it->second->owner_ = nullptr;
  virtualAxes_.erase(it);
}

bool Input::VirtualAxisExists(const std::string& name) const {
  return virtualAxes_.contains(name);
}

std::shared_ptr<VirtualAxis> Input::FindVirtualAxis(const std::string& name) const {
  auto it = virtualAxes_.find(name);
  return it == virtualAxes_.end() ? nullptr : it->second;
}

std::shared_ptr<VirtualButton> Input::RegisterVirtualButton(const std::string& name) {
  UnregisterVirtualButton(name);
  auto button = std::make_shared<VirtualButton>(name);
  button->registered_ = true;
  virtualButtons_.emplace(name, button);
  buttons_.try_emplace(name);
  return button;
}

void Input::UnregisterVirtualButton(const std::string& name) {
  auto it = virtualButtons_.find(name);
  if (it == virtualButtons_.end()) return;
  it->second->registered_ = false;
  it->second->held_ = false;
  virtualButtons_.erase(it);
  auto b = buttons_.find(name);
  if (b != buttons_.end() && b->second.keys.empty() && !b->second.scriptHeld && !b->second.held)
    buttons_.erase(b);
}

bool Input::VirtualButtonExists(const std::string& name) const {
  return virtualButtons_.contains(name);
}

bool Input::TouchControlsOn() const {
  switch (touchMode_) {
    case TouchMode::On:
      return true;
    case TouchMode::Off:
      return false;
    case TouchMode::Auto:
      return touchUsed_;
  }
  return false;
}

// --- capture ---

void Input::SetMouseCaptureWanted(bool wanted) {
  if (wanted && !captureWanted_) escapeReleased_ = false;
  captureWanted_ = wanted;
}

bool Input::MouseCaptured() const {
  return captureWanted_ && !escapeReleased_ && !TouchControlsOn();
}

// --- screen and device events ---

void Input::SetScreenSize(int width, int height) {
  screenWidth_ = std::max(1, width);
  screenHeight_ = std::max(1, height);
}

Point2 Input::ToScreen(float x, float y) const {
  return {x, static_cast<float>(screenHeight_) - y};
}

void Input::OnKeyDown(KeyCode key, bool repeat) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::KeyDown;
  e.key = key;
  e.flag = repeat;
  queue_.push_back(std::move(e));
}

void Input::OnKeyUp(KeyCode key) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::KeyUp;
  e.key = key;
  queue_.push_back(std::move(e));
}

void Input::OnMouseMotion(float x, float y, float dx, float dy) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::Motion;
  e.x = x;
  e.y = y;
  e.dx = dx;
  e.dy = dy;
  queue_.push_back(std::move(e));
}

void Input::OnMouseButton(int button, bool down, float x, float y) {
  if (button < 0 || button > 4) return;
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::MouseButton;
  e.button = button;
  e.flag = down;
  e.x = x;
  e.y = y;
  queue_.push_back(std::move(e));
}

void Input::OnMouseWheel(float steps) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::Wheel;
  e.dy = steps;
  queue_.push_back(std::move(e));
}

void Input::OnFingerDown(int64_t fingerId, float x, float y) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::FingerDown;
  e.finger = fingerId;
  e.x = x;
  e.y = y;
  queue_.push_back(std::move(e));
}

void Input::OnFingerMove(int64_t fingerId, float x, float y) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::FingerMove;
  e.finger = fingerId;
  e.x = x;
  e.y = y;
  queue_.push_back(std::move(e));
}

void Input::OnFingerUp(int64_t fingerId, float x, float y) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::FingerUp;
  e.finger = fingerId;
  e.x = x;
  e.y = y;
  queue_.push_back(std::move(e));
}

void Input::OnTextInput(std::string_view utf8) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::Text;
  e.text = std::string(utf8);
  queue_.push_back(std::move(e));
}

void Input::OnFocusLost() {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::FocusLost;
  queue_.push_back(std::move(e));
}

// --- scripting ---

void Input::SetAxis(const std::string& name, float value) {
  AxisState& a = axes_[name];
  if (!a.hasScript || a.scriptValue != value || value != 0) a.scriptStamp = NextStamp();
  a.hasScript = true;
  a.scriptValue = value;
}

void Input::SetButton(const std::string& name, bool held) {
  buttons_[name].scriptHeld = held;
}

void Input::TapButton(const std::string& name) {
  buttons_[name].scriptTap = true;
}

void Input::ClearScripted() {
  for (auto& [name, a] : axes_) a.hasScript = false;
  for (auto& [name, b] : buttons_) {
    b.scriptHeld = false;
    b.scriptTap = false;
  }
}

// --- sampling ---

namespace {

void AppendPointer(std::vector<PointerEvent>& events, PointerEvent ev) {
  if (ev.phase == PointerPhase::Move) {
    // One Move per pointer between its other events: merge into the pointer's latest event if it is a Move.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->pointerId != ev.pointerId) continue;
      if (it->phase == PointerPhase::Move) {
        it->position = ev.position;
        it->delta += ev.delta;
        return;
      }
      break;
    }
  }
  events.push_back(ev);
}

}  // namespace

void Input::ApplyDeviceEvent(const DeviceEvent& e) {
  using K = DeviceEvent::Kind;
  bool captured = MouseCaptured();
  switch (e.kind) {
    case K::KeyDown: {
      int i = Index(e.key);
      if (i <= 0 || i >= KEY_COUNT) return;
      keyPressesFrame_.push_back(e.key);
      if (e.flag) return;
      keys_[i] = true;
      keysToText_[i] = textInputWanted_;
      keysLatched_[i] = true;
      if (e.key == KeyCode::Back) {
        keys_[Index(KeyCode::Escape)] = true;
        keysLatched_[Index(KeyCode::Escape)] = true;
        keysToText_[Index(KeyCode::Escape)] = textInputWanted_;
      }
      if (e.key == KeyCode::Escape || e.key == KeyCode::Back) escapeReleased_ = true;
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
      if (captured) return;
      mousePosition_ = ToScreen(e.x, e.y);
      PointerEvent ev;
      ev.pointerId = -1;
      ev.phase = PointerPhase::Move;
      ev.position = mousePosition_;
      ev.delta = delta;
      AppendPointer(pointerFrame_, ev);
      return;
    }
    case K::MouseButton: {
      int i = Index(MouseKey(e.button));
      if (e.flag) {
        keys_[i] = true;
        keysLatched_[i] = true;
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
      AppendPointer(pointerFrame_, ev);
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
      AppendPointer(pointerFrame_, ev);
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
      AppendPointer(pointerFrame_, ev);
      return;
    }
    case K::Text:
      typedFrame_ += e.text;
      return;
    case K::FocusLost:
      for (int i = 0; i < KEY_COUNT; ++i) keys_[i] = keysToText_[i] = false;
      return;
  }
}

void Input::SampleAxes(float dt) {
  for (auto& [name, a] : axes_) {
    if (a.mappings.empty()) continue;
    float best = 0, bestRaw = 0;
    for (auto& m : a.mappings) {
      float value = 0, raw = 0;
      switch (m.source) {
        case AxisSource::Keys: {
          float target = 0;
          for (KeyCode k : m.positive)
            if (keysFrame_[Index(k)] && !keysToText_[Index(k)]) target += 1;
          for (KeyCode k : m.negative)
            if (keysFrame_[Index(k)] && !keysToText_[Index(k)]) target -= 1;
          target = Mathf::Clamp(target, -1.0f, 1.0f);
          raw = target;
          float current = a.smoothed;
          if (m.snap && target != 0 && current != 0 && Mathf::Sign(target) != Mathf::Sign(current))
            current = 0;
          float rate = target == 0 ? m.gravity : m.sensitivity;
          value = rate <= 0 ? target : Mathf::MoveTowards(current, target, rate * dt);
          a.smoothed = value;
          break;
        }
        case AxisSource::MouseX:
          raw = value = mouseDeltaFrame_.x * m.sensitivity;
          break;
        case AxisSource::MouseY:
          raw = value = mouseDeltaFrame_.y * m.sensitivity;
          break;
        case AxisSource::Wheel:
          raw = value = wheelFrame_ * m.sensitivity;
          break;
      }
      if (m.invert) {
        value = -value;
        raw = -raw;
      }
      if (std::fabs(value) > std::fabs(best)) best = value;
      if (std::fabs(raw) > std::fabs(bestRaw)) bestRaw = raw;
    }
    if (best != a.deviceValue || best != 0) a.deviceStamp = NextStamp();
    if (bestRaw != a.deviceRaw || bestRaw != 0) a.deviceRawStamp = NextStamp();
    a.deviceValue = best;
    a.deviceRaw = bestRaw;
  }
  for (auto& [name, a] : axes_)
    if (a.hasScript && a.scriptValue != 0) a.scriptStamp = NextStamp();
}

void Input::SampleButtons() {
  for (auto& [name, b] : buttons_) {
    b.prevHeld = b.held;
    bool held = b.scriptHeld || b.scriptTap;
    b.scriptTap = false;
    for (KeyCode k : b.keys)
      if (keysFrame_[Index(k)] && !keysToText_[Index(k)]) held = true;
    auto vb = virtualButtons_.find(name);
    if (vb != virtualButtons_.end()) {
      if (vb->second->held_ || vb->second->latched_) held = true;
      vb->second->latched_ = false;
    }
    b.held = held;
  }
}

void Input::SampleInput() {
  float dt = world_.DeltaTime();
  std::copy(std::begin(keysFrame_), std::end(keysFrame_), std::begin(keysPrev_));
  keyPressesFrame_.clear();
  typedFrame_.clear();
  mouseDeltaFrame_ = {};
  fingerDeltaFrame_ = {};
  wheelFrame_ = 0;
  pointerFrame_.clear();

  std::vector<DeviceEvent> events;
  events.swap(queue_);
  for (const DeviceEvent& e : events) ApplyDeviceEvent(e);
  for (int i = 0; i < KEY_COUNT; ++i) {
    keysFrame_[i] = keys_[i] || keysLatched_[i];
    keysLatched_[i] = false;
  }
  if (MouseCaptured()) mousePosition_ = {screenWidth_ * 0.5f, screenHeight_ * 0.5f};

  bool mouseHitUi = false;
  if (pointerSink_) mouseHitUi = pointerSink_(pointerFrame_);
  // A primary click into the game view takes the mouse back after escape released it.
  if (captureWanted_ && escapeReleased_ && GetMouseButtonDown(0) && !mouseHitUi &&
      !GetKeyDown(KeyCode::Escape))
    escapeReleased_ = false;

  SampleAxes(dt);
  SampleButtons();
}

void Input::SceneUnloading() {
  // Touch controls of the old scene are going away; their fingers start fresh in the new one.
  pointerFrame_.clear();
}

}  // namespace fray
