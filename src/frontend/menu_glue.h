#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/reflection.h"
#include "platform/input/input_devices.h"

namespace fray {

class Picker;
class Preferences;

/// The graphics quality picker: lists the renderer's quality levels and applies the chosen one.
class GraphicSettings : public Component {
 public:
  Ref<Picker> qualityDropdown;
  void Fields(FieldVisitor& v) override;
  /// Fills the picker with the level names and selects the current level.
  void Start() override;
  /// Makes the picker's selection the current quality level, costly changes included.
  void SetQuality();
};

/// The screen cut-out picker of the settings: how much of each edge a display's notch or rounded corners
/// take, which SDL2 does not report; the HUD keeps its controls out of it. The choice is stored by name in
/// the preference "SafeArea" and applies at once; at start-up a `--safe-area` on the command line wins.
class SafeAreaSettings : public Component {
 public:
  struct Preset {
    const char* name;  // the English text, also the key of the language files and the stored value
    ScreenInsets insets;
  };
  static constexpr const char* PREF_SAFE_AREA = "SafeArea";
  Ref<Picker> safeAreaDropdown;

  /// The choices in picker order, "No cut-outs" first.
  static const std::vector<Preset>& Presets();
  /// The insets of the stored choice; none when nothing, or a name no preset has, is stored.
  static ScreenInsets Stored(const Preferences& prefs);
  void Fields(FieldVisitor& v) override;
  /// Fills the picker with the translated choices and selects the stored one.
  void Start() override;
  /// Stores the picker's choice and hands its insets to the input devices.
  void SetSafeArea();
};

/// The language picker of the settings: "System language" first (the default), then each language the game
/// has a file for, by its own name. A choice is stored in the preference "Language" and the screen is built
/// again in that language.
class LanguageSettings : public Component {
 public:
  Ref<Picker> languageDropdown;
  /// The file codes behind the options after the first, in order ("en", "cs", "de", ...).
  std::vector<std::string> codes;

  /// Each language's name in that language, by lower-case file code; codes the game knows no name for are
  /// not offered.
  static const std::map<std::string, std::string>& NativeNames();
  void Fields(FieldVisitor& v) override;
  /// Fills the picker and selects the stored choice.
  void Start() override;
  /// Stores the picker's choice, loads its table and reloads the scene so every label follows.
  void SetLanguage();
};

/// Panel and scene calls for buttons.
class ButtonManager : public Component {
 public:
  /// Loads the scene with this build index (a local scene change).
  void LoadLevel(int numSense);
  void ShowPanel(Entity* obj);
  void HidePanel(Entity* obj);
};

enum class ResourceTypeOption : uint8_t { Scene = 0, Web = 1 };
FRAY_ENUM_NAMES(ResourceTypeOption, "Scene", "Web")

/// A button that loads a scene by name or opens a link.
class OnClickLoadSomething : public Component {
 public:
  ResourceTypeOption ResourceTypeToLoad = ResourceTypeOption::Scene;
  std::string ResourceToLoad;
  void Fields(FieldVisitor& v) override;
  void OnClick();
};

/// Tabs: shows one panel of `category` and hides the others.
class CategoryChange : public Component {
 public:
  std::vector<Ref<Entity>> category;
  void Fields(FieldVisitor& v) override;
  /// Hides every panel, then shows the one at `num` (none for an index outside the list).
  void ChangeCategory(int num);
};

/// Opens the link of content/config.json key "profileUrl" (the maker's social-media profile).
class Url : public Component {
 public:
  void url();
};
/// Opens the link of content/config.json key "developerPageUrl" (the maker's page in the app store).
class Url2 : public Component {
 public:
  void url2();
};
/// Opens the link of content/config.json key "videoSiteUrl" (a video site's home page).
class Url3 : public Component {
 public:
  void url3();
};

/// Opens a link named by a key of content/config.json in the system browser; logs why when it cannot.
bool OpenConfiguredLink(World& world, const std::string& key);
/// The link of content/config.json under `key`, or "" when there is none.
std::string ConfiguredLink(World& world, const std::string& key);

/// Hides its entity (a link button) on start when content/config.json has no link under `key`.
class ShowIfLinkConfigured : public Component {
 public:
  std::string key;
  void Fields(FieldVisitor& v) override;
  void Start() override;
};

/// The pause menu: the "Pause" button shows it, Escape (or the resume button) hides it. The game goes on.
class Pause : public Component {
 public:
  bool isPaused = false;
  Ref<Entity> menu;
  void Fields(FieldVisitor& v) override;
  void Update() override;
  void ResumeButton(bool state);
};

/// Quits the application when Escape (the phone's back key) goes down.
class QuitOnEscapeOrBack : public Component {
 public:
  void Update() override;
};

}  // namespace fray
