#pragma once
// The front end owns the translation table (frontend/i18n.h) and sits above the HUD and the match, which
// translate labels too: they reach the table through these calls, which the front end installs when it
// registers its components, so that nothing below it includes it.
#include <string>

namespace fray {

class Entity;

struct Translation {
  using TextFn = std::string (*)(const std::string& key);
  using TreeFn = void (*)(Entity& root);

  /// Installed once by RegisterFrontendComponents(); both work on the current world's table.
  static void Install(TextFn text, TreeFn tree);
  /// `key` in the current world's language; `key` itself when the table has no entry for it, when the
  /// table is unusable, or when no front end is installed (the server, tools).
  static std::string Text(const std::string& key);
  /// Translates the labels and placeholders of `root` and its descendants, shown or not (nothing when no
  /// front end is installed).
  static void Tree(Entity& root);
  /// `pattern` with "{0}", "{1}" and "{2}" replaced by the arguments in order (a translation may move them).
  static std::string Fill(std::string pattern, const std::string& a, const std::string& b = "",
                          const std::string& c = "");
};

}  // namespace fray
