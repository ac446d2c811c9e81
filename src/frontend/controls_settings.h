#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/component.h"
#include "platform/core/reflection.h"
#include "platform/input/input_devices.h"

namespace fray {

class Text;

/// The controls page of the settings: one row per action with its keyboard keys and its game controller
/// binding. A click on either starts a rebinding: the next key (or pad button) replaces that side of the
/// binding, Escape cancels (and B, while a key is awaited); "Reset" gives back the content's keys. What the player changes goes to the
/// per-user key map in the settings folder (content/input.json stays as installed), and applies at once.
class ControlsSettings : public Component {
 public:
  /// The list whose children are the rows, in the order of `actions`; each row has the buttons "Key" and
  /// "Pad", each with a "Text" caption.
  Ref<Entity> list;
  /// The action of each row: a button name of content/input.json ("Fire"), an axis name with the direction
  /// ("Horizontal+", "Vertical-"), or "Look" (the mouse and the right stick, shown and not rebound).
  std::vector<std::string> actions;
  /// The line that says what the page waits for.
  Ref<Text> prompt;

  void Fields(FieldVisitor& v) override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  /// Reads what is being waited for: a key or pad button ends the wait.
  void Update() override;

  /// Waits for a key (`pad` false) or pad button for row `row`.
  void BeginRebind(int row, bool pad);
  /// Stops waiting; nothing changes.
  void CancelRebind();
  /// Binds `key` to the side of row `row` it belongs to (keyboard or pad), writes the player's key map and
  /// applies it; false if the row cannot take it.
  bool Rebind(int row, KeyCode key);
  /// Drops the player's key map: the content's keys apply again.
  void ResetToDefaults();
  /// Shows every row's bindings as they are in force.
  void Refresh();
  /// The row waited for, if any.
  std::optional<int> WaitingRow() const { return waitingRow_; }

  /// The keyboard and the pad side of an action's binding in a key map, as shown ("W, ↑" and "LS ↑").
  static std::string KeyCaption(const nlohmann::json& keyMap, std::string_view action);
  static std::string PadCaption(const nlohmann::json& keyMap, std::string_view action);
  /// A key as the page shows it ("Left Shift", "1", "RT", "D-pad ↑").
  static std::string DisplayName(KeyCode key);

 private:
  void SetCaption(int row, bool pad, const std::string& text);
  void ShowPrompt(const std::string& englishText);
  std::optional<int> waitingRow_;
  bool waitingPad_ = false;
};

}  // namespace fray
