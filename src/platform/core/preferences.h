#pragma once
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace fray {

class Log;

/// The player's persisted choices: ints, floats and strings by key, stored as a JSON file.
class Preferences {
 public:
  /// A store that lives in memory only (tests, bots).
  Preferences() = default;
  /// A store backed by the file at `path`; an unreadable file is moved aside and reported to `log`.
  Preferences(std::string path, Log* log);

  int GetInt(const std::string& key, int defaultValue = 0) const;
  void SetInt(const std::string& key, int value);
  float GetFloat(const std::string& key, float defaultValue = 0) const;
  void SetFloat(const std::string& key, float value);
  std::string GetString(const std::string& key, const std::string& defaultValue = "") const;
  void SetString(const std::string& key, const std::string& value);
  bool HasKey(const std::string& key) const { return values_.contains(key); }
  void DeleteKey(const std::string& key);
  void DeleteAll();
  /// Writes the store to its file through a temporary file and a rename; true on success or when in memory.
  bool Flush();
  /// True when there are changes not yet flushed.
  bool Dirty() const { return dirty_; }
  const std::string& Path() const { return path_; }

  /// $FRAY_PREFS_PATH, else $XDG_CONFIG_HOME/fraybox/prefs.json, else ~/.config/fraybox/prefs.json.
  static std::string DefaultPath();

 private:
  void Load();
  std::string path_;
  Log* log_ = nullptr;
  nlohmann::json values_ = nlohmann::json::object();
  bool dirty_ = false;
};

}  // namespace fray
