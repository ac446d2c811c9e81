#pragma once
#include <string>

#include "platform/core/component.h"

namespace fray {

class Entity;

/// On start, translates every text label that is active in the scene through the I18n table, and the
/// placeholders of its text fields and its pickers' options; "ISOCode" labels show the language code. One per
/// scene: a second one would look up translated texts as keys.
class I18nTextTranslator : public Component {
 public:
  /// The key of the label handled last.
  std::string TextId;

  void Fields(FieldVisitor& v) override;
  void Start() override;
  /// Translates the labels active now.
  void TranslateScene();
  /// Translates the labels and placeholders of `root` and its descendants, shown or not: a panel made after
  /// the scene's translation ran (the match HUD).
  static void TranslateTree(Entity& root);
};

}  // namespace fray
