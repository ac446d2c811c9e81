#pragma once
#include <map>
#include <string>
#include <string_view>

namespace fray {

class Log;
class Resources;

/// The result of reading one language file.
struct I18nTable {
  std::map<std::string, std::string> entries;
  /// False when the text broke the format (a key given twice); `error` names the line.
  bool ok = true;
  std::string error;
};

/// Reads a language file: lines end at "\r\n" or "\n"; lines starting with "#" and lines without "=" are
/// skipped; the key is everything before the first "=", the value everything after it (untrimmed), with
/// each backslash-n turned into a line break. A key given twice stops the reading with an error naming
/// `file` and the line number.
I18nTable ParseI18n(std::string_view text, const std::string& file);

/// The translation table of the current world (one per application: the client's world, each bot's), filled
/// from that world's content/I18n/<code>.txt on first use.
class I18n {
 public:
  /// The preference that holds the player's choice of language (a lower-case file code such as "de");
  /// absent or empty: the system language.
  static constexpr const char* PREF_LANGUAGE = "Language";
  /// The table: label key → translated text (loaded on first use).
  static std::map<std::string, std::string>& Fields();
  /// False once a load failed (no file, or a duplicate key): then no label of the world is translated.
  static bool Usable();
  /// The current world's translation of `key`, the key itself when it has none (English, a failed load).
  static std::string Translated(const std::string& key);
  /// `pattern` with "{0}", "{1}" and "{2}" replaced by the arguments in order (a translation may move them).
  static std::string Fill(std::string pattern, const std::string& a, const std::string& b = "",
                          const std::string& c = "");
  /// Empties the table and fills it for the chosen language (nothing for English), from the current
  /// world's resources, logging failures to its log.
  static void LoadLanguage();
  /// The same from explicit services (tests, tools); `log` may be nullptr.
  static void LoadLanguage(Resources& resources, Log* log, const std::string& isoCode);
  /// The chosen language's code in lower case ("de").
  static std::string GetLanguage();
  /// The language in force as an upper-case code: the current world's "Language" preference when it names
  /// a language the game has a file for (or English), else the system language.
  static std::string ChosenLanguage();
  /// The system language as an upper-case two-letter code of the language files ("EN" when unknown).
  static std::string Get2LetterISOCodeFromSystemLanguage();
  /// The code for a system language given as an ISO 639-1 code ("he" gives "IW", "be" gives "BY").
  static std::string CodeForSystemLanguage(std::string_view iso639);

 private:
  static void EnsureLoaded();
};

}  // namespace fray
