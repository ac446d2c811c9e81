#include "frontend/controls_settings.h"

#include <cctype>

#include "frontend/i18n.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"

namespace fray {

namespace {

struct ControlAction {
  std::string name;
  int direction = 0;  // +1 or -1 for an axis, 0 for a button
  bool look = false;
};

ControlAction ParseAction(std::string_view a) {
  ControlAction out;
  if (a == "Look") {
    out.look = true;
    return out;
  }
  if (!a.empty() && (a.back() == '+' || a.back() == '-')) {
    out.direction = a.back() == '+' ? 1 : -1;
    a.remove_suffix(1);
  }
  out.name = std::string(a);
  return out;
}

std::vector<KeyCode> KeysOf(const nlohmann::json& j) {
  std::vector<KeyCode> out;
  auto one = [&](const nlohmann::json& v) {
    if (!v.is_string()) return;
    if (auto k = KeyFromName(v.get<std::string>())) out.push_back(*k);
  };
  if (j.is_array())
    for (const auto& v : j) one(v);
  else
    one(j);
  return out;
}

nlohmann::json NamesOf(const std::vector<KeyCode>& keys) {
  nlohmann::json out = nlohmann::json::array();
  for (KeyCode k : keys) out.push_back(std::string(KeyName(k)));
  return out;
}

// An axis entry is one object or a list of them; these see it as a list either way.
std::vector<nlohmann::json> EntriesOf(const nlohmann::json& axis) {
  std::vector<nlohmann::json> out;
  if (axis.is_array())
    for (const auto& e : axis) out.push_back(e);
  else if (axis.is_object())
    out.push_back(axis);
  return out;
}

const nlohmann::json* FindEntry(const nlohmann::json& map, const char* section, const std::string& name) {
  if (!map.is_object() || !map.contains(section) || !map[section].is_object() || !map[section].contains(name))
    return nullptr;
  return &map[section][name];
}

std::vector<KeyCode> BoundKeys(const nlohmann::json& keyMap, const ControlAction& a) {
  if (a.look) return {};
  if (a.direction == 0) {
    const nlohmann::json* b = FindEntry(keyMap, "buttons", a.name);
    return b ? KeysOf(*b) : std::vector<KeyCode>{};
  }
  std::vector<KeyCode> out;
  if (const nlohmann::json* axis = FindEntry(keyMap, "axes", a.name))
    for (const auto& e : EntriesOf(*axis)) {
      const char* side = a.direction > 0 ? "positive" : "negative";
      if (e.contains(side))
        for (KeyCode k : KeysOf(e[side])) out.push_back(k);
    }
  return out;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out.empty() ? "\u2014" : out;
}

std::string ControlsText(const std::string& english) {
  if (!I18n::Usable()) return english;
  auto it = I18n::Fields().find(english);
  return it == I18n::Fields().end() ? english : it->second;
}

std::string StickName(std::string_view axis, int direction) {
  // Which way the stick is pushed for this direction of the axis: y up, x right.
  bool y = axis.ends_with("Y");
  std::string stick = axis.starts_with("Left") ? "LS" : "RS";
  if (axis == "LeftTrigger") return "LT";
  if (axis == "RightTrigger") return "RT";
  if (y) return stick + (direction > 0 ? " \u2191" : " \u2193");
  return stick + (direction > 0 ? " \u2192" : " \u2190");
}

}  // namespace

std::string ControlsSettings::DisplayName(KeyCode key) {
  switch (key) {
    case KeyCode::UpArrow:
      return "\u2191";
    case KeyCode::DownArrow:
      return "\u2193";
    case KeyCode::LeftArrow:
      return "\u2190";
    case KeyCode::RightArrow:
      return "\u2192";
    case KeyCode::LeftControl:
      return "Left Ctrl";
    case KeyCode::RightControl:
      return "Right Ctrl";
    case KeyCode::Mouse0:
      return "LMB";
    case KeyCode::Mouse1:
      return "RMB";
    case KeyCode::Mouse2:
      return "MMB";
    case KeyCode::Mouse3:
      return "Mouse 4";
    case KeyCode::Mouse4:
      return "Mouse 5";
    case KeyCode::PadLeftTrigger:
      return "LT";
    case KeyCode::PadRightTrigger:
      return "RT";
    case KeyCode::PadLeftShoulder:
      return "LB";
    case KeyCode::PadRightShoulder:
      return "RB";
    case KeyCode::PadLeftStick:
      return "L3";
    case KeyCode::PadRightStick:
      return "R3";
    case KeyCode::PadDpadUp:
      return "D-pad \u2191";
    case KeyCode::PadDpadDown:
      return "D-pad \u2193";
    case KeyCode::PadDpadLeft:
      return "D-pad \u2190";
    case KeyCode::PadDpadRight:
      return "D-pad \u2192";
    case KeyCode::PadLeftStickUp:
      return "LS \u2191";
    case KeyCode::PadLeftStickDown:
      return "LS \u2193";
    case KeyCode::PadLeftStickLeft:
      return "LS \u2190";
    case KeyCode::PadLeftStickRight:
      return "LS \u2192";
    case KeyCode::PadRightStickUp:
      return "RS \u2191";
    case KeyCode::PadRightStickDown:
      return "RS \u2193";
    case KeyCode::PadRightStickLeft:
      return "RS \u2190";
    case KeyCode::PadRightStickRight:
      return "RS \u2192";
    default:
      break;
  }
  std::string name(KeyName(key));
  if (name.starts_with("Pad")) return name.substr(3);  // A, B, X, Y, Back, Guide, Start
  if (name.starts_with("Alpha")) return name.substr(5);
  if (name.starts_with("Keypad") && name.size() == 7) return "Num " + name.substr(6);
  // "LeftShift" reads "Left Shift".
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (i > 0 && std::isupper(static_cast<unsigned char>(name[i])) &&
        std::islower(static_cast<unsigned char>(name[i - 1])))
      out += ' ';
    out += name[i];
  }
  return out;
}

std::string ControlsSettings::KeyCaption(const nlohmann::json& keyMap, std::string_view action) {
  ControlAction a = ParseAction(action);
  if (a.look) return ControlsText("Mouse");
  std::vector<std::string> parts;
  for (KeyCode k : BoundKeys(keyMap, a))
    if (!IsPadKey(k)) parts.push_back(DisplayName(k));
  return Join(parts);
}

std::string ControlsSettings::PadCaption(const nlohmann::json& keyMap, std::string_view action) {
  ControlAction a = ParseAction(action);
  if (a.look) return "RS";
  std::vector<std::string> parts;
  for (KeyCode k : BoundKeys(keyMap, a))
    if (IsPadKey(k)) parts.push_back(DisplayName(k));
  if (a.direction != 0)
    if (const nlohmann::json* axis = FindEntry(keyMap, "axes", a.name))
      for (const auto& e : EntriesOf(*axis))
        if (e.contains("pad") && e["pad"].is_string()) {
          bool invert = e.contains("invert") && e["invert"].is_boolean() && e["invert"].get<bool>();
          std::string pad = e["pad"].get<std::string>();
          // A trigger only pushes one way.
          if ((pad == "LeftTrigger" || pad == "RightTrigger") && (a.direction > 0) == invert) continue;
          parts.push_back(StickName(pad, invert ? -a.direction : a.direction));
        }
  return Join(parts);
}

void ControlsSettings::Fields(FieldVisitor& v) {
  v("list", list);
  v("actions", actions);
  v("prompt", prompt);
}

void ControlsSettings::Start() {
  if (!list) return;
  const auto& rows = list->Children();
  for (size_t i = 0; i < rows.size() && i < actions.size(); ++i) {
    int row = static_cast<int>(i);
    for (bool pad : {false, true}) {
      Entity* b = rows[i]->FindChild(pad ? "Pad" : "Key");
      auto* button = b ? b->GetComponent<Button>() : nullptr;
      if (!button) continue;
      if (ParseAction(actions[i]).look) button->SetInteractable(false);
      button->onClick.AddListener([this, row, pad] { BeginRebind(row, pad); });
    }
  }
  Refresh();
}

void ControlsSettings::OnEnable() {
  if (list) Refresh();
}

void ControlsSettings::OnDisable() {
  CancelRebind();
}

void ControlsSettings::SetCaption(int row, bool pad, const std::string& text) {
  if (!list || row < 0 || row >= static_cast<int>(list->Children().size())) return;
  Entity* caption = list->Children()[static_cast<size_t>(row)]->FindChild(pad ? "Pad/Text" : "Key/Text");
  if (Text* t = caption ? caption->GetComponent<Text>() : nullptr) t->text = text;
}

void ControlsSettings::ShowPrompt(const std::string& englishText) {
  if (prompt) prompt->text = englishText.empty() ? "" : ControlsText(englishText);
}

void ControlsSettings::Refresh() {
  Input& input = GetWorld().System<Input>();
  for (size_t i = 0; i < actions.size(); ++i) {
    SetCaption(static_cast<int>(i), false, KeyCaption(input.KeyMap(), actions[i]));
    SetCaption(static_cast<int>(i), true, PadCaption(input.KeyMap(), actions[i]));
  }
  if (!waitingRow_) ShowPrompt("Click a binding to change it");
}

void ControlsSettings::BeginRebind(int row, bool pad) {
  if (row < 0 || row >= static_cast<int>(actions.size()) || ParseAction(actions[static_cast<size_t>(row)]).look)
    return;
  CancelRebind();
  waitingRow_ = row;
  waitingPad_ = pad;
  SetCaption(row, pad, "...");
  ShowPrompt(pad ? "Press a pad button (Escape cancels)" : "Press a key (Escape cancels)");
  // The pad's presses are the binding now, not menu moves.
  if (Ui* ui = GetWorld().FindSystem<Ui>()) ui->PausePadNavigation(true);
}

void ControlsSettings::CancelRebind() {
  if (!waitingRow_) return;
  waitingRow_.reset();
  if (Ui* ui = GetWorld().FindSystem<Ui>()) ui->PausePadNavigation(false);
  if (list) Refresh();
}

void ControlsSettings::Update() {
  if (!waitingRow_) return;
  const InputDevices& d = GetWorld().System<Input>().Devices();
  // A player with only a pad in hand gets out of waiting for a key with B.
  if (d.GetKeyDown(KeyCode::Escape) || (!waitingPad_ && d.GetKeyDown(KeyCode::PadB))) {
    CancelRebind();
    return;
  }
  for (int i = 1; i < static_cast<int>(KeyCode::Count); ++i) {
    auto k = static_cast<KeyCode>(i);
    if (IsPadKey(k) != waitingPad_ || k == KeyCode::Back || !d.GetKeyDown(k)) continue;
    // Mouse buttons stay out: the click that picks a row would bind itself.
    if (k >= KeyCode::Mouse0 && k <= KeyCode::Mouse4) continue;
    int row = *waitingRow_;
    CancelRebind();
    Rebind(row, k);
    return;
  }
}

bool ControlsSettings::Rebind(int row, KeyCode key) {
  if (row < 0 || row >= static_cast<int>(actions.size()) || key == KeyCode::None) return false;
  ControlAction a = ParseAction(actions[static_cast<size_t>(row)]);
  if (a.look) return false;
  Input& input = GetWorld().System<Input>();
  const nlohmann::json& current = input.KeyMap();
  bool pad = IsPadKey(key);
  // The new key replaces the keys of its own kind and keeps the other kind's: a new keyboard key leaves the
  // pad's binding alone.
  auto replaced = [&](const std::vector<KeyCode>& keys) {
    std::vector<KeyCode> out{key};
    for (KeyCode k : keys)
      if (IsPadKey(k) != pad && k != key) out.push_back(k);
    return out;
  };
  nlohmann::json user = input.ReadUserKeyMap();
  for (const char* section : {"buttons", "axes"})
    if (user.contains(section) && !user[section].is_object()) user.erase(section);  // broken: replaced whole
  if (a.direction == 0) {
    const nlohmann::json* b = FindEntry(current, "buttons", a.name);
    user["buttons"][a.name] = NamesOf(replaced(b ? KeysOf(*b) : std::vector<KeyCode>{}));
  } else {
    const nlohmann::json* axis = FindEntry(current, "axes", a.name);
    if (!axis) return false;
    std::vector<nlohmann::json> entries = EntriesOf(*axis);
    const char* side = a.direction > 0 ? "positive" : "negative";
    size_t at = entries.size();
    for (size_t i = 0; i < entries.size() && at == entries.size(); ++i)
      if (entries[i].contains("positive") || entries[i].contains("negative")) at = i;
    if (at == entries.size()) return false;  // a mouse or stick axis: no keys to change
    nlohmann::json& e = entries[at];
    e[side] = NamesOf(replaced(e.contains(side) ? KeysOf(e[side]) : std::vector<KeyCode>{}));
    user["axes"][a.name] = axis->is_array() ? nlohmann::json(entries) : entries[0];
  }
  bool ok = input.WriteUserKeyMap(user);
  Refresh();
  return ok;
}

void ControlsSettings::ResetToDefaults() {
  CancelRebind();
  GetWorld().System<Input>().WriteUserKeyMap(nlohmann::json::object());
  Refresh();
}

}  // namespace fray
