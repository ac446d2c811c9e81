// Feeds arbitrary bytes to the material and sound loaders: a broken materials.json or sounds.json must fail
// with a ContentError, never crash, and whatever loads must build its textures and clips.
#include <cstddef>
#include <cstdint>

#include "platform/audio/sound_library.h"
#include "platform/core/component_registry.h"
#include "platform/core/content_error.h"
#include "platform/core/world.h"
#include "platform/platform_components.h"
#include "platform/render/material.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fray::RegisterPlatformComponents();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto j = nlohmann::json::parse(data, data + size, nullptr, false);
  if (j.is_discarded()) return 0;
  fray::World world;
  try {
    world.System<fray::MaterialLibrary>().LoadFromJson(j, "materials.json");
  } catch (const fray::ContentError&) {
  }
  try {
    auto& sounds = world.System<fray::SoundLibrary>();
    sounds.LoadFromJson(j, "sounds.json");
    for (const std::string& name : sounds.Names()) sounds.Find(name);
  } catch (const fray::ContentError&) {
  }
  return 0;
}
