#pragma once
#include <optional>
#include <string>
#include <vector>

namespace fray {

class Input;
class World;

/// Scripted input for unattended runs (screenshots, demos): `--input "Vertical=1@10-90;Aim@40;Mouse
/// X=2@20-30"`. Each item, separated by ';', names a virtual axis or button of the input map and the frames
/// it acts on: `NAME=VALUE@FROM-TO` holds an axis at VALUE from frame FROM to TO (both included) and puts it
/// back to 0 after; `NAME=VALUE@FROM` holds it from FROM on; `NAME@FROM-TO` holds a button; `NAME@FROM`
/// presses it for one frame; `Click:NAME@FRAME` clicks the shown HUD button named NAME on that frame (the
/// spawn menu's tiles, the seat buttons).
class InputScript {
 public:
  struct Item {
    std::string name;
    bool axis = false;
    bool click = false;
    float value = 0;
    int from = 0;
    int to = 0;  // -1: to the end; == from for a button press of one frame
  };

  /// Reads a script; nullopt and `error` (naming the item) for a malformed one.
  static std::optional<InputScript> Parse(const std::string& text, std::string* error);

  /// Sets the scripted axes and buttons for `frame` (0 is the first counted frame).
  void Apply(Input& input, int frame) const;
  /// The HUD buttons to click on `frame`, in script order.
  std::vector<std::string> ClicksAt(int frame) const;

  const std::vector<Item>& Items() const { return items_; }

 private:
  std::vector<Item> items_;
};

/// Clicks the button named `name` under the HUD (tagged "PlayerCanvas") of `world` when it is shown; false
/// and a log line when there is none.
bool ClickHudButton(World& world, const std::string& name);

}  // namespace fray
