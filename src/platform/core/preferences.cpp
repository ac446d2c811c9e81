#include "platform/core/preferences.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/core/log.h"

namespace fray {

namespace fs = std::filesystem;

Preferences::Preferences(std::string path, Log* log) : path_(std::move(path)), log_(log) {
  Load();
}

std::string Preferences::DefaultPath() {
  if (const char* p = std::getenv("FRAY_PREFS_PATH"); p && *p) return p;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/fraybox/prefs.json";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config/fraybox/prefs.json";
  return "fraybox-prefs.json";
}

void Preferences::Load() {
  std::error_code ec;
  if (path_.empty() || !fs::exists(path_, ec)) return;
  std::ifstream in(path_, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  nlohmann::json parsed = nlohmann::json::parse(buf.str(), nullptr, false);
  if (in && !parsed.is_discarded() && parsed.is_object()) {
    values_ = std::move(parsed);
    return;
  }
  // Keep the unreadable file for inspection instead of overwriting it on the next flush.
  std::string aside = path_ + ".corrupt";
  for (int i = 1; fs::exists(aside, ec); ++i) aside = path_ + ".corrupt." + std::to_string(i);
  fs::rename(path_, aside, ec);
  if (log_) {
    log_->Write("Preferences: cannot read " + path_ +
                (ec ? " (and could not move it aside: " + ec.message() + ")" : ", moved it to " + aside) +
                "; starting with empty preferences");
  }
}

int Preferences::GetInt(const std::string& key, int defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end() || !it->is_number_integer()) return defaultValue;
  return it->get<int>();
}

void Preferences::SetInt(const std::string& key, int value) {
  values_[key] = value;
  dirty_ = true;
}

float Preferences::GetFloat(const std::string& key, float defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end() || !it->is_number_float()) return defaultValue;
  return it->get<float>();
}

void Preferences::SetFloat(const std::string& key, float value) {
  values_[key] = static_cast<double>(value);
  dirty_ = true;
}

std::string Preferences::GetString(const std::string& key, const std::string& defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end() || !it->is_string()) return defaultValue;
  return it->get<std::string>();
}

void Preferences::SetString(const std::string& key, const std::string& value) {
  values_[key] = value;
  dirty_ = true;
}

void Preferences::DeleteKey(const std::string& key) {
  dirty_ |= values_.erase(key) > 0;
}

void Preferences::DeleteAll() {
  values_ = nlohmann::json::object();
  dirty_ = true;
}

bool Preferences::Flush() {
  if (path_.empty()) {
    dirty_ = false;
    return true;
  }
  std::error_code ec;
  fs::path target(path_);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  std::string tmp = path_ + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << values_.dump(2) << '\n';
    out.flush();
    if (!out) {
      if (log_) log_->Write("Preferences: cannot write " + tmp);
      fs::remove(tmp, ec);
      return false;
    }
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    if (log_) log_->Write("Preferences: cannot replace " + path_ + ": " + ec.message());
    fs::remove(tmp, ec);
    return false;
  }
  dirty_ = false;
  return true;
}

}  // namespace fray
