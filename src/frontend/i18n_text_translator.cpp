#include "frontend/i18n_text_translator.h"

#include <functional>

#include "frontend/i18n.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"

namespace fray {

namespace {

// The translation of one label text; "ISOCode" shows the language code; a text without an entry stays.
bool Translate(std::string& text) {
  if (text.empty()) return false;
  if (text == "ISOCode") {
    text = I18n::GetLanguage();
    return true;
  }
  const auto& fields = I18n::Fields();
  if (auto it = fields.find(text); it != fields.end()) {
    text = it->second;
    return true;
  }
  return false;
}

}  // namespace

void I18nTextTranslator::Fields(FieldVisitor& v) {
  v("TextId", TextId);
}

void I18nTextTranslator::Start() {
  TranslateScene();
}

void I18nTextTranslator::TranslateScene() {
  // A failed load leaves every label, "ISOCode" ones included, as the scene has it.
  if (!I18n::Usable()) return;
  for (Text* label : GetWorld().FindObjectsOfType<Text>()) {
    if (label->text.empty()) continue;
    TextId = label->text;
    Translate(label->text);
  }
  // A field's placeholder is read like a label ("Room name", "Say something..."), and so are a picker's
  // options (pickers report the chosen index, never the text).
  for (TextInput* field : GetWorld().FindObjectsOfType<TextInput>()) Translate(field->placeholder);
  for (Picker* picker : GetWorld().FindObjectsOfType<Picker>())
    for (std::string& option : picker->options) Translate(option);
}

void I18nTextTranslator::TranslateTree(Entity& root) {
  if (!I18n::Usable()) return;
  std::function<void(Entity&)> visit = [&](Entity& e) {
    for (Text* label : e.GetComponents<Text>()) Translate(label->text);
    for (TextInput* field : e.GetComponents<TextInput>()) Translate(field->placeholder);
    for (Picker* picker : e.GetComponents<Picker>())
      for (std::string& option : picker->options) Translate(option);
    for (Entity* child : e.Children()) visit(*child);
  };
  visit(root);
}

}  // namespace fray
