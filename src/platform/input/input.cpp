#include "platform/input/input.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/content_error.h"
#include "platform/core/world.h"

namespace fray {

Input::Input(World& world) : world_(world), mapping_(world.GetLog()) {
  LoadKeyMap();
}

void Input::LoadKeyMap() {
  Resources& res = world_.GetResources();
  contentMap_ = nlohmann::json::object();
  keyMap_ = nlohmann::json::object();
  if (!res.Exists("input.json")) {
    world_.GetLog().Write("Input: content/input.json not found; only touch and scripted input work");
    return;
  }
  try {
    const nlohmann::json& mapping = res.Json("input.json");
    mapping_.LoadMapping(mapping, "input.json");
    contentMap_ = mapping;
    keyMap_ = mapping;
  } catch (const ContentError& e) {
    world_.GetLog().Error(std::string("Input: ") + e.what());
    return;
  }
  nlohmann::json user = ReadUserKeyMap();
  if (user.empty()) return;
  nlohmann::json merged = contentMap_;
  for (auto& [section, entries] : user.items()) {
    if (!entries.is_object() || !merged.contains(section)) {
      merged[section] = entries;  // LoadMapping names what is wrong with it
      continue;
    }
    for (auto& [name, entry] : entries.items()) merged[section][name] = entry;
  }
  const std::string& own = world_.Settings().keyMapPath;
  try {
    mapping_.LoadMapping(merged, own);
    keyMap_ = std::move(merged);
    world_.GetLog().Write("Input: keys of " + own + " over content/input.json");
  } catch (const ContentError& e) {
    world_.GetLog().Error(std::string("Input: ") + e.what() + "; the content's key map is used");
    mapping_.LoadMapping(contentMap_, "input.json");
  }
}

nlohmann::json Input::ReadUserKeyMap() const {
  const std::string& own = world_.Settings().keyMapPath;
  std::error_code ec;
  if (own.empty() || !std::filesystem::exists(own, ec)) return nlohmann::json::object();
  // The content's map is read-only once installed; the player's entries go over it, name by name. A broken
  // file is reported and the content's map kept whole.
  std::ifstream in(own);
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json user = nlohmann::json::parse(text.str(), nullptr, false);
  if (user.is_discarded() || !user.is_object()) {
    world_.GetLog().Error("Input: " + own + " is not a JSON object; the content's key map is used");
    return nlohmann::json::object();
  }
  return user;
}

bool Input::WriteUserKeyMap(const nlohmann::json& user) {
  const std::string& own = world_.Settings().keyMapPath;
  if (own.empty()) {
    world_.GetLog().Error("Input: no settings folder to keep the player's keys in");
    return false;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(own);
  if (user.empty()) {
    fs::remove(target, ec);
    if (ec) {
      world_.GetLog().Error("Input: cannot remove " + own + ": " + ec.message());
      return false;
    }
  } else {
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    // Written aside and renamed over the old file, so a crash leaves the old keys or the new ones.
    std::string tmp = own + ".new";
    {
      std::ofstream out(tmp, std::ios::trunc);
      out << user.dump(2) << "\n";
      out.flush();
      if (!out) {
        world_.GetLog().Error("Input: cannot write " + tmp);
        fs::remove(tmp, ec);
        return false;
      }
    }
    fs::rename(tmp, target, ec);
    if (ec) {
      world_.GetLog().Error("Input: cannot replace " + own + ": " + ec.message());
      fs::remove(tmp, ec);
      return false;
    }
  }
  LoadKeyMap();
  return true;
}

void Input::SampleInput() {
  pointers_.BeginFrame();
  devices_.Sample(pointers_);
  for (const InputDevices::PadNote& note : devices_.TakePadNotes()) {
    if (note.error)
      world_.GetLog().Error("Input: " + note.text);
    else
      world_.GetLog().Write("Input: " + note.text);
  }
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
