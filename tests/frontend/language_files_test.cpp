#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>

#include "frontend/i18n.h"
#include "platform/core/resources.h"
#include "platform/render/render_system.h"

namespace fs = std::filesystem;
using namespace fray;

namespace {

// A missing file comes back like a broken one, with ok false and a reason in error, so callers
// need only one check.
I18nTable Read(Resources& r, const std::string& code) {
  auto text = r.ReadText("I18n/" + code + ".txt");
  if (!text) return {{}, false, "missing"};
  return ParseI18n(*text, "I18n/" + code + ".txt");
}

// Every non-empty text a player reads below a template or scene entity: labels and text-field placeholders.
void Labels(const nlohmann::json& e, std::set<std::string>& out) {
  if (e.is_array()) {
    for (const auto& x : e) Labels(x, out);
    return;
  }
  if (e.contains("components"))
    for (const auto& c : e["components"]) {
      if (c.value("type", "") == "Text" && c.contains("text")) out.insert(c["text"].get<std::string>());
      if (c.value("type", "") == "TextInput" && !c.value("placeholder", "").empty())
        out.insert(c["placeholder"].get<std::string>());
    }
  if (e.contains("children"))
    for (const auto& c : e["children"]) Labels(c, out);
}

bool NeedsNoTranslation(const std::string& s) {
  if (s == "ISOCode" || s == "X" || s == ">>" || s == "FRAYBOX") return true;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || c == '/' || c == '-';
  });
}

}  // namespace

TEST(LanguageFiles, EveryLanguageTranslatesEveryEnglishKey) {
  Resources r(Resources::DefaultContentDir());
  I18nTable en = Read(r, "en");
  ASSERT_TRUE(en.ok) << en.error;
  for (auto& [k, v] : en.entries) EXPECT_EQ(k, v) << "the English file maps each scene text to itself";
  int languages = 0;
  for (const auto& entry : fs::directory_iterator(r.ContentDir() + "/I18n")) {
    std::string code = entry.path().stem().string();
    if (code == "en") continue;
    ++languages;
    // EN is the answer for a code the game does not know, and the English file was skipped above,
    // so EN here means that no system language could ever select this file.
    EXPECT_NE(I18n::CodeForSystemLanguage(code), "EN") << code << " is no language the game can select";
    I18nTable t = Read(r, code);
    ASSERT_TRUE(t.ok) << t.error;
    for (auto& [k, v] : en.entries) {
      auto it = t.entries.find(k);
      ASSERT_NE(it, t.entries.end()) << code << " lacks \"" << k << "\"";
      EXPECT_FALSE(it->second.empty()) << code << " " << k;
    }
    // The other direction: a key that English lacks is usually a misspelt or outdated one and
    // would never be looked up.
    for (auto& [k, v] : t.entries) EXPECT_TRUE(en.entries.contains(k)) << code << " has an unknown key " << k;
  }
  // Guards against passing without having compared anything, for example if the folder held only
  // the English file.
  EXPECT_GE(languages, 10);
}

TEST(LanguageFiles, EveryHudAndScreenLabelHasAnEntry) {
  Resources r(Resources::DefaultContentDir());
  I18nTable en = Read(r, "en");
  for (const char* name : {"templates/PlayerCanvas", "templates/MobileAircraftControls",
                           "templates/LoadoutPanel", "templates/SettingsPanel", "scenes/MainMenu"}) {
    std::set<std::string> labels;
    const nlohmann::json& j = r.Json(std::string(name) + ".json");
    Labels(j.contains("entities") ? j["entities"] : j, labels);
    EXPECT_FALSE(labels.empty()) << name;
    for (const std::string& l : labels) {
      if (NeedsNoTranslation(l)) continue;
      EXPECT_TRUE(en.entries.contains(l)) << name << ": \"" << l << "\"";
    }
  }
  // The quality picker's options are the renderer's level names.
  for (const std::string& level : RenderSystem::QualityNames())
    EXPECT_TRUE(en.entries.contains(level)) << "quality level \"" << level << "\"";
}
