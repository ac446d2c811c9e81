#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "frontend/i18n.h"
#include "frontend/i18n_text_translator.h"
#include "frontend/menu_glue.h"
#include "platform/core/resources.h"
#include "platform/core/world.h"
#include "platform/render/render_system.h"
#include "platform/ui/ui.h"

namespace fs = std::filesystem;
using namespace fray;

namespace {

// A content folder holding only the language files a case gives.
struct LangDir {
  fs::path dir;
  using Files = std::map<std::string, std::string>;
  // The process id and a running number make each folder unique, also for several cases within one
  // run. Files are written in binary so that \r\n and \n reach the parser exactly as given.
  explicit LangDir(const Files& files) {
    dir = fs::temp_directory_path() /
          ("fray_i18n_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++));
    fs::create_directories(dir / "I18n");
    for (auto& [name, text] : files) std::ofstream(dir / "I18n" / name, std::ios::binary) << text;
  }
  ~LangDir() { fs::remove_all(dir); }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

// Sets the system language for one case.
struct SystemLanguage {
  std::string saved;
  // Tells a variable that was unset from one that was set to an empty string; the first must be
  // removed again, not set to "".
  bool had = false;
  explicit SystemLanguage(const char* locale) {
    // The value is copied, because the pointer from getenv may no longer be valid after setenv.
    if (const char* v = std::getenv("LC_ALL")) saved = v, had = true;
    // LC_ALL takes precedence over LANG and the other LC_ variables, so the machine's own settings
    // do not matter.
    setenv("LC_ALL", locale, 1);
  }
  ~SystemLanguage() { had ? setenv("LC_ALL", saved.c_str(), 1) : unsetenv("LC_ALL"); }
};

// Passing a parent lets a case hide the label by switching the parent off.
Text& Label(World& w, const std::string& text, Entity* parent = nullptr) {
  Entity& e = w.CreateEntity("Label", parent);
  auto& t = e.AddComponent<Text>();
  t.text = text;
  return t;
}

}  // namespace

// Each line is cut at its first equals sign and nothing is trimmed. A line without one is skipped,
// while "=empty key" is a valid entry whose key is the empty string.
TEST(I18nFormat, EntriesCommentsAndLineEnds) {
  struct Case {
    const char* what;
    std::string text;
    std::map<std::string, std::string> want;
  };
  std::vector<Case> cases = {
      {"comment holding an equals sign is skipped", "#Play=Spielen\nPlay=Jouer\n", {{"Play", "Jouer"}}},
      {"first equals sign ends the key; an empty value is allowed", "Play=\n", {{"Play", ""}}},
      {"a second equals sign belongs to the value", "a=b=c\n", {{"a", "b=c"}}},
      {"backslash-n becomes a line break", "Two=one\\ntwo\n", {{"Two", "one\ntwo"}}},
      {"Windows and Unix line ends mixed", "A=1\r\nB=2\nC=3\r\n", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
      {"a lone carriage return is no line end", "A=1\rB=2\n", {{"A", "1\rB=2"}}},
      {"blanks are kept on both sides", "Key = v \n", {{"Key ", " v "}}},
      {"lines without equals and blank lines are skipped",
       "\nnothing here\n\n=empty key\n",
       {{"", "empty key"}}},
      {"comment only at the first character", " #x=y\n", {{" #x", "y"}}},
      {"last line without a line end", "A=1\nB=2", {{"A", "1"}, {"B", "2"}}},
  };
  for (const Case& c : cases) {
    I18nTable t = ParseI18n(c.text, "I18n/xx.txt");
    EXPECT_TRUE(t.ok) << c.what;
    EXPECT_EQ(t.entries, c.want) << c.what;
  }
}

TEST(I18nFormat, DuplicateKeyStopsWithTheLine) {
  I18nTable t = ParseI18n("A=1\nB=2\n# note\nA=3\nC=4\n", "I18n/de.txt");
  EXPECT_FALSE(t.ok);
  EXPECT_NE(t.error.find("I18n/de.txt line 4"), std::string::npos) << t.error;
  EXPECT_FALSE(t.entries.contains("C"));
}

// Most codes are just upper-cased, but some languages have a file code of their own, such as be to
// BY and he to IW. Unknown and empty codes become EN, so EN alone does not say that the language
// was recognised.
TEST(I18nCodes, SystemLanguageToFileCodes) {
  std::vector<std::pair<const char*, const char*>> cases = {
      {"de", "DE"}, {"be", "BY"}, {"he", "IW"}, {"id", "IN"}, {"nb", "NO"}, {"zh", "ZH"},
      {"en", "EN"}, {"xx", "EN"}, {"", "EN"},   {"PT", "PT"}, {"uk", "UK"}, {"hr", "SH"}};
  for (auto [iso, code] : cases) EXPECT_EQ(I18n::CodeForSystemLanguage(iso), code) << iso;
  SystemLanguage german("de_DE.UTF-8");
  EXPECT_EQ(I18n::Get2LetterISOCodeFromSystemLanguage(), "DE");
  EXPECT_EQ(I18n::GetLanguage(), "de");
}

TEST(I18nTranslator, GermanLabelsTranslatedInactiveOnesLeft) {
  LangDir content(LangDir::Files{{"de.txt", "Play=Spielen\r\nSettings=Einstellungen\nTwo=eins\\nzwei\n"}});
  SystemLanguage german("de_DE.UTF-8");
  WorldSettings s;
  s.contentDir = content.dir.string();
  World w(s);
  World::Scope scope(w);
  Text& play = Label(w, "Play");
  Text& two = Label(w, "Two");
  Text& iso = Label(w, "ISOCode");
  Text& unknown = Label(w, "Quit");
  Entity& hidden = w.CreateEntity("Hidden");
  Text& under = Label(w, "Settings", &hidden);
  hidden.SetActive(false);
  auto& translator = w.CreateEntity("Translator").AddComponent<I18nTextTranslator>();
  w.Frame(0.02f);
  EXPECT_EQ(play.text, "Spielen");
  EXPECT_EQ(two.text, "eins\nzwei");
  EXPECT_EQ(iso.text, "de");
  EXPECT_EQ(unknown.text, "Quit");
  EXPECT_EQ(under.text, "Settings");
  EXPECT_FALSE(translator.TextId.empty());
}

// Each world has its own table, from its own content, with its errors in its own log: two clients of one
// process (bots, tests) never see each other's.
TEST(I18nTranslator, EachWorldTranslatesFromItsOwnTable) {
  LangDir good(LangDir::Files{{"de.txt", "Play=Spielen\n"}});
  LangDir broken(LangDir::Files{{"de.txt", "Play=Los\nPlay=Los!\n"}});
  SystemLanguage german("de_DE.UTF-8");
  WorldSettings a, b;
  a.contentDir = good.dir.string();
  b.contentDir = broken.dir.string();
  World first(a), second(b);
  Text* labels[2] = {};
  World* worlds[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    World::Scope scope(*worlds[i]);
    labels[i] = &Label(*worlds[i], "Play");
    worlds[i]->CreateEntity("Translator").AddComponent<I18nTextTranslator>();
    worlds[i]->Frame(0.02f);
  }
  EXPECT_EQ(labels[0]->text, "Spielen");
  EXPECT_EQ(labels[1]->text, "Play") << "its own file is broken: nothing of it is translated";
  EXPECT_FALSE(first.GetLog().Contains("given twice"));
  EXPECT_TRUE(second.GetLog().Contains("given twice"));
  World::Scope scope(first);
  EXPECT_TRUE(I18n::Usable());
  EXPECT_EQ(I18n::Fields().at("Play"), "Spielen");
}

TEST(I18nTranslator, TheQualityPickersOptionsFollowTheSystemLanguage) {
  // The game's own language files; the choice keeps selecting the level by its index.
  struct Case {
    const char* locale;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", {"Niedrig", "Mittel", "Hoch"}},
      {"fr_FR.UTF-8", {"Basse", "Moyenne", "Haute"}},
      {"ru_RU.UTF-8", {"Низкое", "Среднее", "Высокое"}},
      {"en_US.UTF-8", RenderSystem::QualityNames()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    SystemLanguage language(c.locale);
    World w;
    World::Scope scope(w);
    Entity& e = w.CreateEntity("QualityPicker");
    auto& picker = e.AddComponent<Picker>();
    auto& settings = e.AddComponent<GraphicSettings>();
    settings.qualityDropdown = Ref<Picker>(&picker);
    w.Frame(0.02f);
    EXPECT_EQ(picker.options, c.options);
    picker.SetValue(1);
    settings.SetQuality();
    EXPECT_EQ(w.System<RenderSystem>().GetQualityLevel(), 1);
  }
}

TEST(I18nTranslator, EnglishOrUnknownLanguageReadsNoFile) {
  for (const char* locale : {"en_GB.UTF-8", "xx_YY"}) {
    LangDir content(LangDir::Files{{"en.txt", "Play=WRONG\n"}});
    SystemLanguage lang(locale);
    WorldSettings s;
    s.contentDir = content.dir.string();
    World w(s);
    World::Scope scope(w);
    EXPECT_TRUE(I18n::Fields().empty()) << locale;
    Text& play = Label(w, "Play");
    Text& iso = Label(w, "ISOCode");
    w.CreateEntity("Translator").AddComponent<I18nTextTranslator>();
    w.Frame(0.02f);
    EXPECT_EQ(play.text, "Play") << locale;
    EXPECT_EQ(iso.text, "en") << locale;
  }
}

TEST(I18nTranslator, MissingLanguageFileFallsBackToEnglish) {
  LangDir content(LangDir::Files{{"en.txt", "Play=Play!\n"}});
  SystemLanguage german("de_DE.UTF-8");
  WorldSettings s;
  s.contentDir = content.dir.string();
  World w(s);
  World::Scope scope(w);
  Text& play = Label(w, "Play");
  Text& iso = Label(w, "ISOCode");
  w.CreateEntity("Translator").AddComponent<I18nTextTranslator>();
  w.Frame(0.02f);
  EXPECT_EQ(play.text, "Play!");
  EXPECT_EQ(iso.text, "de");
}

TEST(I18nTranslator, NoFileOrDuplicateKeyLeavesEveryLabel) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    const char* logLine;
  };
  std::vector<Case> cases = {
      {"no file at all", {}, "File not found for I18n: I18n/fr.txt"},
      {"duplicate key", {{"fr.txt", "Play=Jouer\nPlay=Jouer encore\n"}}, "I18n/fr.txt line 2"},
  };
  for (const Case& c : cases) {
    LangDir content(c.files);
    SystemLanguage french("fr_FR.UTF-8");
    WorldSettings s;
    s.contentDir = content.dir.string();
    World w(s);
    World::Scope scope(w);
    EXPECT_FALSE(I18n::Usable()) << c.what;
    EXPECT_TRUE(w.GetLog().Contains(c.logLine)) << c.what;
    Text& play = Label(w, "Play");
    Text& iso = Label(w, "ISOCode");
    w.CreateEntity("Translator").AddComponent<I18nTextTranslator>();
    w.Frame(0.02f);
    EXPECT_EQ(play.text, "Play") << c.what;
    EXPECT_EQ(iso.text, "ISOCode") << c.what;
  }
}

// The Settings' choice wins over the system language; the match HUD, made after the scene's translation ran,
// and the text fields' placeholders follow it too ("SPAWN", "Leave" and "Say something..." stayed English).
TEST(I18nChoice, TheChosenLanguageReachesTheHudAndThePlaceholders) {
  SystemLanguage english("en_US.UTF-8");
  World w;
  World::Scope scope(w);
  Resources& r = w.GetResources();
  I18nTable de = ParseI18n(*r.ReadText("I18n/de.txt"), "I18n/de.txt");
  ASSERT_TRUE(de.ok);
  w.GetPreferences().SetString(I18n::PREF_LANGUAGE, "de");
  I18n::LoadLanguage();
  EXPECT_EQ(I18n::GetLanguage(), "de");
  Entity* hud = w.Instantiate("PlayerCanvas", {}, Quaternion::Identity());
  ASSERT_NE(hud, nullptr);
  w.Frame(0.02f);
  auto caption = [&](const char* path) { return hud->FindChild(path)->GetComponent<Text>()->text; };
  EXPECT_EQ(caption("SpawnMenuButton/Text"), de.entries.at("SPAWN"));
  EXPECT_EQ(caption("ExitButton/Text"), de.entries.at("Leave"));
  EXPECT_EQ(caption("RespawnPanel/RespawnButton/Text"), de.entries.at("RESPAWN")) << "hidden panels too";
  EXPECT_EQ(hud->FindChild("ChatInput")->GetComponent<TextInput>()->placeholder, "Schreib etwas...");

  // A stored code without a file falls back to the system language.
  w.GetPreferences().SetString(I18n::PREF_LANGUAGE, "xx");
  EXPECT_EQ(I18n::GetLanguage(), "en");
  w.GetPreferences().SetString(I18n::PREF_LANGUAGE, "");
  EXPECT_EQ(I18n::GetLanguage(), "en");
  I18n::LoadLanguage();
}

// Settings: "System language" first, then every language by its own name; a choice is stored and the menu
// comes back in that language, the create-room dialog included.
TEST(LanguageSettings, APickedLanguageIsStoredAndTheMenuReturnsInIt) {
  SystemLanguage english("en_US.UTF-8");
  World w;
  World::Scope scope(w);
  I18n::LoadLanguage();
  w.LoadSceneNow("MainMenu");
  w.Frame(0.02f);
  w.Frame(0.02f);
  // The settings panel starts hidden: look among every entity.
  LanguageSettings* settings = nullptr;
  for (Entity* e : w.AllEntities())
    if (auto* s = e->GetComponent<LanguageSettings>()) settings = s;
  ASSERT_NE(settings, nullptr);
  Picker* picker = settings->languageDropdown.Get();
  ASSERT_NE(picker, nullptr);
  ASSERT_GE(picker->OptionCount(), 13);
  EXPECT_EQ(picker->options[0], "System language");
  EXPECT_EQ(picker->Value(), 0) << "the system language is the default";
  int deutsch = picker->IndexOf("Deutsch");
  ASSERT_GT(deutsch, 0);
  EXPECT_GT(picker->IndexOf("Русский"), 0);
  EXPECT_GT(picker->IndexOf("English"), 0);
  picker->SetValue(deutsch);  // as the picker's own change event calls it
  settings->SetLanguage();
  EXPECT_EQ(w.GetPreferences().GetString(I18n::PREF_LANGUAGE), "de");
  w.Frame(0.02f);
  w.Frame(0.02f);
  Entity* heading = nullptr;
  for (Entity* e : w.AllEntities())
    if (e->Name() == "Heading" && e->Parent() && e->Parent()->Name() == "Window" && e->Parent()->Parent() &&
        e->Parent()->Parent()->Name() == "CreateRoomDialog")
      heading = e;
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->GetComponent<Text>()->text, "Raum erstellen")
      << "the dialog hidden at start is German too";
  Entity* join = nullptr;
  for (Entity* e : w.AllEntities())
    if (e->Name() == "JoinNameInput") join = e;
  ASSERT_NE(join, nullptr);
  EXPECT_NE(join->GetComponent<TextInput>()->placeholder, "Room name");
  w.GetPreferences().SetString(I18n::PREF_LANGUAGE, "");
  I18n::LoadLanguage();
}
