/*
 * Turns the text of a scripted run into a list of timed items and replays it by frame number.
 * Parse cuts the text at semicolons and gives up at the first bad item. Apply writes axes and
 * buttons for one frame, while clicks go another way: ClicksAt names them and ClickHudButton
 * invokes the HUD button. Replaying keeps no state of its own, so frames must be passed one by
 * one; a skipped frame can lose a press or a release.
 */
#include "app/input_script.h"

#include <charconv>
#include <cmath>

#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"
#include "util/find_object.h"

namespace fray {

namespace {

// The number must fill the whole text: for "12a" from_chars stops at the "a", short of the end,
// and the item fails.
bool ParseFrame(std::string_view s, int& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && out >= 0 && out <= 10000000;
}

bool ParseValue(std::string_view s, float& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // from_chars also reads "inf" and "nan", which the finite check turns away.
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

}  // namespace

std::optional<InputScript> InputScript::Parse(const std::string& text, std::string* error) {
  InputScript script;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t semi = rest.find(';');
    std::string_view item = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    // Empty items are skipped, so a trailing or doubled semicolon does no harm.
    if (item.empty()) continue;
    auto fail = [&](const std::string& why) -> std::optional<InputScript> {
      if (error) *error = "--input item \"" + std::string(item) + "\": " + why;
      return std::nullopt;
    };
    size_t at = item.rfind('@');
    if (at == std::string_view::npos) return fail("needs @FRAME or @FROM-TO");
    std::string_view head = item.substr(0, at), frames = item.substr(at + 1);
    Item it;
    constexpr std::string_view CLICK = "Click:";
    if (head.starts_with(CLICK)) {
      it.click = true;
      it.name = std::string(head.substr(CLICK.size()));
      if (it.name.empty()) return fail("needs the name of a button to click");
      if (!ParseFrame(frames, it.from)) return fail("a click needs one whole frame number");
      it.to = it.from;
      script.items_.push_back(std::move(it));
      continue;
    }
    size_t eq = head.find('=');
    it.name = std::string(head.substr(0, eq));
    if (it.name.empty()) return fail("needs a name");
    if (eq != std::string_view::npos) {
      it.axis = true;
      if (!ParseValue(head.substr(eq + 1), it.value)) return fail("the value is not a number");
    }
    size_t dash = frames.find('-');
    if (!ParseFrame(frames.substr(0, dash), it.from)) return fail("the first frame is not a whole number");
    if (dash == std::string_view::npos) {
      // Without an end, "Vertical=1@10" holds to the last frame, while "Aim@40" becomes a press
      // with both ends at 40.
      it.to = it.axis ? -1 : it.from;
    } else if (!ParseFrame(frames.substr(dash + 1), it.to) || it.to < it.from) {
      return fail("the last frame is not a whole number at or after the first");
    }
    script.items_.push_back(std::move(it));
  }
  return script;
}

void InputScript::Apply(Input& input, int frame) const {
  for (const Item& it : items_) {
    if (it.click) continue;
    bool on = frame >= it.from && (it.to < 0 || frame <= it.to);
    // The one frame that undoes an item: for 10-90 it is frame 91. On later frames nothing is
    // written, which leaves the axis or button to other input.
    bool justOff = it.to >= 0 && frame == it.to + 1;
    if (it.axis) {
      if (on)
        input.SetAxis(it.name, it.value);
      else if (justOff)
        input.SetAxis(it.name, 0);
    } else if (it.to == it.from) {
      // "Aim@40-40" lands here too, since only the two equal ends mark a tap.
      if (frame == it.from) input.TapButton(it.name);
    } else if (on || justOff) {
      input.SetButton(it.name, on);
    }
  }
}

std::vector<std::string> InputScript::ClicksAt(int frame) const {
  std::vector<std::string> out;
  for (const Item& it : items_)
    if (it.click && it.from == frame) out.push_back(it.name);
  return out;
}

bool ClickHudButton(World& world, const std::string& name) {
  Entity* hud = world.FindWithTag("PlayerCanvas");
  Entity* e = hud ? FindObject::Find(hud, name) : nullptr;
  auto* button = e && e->ActiveInHierarchy() ? e->GetComponent<Button>() : nullptr;
  if (!button || !button->IsInteractable()) {
    world.GetLog().Write("--input: no shown HUD button \"" + name + "\" to click");
    return false;
  }
  button->onClick.Invoke(world);
  return true;
}

}  // namespace fray
