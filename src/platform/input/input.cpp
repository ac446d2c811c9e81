#include "platform/input/input.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/content_error.h"
#include "platform/core/world.h"

namespace fray {

Input::Input(World& world) : world_(world), mapping_(world.GetLog()) {
  Resources& res = world_.GetResources();
  if (!res.Exists("input.json")) {
    world_.GetLog().Write("Input: content/input.json not found; only touch and scripted input work");
    return;
  }
  nlohmann::json mapping;
  try {
    mapping = res.Json("input.json");
    mapping_.LoadMapping(mapping, "input.json");
  } catch (const ContentError& e) {
    world_.GetLog().Error(std::string("Input: ") + e.what());
    return;
  }
  const std::string& own = world_.Settings().keyMapPath;
  std::error_code ec;
  if (own.empty() || !std::filesystem::exists(own, ec)) return;
  // The content's map is read-only once installed; the player's entries go over it, name by name. A broken
  // file is reported and the content's map kept whole.
  std::ifstream in(own);
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json user = nlohmann::json::parse(text.str(), nullptr, false);
  if (user.is_discarded() || !user.is_object()) {
    world_.GetLog().Error("Input: " + own + " is not a JSON object; the content's key map is used");
    return;
  }
  nlohmann::json merged = mapping;
  for (auto& [section, entries] : user.items()) {
    if (!entries.is_object() || !merged.contains(section)) {
      merged[section] = entries;  // LoadMapping names what is wrong with it
      continue;
    }
    for (auto& [name, entry] : entries.items()) merged[section][name] = entry;
  }
  try {
    mapping_.LoadMapping(merged, own);
    world_.GetLog().Write("Input: keys of " + own + " over content/input.json");
  } catch (const ContentError& e) {
    world_.GetLog().Error(std::string("Input: ") + e.what() + "; the content's key map is used");
    mapping_.LoadMapping(mapping, "input.json");
  }
}

void Input::SampleInput() {
  pointers_.BeginFrame();
  devices_.Sample(pointers_);
  // Pointers go out after the devices and before the button edges, so that touch buttons they press count
  // in this frame.
  devices_.AfterPointerDispatch(pointers_.Dispatch());
  mapping_.Sample(devices_, world_.DeltaTime());
}

void Input::SceneUnloading() {
  // Touch controls of the old scene are going away; their fingers start fresh in the new one.
  pointers_.Clear();
}

}  // namespace fray
