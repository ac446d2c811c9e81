// Feeds arbitrary bytes to the template loader: broken content must fail with a ContentError, never crash.
#include <cstddef>
#include <cstdint>

#include "game/game_components.h"
#include "platform/core/component_registry.h"
#include "platform/core/content.h"
#include "platform/core/world.h"
#include "platform/platform_components.h"

// Component types and UI methods are registered once, before the first input: without them every
// component in the input is unknown and the field loaders are never reached.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fray::RegisterPlatformComponents();
  fray::RegisterGameComponents();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fray::World world;
  auto j = nlohmann::json::parse(data, data + size, nullptr, false);
  if (j.is_discarded()) return 0;
  try {
    fray::ContentBuilder builder(world);
    builder.BuildTemplate(j, "fuzz.json", "Fuzz", nullptr);
    builder.Finish();
  } catch (const fray::ContentError&) {
  }
  for (fray::Entity* e : world.Roots()) world.Destroy(*e);
  world.Frame(0.02f);
  return 0;
}
