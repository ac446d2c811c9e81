#include "platform/input/input_mapping.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/core/content_error.h"
#include "platform/core/log.h"
#include "platform/math/mathf.h"

namespace fray {

void VirtualAxis::Update(float value) {
  if (!registered_ || !owner_) return;
  // A steady nonzero value renews its claim on the axis with each call. Going from 0.5 to 0 takes
  // one last stamp so that the release is seen; further zeros take none and leave the axis to
  // other sources.
  if (value != value_ || value != 0) stamp_ = owner_->NextStamp();
  value_ = value;
}

void VirtualButton::Pressed() {
  if (!registered_) return;
  held_ = true;
  // Stays set after Released until SampleButtons reads it, so a press and release between two
  // samples still counts for one frame.
  latched_ = true;
}

void VirtualButton::Released() {
  held_ = false;
}

InputMapping::~InputMapping() {
  // Touch controls may hold their handles longer than this mapping lives. Clearing the owner keeps
  // a later Update from calling into a destroyed object.
  for (auto& [name, axis] : virtualAxes_) {
    axis->registered_ = false;
    axis->owner_ = nullptr;
  }
  for (auto& [name, button] : virtualButtons_) button->registered_ = false;
}

void InputMapping::LoadMapping(const nlohmann::json& mapping, const std::string& fileName) {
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
        bool isMouse = false, isPad = false;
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
          } else if (k == "pad") {
            auto axis = val.is_string() ? PadAxisFromName(val.get<std::string>()) : std::nullopt;
            if (!axis)
              fail(w + ".pad", "expected a pad axis (LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger)");
            m.source = AxisSource::Pad;
            m.padAxis = *axis;
            isPad = true;
          } else if (k == "deadZone") {
            m.deadZone = readNumber(val, w + ".deadZone");
            if (!(m.deadZone >= 0 && m.deadZone < 1)) fail(w + ".deadZone", "expected a number from 0 to below 1");
          } else if (k == "perSecond") {
            m.perSecond = readBool(val, w + ".perSecond");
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
        if ((isMouse || isPad) && (!m.positive.empty() || !m.negative.empty()))
          fail(w, "an axis entry reads either keys, the mouse or a pad axis, not two of them");
        if (isMouse && isPad) fail(w, "an axis entry reads either keys, the mouse or a pad axis, not two of them");
        if (!isMouse && !isPad && m.positive.empty() && m.negative.empty())
          fail(w, "needs \"positive\"/\"negative\" keys, \"mouse\" or \"pad\"");
        if ((isMouse || isPad) && !e.contains("sensitivity")) m.sensitivity = 1;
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

std::vector<std::string> InputMapping::MappedAxisNames() const {
  std::vector<std::string> out;
  // Entries that exist only because a script set them have no mappings and are left out.
  for (auto& [name, a] : axes_)
    if (!a.mappings.empty()) out.push_back(name);
  return out;
}

std::vector<std::string> InputMapping::MappedButtonNames() const {
  std::vector<std::string> out;
  for (auto& [name, b] : buttons_)
    if (!b.keys.empty()) out.push_back(name);
  return out;
}

// --- reading ---

InputMapping::AxisState* InputMapping::FindAxis(std::string_view name) {
  auto it = axes_.find(name);
  return it == axes_.end() ? nullptr : &it->second;
}

InputMapping::ButtonState* InputMapping::FindButton(std::string_view name) {
  auto it = buttons_.find(name);
  return it == buttons_.end() ? nullptr : &it->second;
}

void InputMapping::WarnUnknown(std::string_view kind, std::string_view name) {
  // The kind is part of the key, so one name can be reported once as an axis and once as a button,
  // while reading it each frame does not flood the log.
  std::string key = std::string(kind) + ":" + std::string(name);
  if (warned_.contains(key)) return;
  warned_.insert(key);
  log_.Write("Input " + std::string(kind) + " \"" + std::string(name) + "\" is not set up");
}

float InputMapping::GetAxis(std::string_view name) {
  return ReadAxis(name, false);
}

float InputMapping::GetAxisRaw(std::string_view name) {
  return ReadAxis(name, true);
}

// Picks the source with the newest stamp. With device 7, script 9 and touch 8, the script replaces
// the device and raises best to 9, and touch at 8 then loses.
float InputMapping::ReadAxis(std::string_view name, bool raw) {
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
    // Raw and smoothed values have separate stamps because they come to rest at different times:
    // after a key is released, raw is 0 at once while the smoothed value may still be falling.
    best = raw ? a->deviceRawStamp : a->deviceStamp;
    if (a->hasScript && a->scriptStamp >= best) {
      value = a->scriptValue;
      best = a->scriptStamp;
    }
  }
  if (v && v->stamp_ > best) value = v->value_;
  return value;
}

bool InputMapping::GetButton(std::string_view name) {
  ButtonState* b = FindButton(name);
  if (!b) {
    if (virtualButtons_.find(name) != virtualButtons_.end()) return false;  // registered, not yet sampled
    WarnUnknown("button", name);
    return false;
  }
  return b->held;
}

bool InputMapping::GetButtonDown(std::string_view name) {
  ButtonState* b = FindButton(name);
  // Without a state there is no edge to report; GetButton returns false here and logs the name if
  // it is unknown.
  if (!b) return GetButton(name);
  // Both flags change only in SampleButtons, so the edge reads the same for all callers between
  // two samples.
  return b->held && !b->prevHeld;
}

bool InputMapping::GetButtonUp(std::string_view name) {
  ButtonState* b = FindButton(name);
  if (!b) return GetButton(name);
  return !b->held && b->prevHeld;
}

bool InputMapping::HasAxis(std::string_view name) const {
  auto it = axes_.find(name);
  // An entry whose script was cleared and that has no mappings stays in the table but does not
  // count as defined.
  return (it != axes_.end() && (!it->second.mappings.empty() || it->second.hasScript)) ||
         virtualAxes_.find(name) != virtualAxes_.end();
}

bool InputMapping::HasButton(std::string_view name) const {
  return buttons_.find(name) != buttons_.end() || virtualButtons_.find(name) != virtualButtons_.end();
}

std::shared_ptr<VirtualAxis> InputMapping::RegisterVirtualAxis(const std::string& name) {
  // Disconnects an earlier handle of that name first. Otherwise emplace would keep the old entry
  // and the new handle would not be found by readers.
  UnregisterVirtualAxis(name);
  auto axis = std::make_shared<VirtualAxis>(name);
  axis->registered_ = true;
  axis->owner_ = this;
  virtualAxes_.emplace(name, axis);
  return axis;
}

void InputMapping::UnregisterVirtualAxis(const std::string& name) {
  auto it = virtualAxes_.find(name);
  if (it == virtualAxes_.end()) return;
  it->second->registered_ = false;
  it->second->owner_ = nullptr;
  virtualAxes_.erase(it);
}

bool InputMapping::VirtualAxisExists(const std::string& name) const {
  return virtualAxes_.contains(name);
}

std::shared_ptr<VirtualAxis> InputMapping::FindVirtualAxis(const std::string& name) const {
  auto it = virtualAxes_.find(name);
  return it == virtualAxes_.end() ? nullptr : it->second;
}

std::shared_ptr<VirtualButton> InputMapping::RegisterVirtualButton(const std::string& name) {
  UnregisterVirtualButton(name);
  auto button = std::make_shared<VirtualButton>(name);
  button->registered_ = true;
  virtualButtons_.emplace(name, button);
  // SampleButtons walks buttons_, so a touch button needs an entry there to be sampled. An
  // existing entry keeps its keys, and touch and keys then work side by side.
  buttons_.try_emplace(name);
  return button;
}

void InputMapping::UnregisterVirtualButton(const std::string& name) {
  auto it = virtualButtons_.find(name);
  if (it == virtualButtons_.end()) return;
  it->second->registered_ = false;
  it->second->held_ = false;
  virtualButtons_.erase(it);
  auto b = buttons_.find(name);
  // The entry goes only if nothing else uses it. One that is still held stays, so that the next
  // sample can turn it into a release that GetButtonUp reports.
  if (b != buttons_.end() && b->second.keys.empty() && !b->second.scriptHeld && !b->second.held)
    buttons_.erase(b);
}

bool InputMapping::VirtualButtonExists(const std::string& name) const {
  return virtualButtons_.contains(name);
}

void InputMapping::SetAxis(const std::string& name, float value) {
  AxisState& a = axes_[name];
  // Setting 0 again takes no new stamp, so a script that rests at 0 does not block a device that
  // moves later.
  if (!a.hasScript || a.scriptValue != value || value != 0) a.scriptStamp = NextStamp();
  a.hasScript = true;
  a.scriptValue = value;
}

void InputMapping::SetButton(const std::string& name, bool held) {
  buttons_[name].scriptHeld = held;
}

void InputMapping::TapButton(const std::string& name) {
  // Consumed by the next SampleButtons; several taps before that sample merge into one press.
  buttons_[name].scriptTap = true;
}

void InputMapping::ClearScripted() {
  // Entries and stamps stay. Axis reads ignore the script at once, while buttons keep their held
  // state until the next sample.
  for (auto& [name, a] : axes_) a.hasScript = false;
  for (auto& [name, b] : buttons_) {
    b.scriptHeld = false;
    b.scriptTap = false;
  }
}

void InputMapping::SampleAxes(const InputDevices& devices, float dt) {
  for (auto& [name, a] : axes_) {
    if (a.mappings.empty()) continue;
    float best = 0, bestRaw = 0;
    for (auto& m : a.mappings) {
      float value = 0, raw = 0;
      switch (m.source) {
        case AxisSource::Keys: {
          float target = 0;
          for (KeyCode k : m.positive)
            if (devices.GetKey(k)) target += 1;
          for (KeyCode k : m.negative)
            if (devices.GetKey(k)) target -= 1;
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
          raw = value = devices.LookDelta().x * m.sensitivity;
          break;
        case AxisSource::MouseY:
          raw = value = devices.LookDelta().y * m.sensitivity;
          break;
        case AxisSource::Wheel:
          raw = value = devices.MouseScrollDelta() * m.sensitivity;
          break;
        case AxisSource::Pad: {
          // The dead zone reads 0 and the rest of the travel is spread over 0..1 again, so the stick starts
          // gently at the zone's edge instead of jumping.
          float v = devices.PadAxisValue(m.padAxis);
          float mag = std::fabs(v) <= m.deadZone ? 0 : (std::fabs(v) - m.deadZone) / (1 - m.deadZone);
          raw = value = Mathf::Sign(v) * Mathf::Clamp(mag, 0.0f, 1.0f) * m.sensitivity * (m.perSecond ? dt : 1);
          break;
        }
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

void InputMapping::SampleButtons(const InputDevices& devices) {
  for (auto& [name, b] : buttons_) {
    // Must precede the new held value. A second sample within one frame would copy held over and
    // wipe out the down edge.
    b.prevHeld = b.held;
    bool held = b.scriptHeld || b.scriptTap;
    b.scriptTap = false;
    for (KeyCode k : b.keys)
      if (devices.GetKey(k)) held = true;
    auto vb = virtualButtons_.find(name);
    if (vb != virtualButtons_.end()) {
      if (vb->second->held_ || vb->second->latched_) held = true;
      // Cleared once read; a finger still on the button keeps it held through held_.
      vb->second->latched_ = false;
    }
    b.held = held;
  }
}

void InputMapping::Sample(const InputDevices& devices, float dt) {
  SampleAxes(devices, dt);
  SampleButtons(devices);
}

}  // namespace fray
