// Feeds arbitrary bytes to the template loader: broken content must fail with a ContentError, never crash.
#include <cstddef>
#include <cstdint>

#include "platform/core/content.h"
#include "platform/core/world.h"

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
