#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace fray {

/// Facts about the running program and the device it runs on.
class Application {
 public:
  /// The game's version string, sent as the game version when connecting.
  static std::string Version();
  /// Two-letter lower-case code of the system language ("de" from LANG=de_DE.UTF-8), "en" when unknown.
  static std::string SystemLanguage();
  /// The language code part of a locale string such as "pt_BR.UTF-8"; "" when it has none.
  static std::string LanguageFromLocale(std::string_view locale);
  /// Opens an http or https link in the system browser without a shell and without waiting for it; false
  /// when refused or the opener could not start.
  static bool OpenURL(const std::string& url);
  /// Replaces how links are opened (tests, platforms without a desktop browser); an empty function restores
  /// the system browser. Checks on the link still apply first.
  static void SetURLOpener(std::function<bool(const std::string&)> opener);
};

}  // namespace fray
