#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/audio/synth.h"
#include "platform/core/world_system.h"

namespace fray {

class World;

/// The sounds of content/sounds.json (name → SoundDesc), synthesised once per world on first use.
class SoundLibrary : public WorldSystem {
 public:
  /// Made by `world.System<SoundLibrary>()`.
  explicit SoundLibrary(World& world) : world_(world) {}
  /// The clip named `name`, or nullptr; throws ContentError when sounds.json is broken.
  AudioClipPtr Find(const std::string& name);
  /// Every sound name in file order.
  std::vector<std::string> Names();
  /// Synthesises every sound now (the client does this at start-up).
  void Preload();
  /// Reads descriptions from a JSON object of name → description; throws ContentError naming `file` and
  /// entry.
  void LoadFromJson(const nlohmann::json& j, const std::string& file);

 private:
  void EnsureLoaded();
  World& world_;
  bool loaded_ = false;
  std::vector<std::string> order_;
  std::map<std::string, SoundDesc> descs_;
  std::map<std::string, std::string> descTexts_;  // each description as written, the key of its shared clip
  std::map<std::string, AudioClipPtr> clips_;
};

}  // namespace fray
