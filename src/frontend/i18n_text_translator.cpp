#include "frontend/i18n_text_translator.h"

#include "frontend/i18n.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"

namespace fray {

void I18nTextTranslator::Fields(FieldVisitor& v) {
  v("TextId", TextId);
}

void I18nTextTranslator::Start() {
  TranslateScene();
}

void I18nTextTranslator::TranslateScene() {
  // A failed load leaves every label, "ISOCode" ones included, as the scene has it.
  if (!I18n::Usable()) return;
  const auto& fields = I18n::Fields();
  for (Text* label : GetWorld().FindObjectsOfType<Text>()) {
    if (label->text.empty()) continue;
    TextId = label->text;
    if (TextId == "ISOCode") {
      label->text = I18n::GetLanguage();
    } else if (auto it = fields.find(TextId); it != fields.end()) {
      label->text = it->second;
    }
  }
}

}  // namespace fray
