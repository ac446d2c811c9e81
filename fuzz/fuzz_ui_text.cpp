// Feeds arbitrary bytes to what the UI and input read from outside: chat text with colour markup (other
// players write it), typed text, and the input mapping. Bad input must never crash.
#include <cstddef>
#include <cstdint>

#include "platform/core/component_registry.h"
#include "platform/core/content_error.h"
#include "platform/core/world.h"
#include "platform/platform_components.h"
#include "platform/ui/ui.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fray::RegisterPlatformComponents();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fray::World world;
  static fray::TextInput& field = world.CreateEntity("Field").AddComponent<fray::TextInput>();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const fray::TextRun& run : fray::ParseRichText(text, fray::Color::White()))
    if (run.text.empty()) __builtin_trap();
  (void)fray::StripRichText(text);

  field.characterLimit = size % 7 == 0 ? 0 : static_cast<int>(size % 40);
  field.Focus();
  std::vector<fray::KeyCode> keys;
  for (size_t i = 0; i < size && i < 16; ++i)
    keys.push_back(static_cast<fray::KeyCode>(data[i] % static_cast<int>(fray::KeyCode::Count)));
  field.ApplyTyping(std::string(text), keys);
  if (field.CaretPosition() > field.Text().size()) __builtin_trap();
  field.SetTextWithoutNotify("");

  auto j = nlohmann::json::parse(data, data + size, nullptr, false);
  if (!j.is_discarded()) {
    try {
      world.System<fray::Input>().Mapping().LoadMapping(j, "fuzz.json");
    } catch (const fray::ContentError&) {
    }
  }
  return 0;
}
