#include "frontend/i18n.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/core/application.h"
#include "platform/core/log.h"
#include "platform/core/preferences.h"
#include "platform/core/resources.h"
#include "platform/core/world.h"
#include "util/translation.h"

namespace fray {

namespace {

/// One application's table: each world has its own, loaded from its own content, with its errors in its own
/// log (a process of several worlds, such as the bots' or the tests', never shares one).
struct I18nState {
  std::map<std::string, std::string> fields;
  bool loaded = false;
  bool usable = true;
};

I18nState& State() {
  if (World* w = World::Current()) return w->State<I18nState>();
  // Tools that translate with no world at all.
  static I18nState outside;
  return outside;
}

// The cast to unsigned char is needed because std::tolower is undefined for most negative values,
// which a plain char can hold for non-ASCII bytes.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

I18nTable ParseI18n(std::string_view text, const std::string& file) {
  I18nTable table;
  size_t pos = 0;
  int lineNo = 0;
  // After a final line break `pos` equals text.size(); that gives one last empty line, which is
  // skipped.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // "\r\n" ends a line; a lone carriage return stays part of it.
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lineNo;
    pos = end + 1;
    if (line.empty() || line.front() == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(line.substr(0, eq));
    std::string value;
    std::string_view raw = line.substr(eq + 1);
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == 'n') {
        value += '\n';
        ++i;
      } else {
        value += raw[i];
      }
    }
    // The entries read so far stay in the table, so callers have to test `ok` before using them.
    if (table.entries.contains(key)) {
      table.ok = false;
      table.error = file + " line " + std::to_string(lineNo) + ": the key \"" + key + "\" is given twice";
      return table;
    }
    table.entries.emplace(std::move(key), std::move(value));
  }
  return table;
}

std::map<std::string, std::string>& I18n::Fields() {
  EnsureLoaded();
  return State().fields;
}

bool I18n::Usable() {
  EnsureLoaded();
  return State().usable;
}

std::string I18n::Translated(const std::string& key) {
  if (!Usable()) return key;
  auto it = Fields().find(key);
  return it == Fields().end() ? key : it->second;
}

std::string I18n::Fill(std::string pattern, const std::string& a, const std::string& b,
                       const std::string& c) {
  return Translation::Fill(std::move(pattern), a, b, c);
}

void I18n::EnsureLoaded() {
  if (State().loaded) return;
  LoadLanguage();
}

void I18n::LoadLanguage() {
  std::string code = Lower(ChosenLanguage());
  if (World* w = World::Current()) {
    LoadLanguage(w->GetResources(), &w->GetLog(), code);
  } else {
    Resources resources(Resources::DefaultContentDir());
    LoadLanguage(resources, nullptr, code);
  }
}

void I18n::LoadLanguage(Resources& resources, Log* log, const std::string& isoCode) {
  I18nState& s = State();
  s.loaded = true;
  s.usable = true;
  s.fields.clear();
  std::string c = Lower(isoCode);
  if (c == "en") return;
  std::string path = "I18n/" + c;
  std::optional<std::string> text = resources.ReadText(path + ".txt");
  std::string used = path;
  if (!text) {
    used = "I18n/en";
    text = resources.ReadText("I18n/en.txt");
  }
  if (!text) {
    s.usable = false;
    std::string line = "File not found for I18n: I18n/" + c + ".txt";
    if (log) log->Write(line);
    return;
  }
  I18nTable table = ParseI18n(*text, used + ".txt");
  if (!table.ok) {
    s.usable = false;
    if (log) log->Error("I18n: " + table.error + "; no label is translated");
    return;
  }
  s.fields = std::move(table.entries);
}

std::string I18n::GetLanguage() {
  return Lower(ChosenLanguage());
}

std::string I18n::ChosenLanguage() {
  if (World* w = World::Current()) {
    std::string chosen = Lower(w->GetPreferences().GetString(PREF_LANGUAGE, ""));
    // A stored code without a file (edited by hand, or a language since dropped) falls back to the system's.
    if (chosen == "en" ||
        (!chosen.empty() && chosen.size() == 2 && std::isalpha(static_cast<unsigned char>(chosen[0])) &&
         std::isalpha(static_cast<unsigned char>(chosen[1])) &&
         w->GetResources().Exists("I18n/" + chosen + ".txt"))) {
      std::string upper = chosen;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return upper;
    }
  }
  return Get2LetterISOCodeFromSystemLanguage();
}

std::string I18n::Get2LetterISOCodeFromSystemLanguage() {
  return CodeForSystemLanguage(Application::SystemLanguage());
}

std::string I18n::CodeForSystemLanguage(std::string_view iso639) {
  // ISO 639-1 codes of the languages the game knows, mapped to the codes that name the language files.
  static const std::map<std::string, std::string, std::less<>> codes = {
      {"af", "AF"}, {"ar", "AR"}, {"eu", "EU"}, {"be", "BY"}, {"bg", "BG"}, {"ca", "CA"}, {"zh", "ZH"},
      {"cs", "CS"}, {"da", "DA"}, {"nl", "NL"}, {"en", "EN"}, {"et", "ET"}, {"fo", "FO"}, {"fi", "FI"},
      {"fr", "FR"}, {"de", "DE"}, {"el", "EL"}, {"he", "IW"}, {"iw", "IW"}, {"hu", "HU"}, {"is", "IS"},
      {"id", "IN"}, {"in", "IN"}, {"it", "IT"}, {"ja", "JA"}, {"ko", "KO"}, {"lv", "LV"}, {"lt", "LT"},
      {"no", "NO"}, {"nb", "NO"}, {"nn", "NO"}, {"pl", "PL"}, {"pt", "PT"}, {"ro", "RO"}, {"ru", "RU"},
      {"sh", "SH"}, {"sr", "SH"}, {"hr", "SH"}, {"bs", "SH"}, {"sk", "SK"}, {"sl", "SL"}, {"es", "ES"},
      {"sv", "SV"}, {"th", "TH"}, {"tr", "TR"}, {"uk", "UK"}, {"vi", "VI"}};
  // For "he" this finds "IW", which LoadLanguage lower-cases, so the file read is I18n/iw.txt. An
  // unknown code becomes "EN" and so loads nothing.
  auto it = codes.find(Lower(std::string(iso639)));
  return it == codes.end() ? "EN" : it->second;
}

}  // namespace fray
