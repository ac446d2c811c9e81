#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fray {

/// Read-only access to the files under content/, addressed by relative paths such as "I18n/de".
class Resources {
 public:
  explicit Resources(std::string contentDir);
  const std::string& ContentDir() const { return dir_; }
  /// Full path of a content file, or nullopt for a path that is absolute, climbs out with "..", or is empty.
  std::optional<std::string> Resolve(std::string_view relPath) const;
  /// True if `relPath` names a file, with or without an extension ("Icons/ak_icon" finds Icons/ak_icon.png).
  bool Exists(std::string_view relPath) const;
  /// Text of `relPath` (".txt" added when the name has no extension), or nullopt if it cannot be read.
  std::optional<std::string> ReadText(std::string_view relPath) const;
  /// Parsed JSON file under content/, cached; throws `ContentError` naming the file and line when broken.
  /// Worlds of one process that read the same text share one parsed copy (it is read-only).
  const nlohmann::json& Json(const std::string& relPath);
  /// Content folder: $FRAY_CONTENT_DIR if set, else the first folder of content/, ../content and
  /// ../share/fraybox/content beside the executable, else the one the build was configured with.
  static std::string DefaultContentDir();
  /// DefaultContentDir's choice from the variable's value and the executable's folder (each empty when
  /// unset or unknown) and the configured folder.
  static std::string ChooseContentDir(std::string_view envValue, const std::string& exeDir,
                                      const std::string& builtIn);

 private:
  std::optional<std::string> FindWithAnyExtension(std::string_view relPath) const;
  std::string dir_;
  std::map<std::string, std::shared_ptr<const nlohmann::json>> jsonCache_;
};

}  // namespace fray
