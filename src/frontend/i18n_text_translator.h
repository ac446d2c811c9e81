#pragma once
#include <string>

#include "platform/core/component.h"

namespace fray {

/// On start, translates every text label that is active in the scene through the I18n table; "ISOCode"
/// labels show the language code. One per scene: a second one would look up translated texts as keys.
class I18nTextTranslator : public Component {
 public:
  /// The key of the label handled last.
  std::string TextId;

  void Fields(FieldVisitor& v) override;
  void Start() override;
  /// Translates the labels active now.
  void TranslateScene();
};

}  // namespace fray
