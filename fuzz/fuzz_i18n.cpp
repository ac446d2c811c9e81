// Feeds arbitrary bytes to the language file reader: a broken translation file must never crash.
#include <cstddef>
#include <cstdint>

#include "frontend/i18n.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  fray::I18nTable t = fray::ParseI18n(text, "I18n/xx.txt");
  if (t.ok != t.error.empty()) __builtin_trap();
  for (auto& [key, value] : t.entries)
    if (key.find('\n') != std::string::npos || value.size() > size) __builtin_trap();
  return 0;
}
