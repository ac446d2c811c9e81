#include "platform/core/preferences.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/core/log.h"

namespace fray {

namespace fs = std::filesystem;

namespace {

// Temporary files are "<file>.tmp.<pid>.<n>": each process writes its own, so two clients on one machine
// never write into the same file, and the name says whose it was.
const char* const TEMP_MARK = ".tmp.";

std::string TempName(const std::string& path) {
  static std::atomic<unsigned> serial{0};
  return path + TEMP_MARK + std::to_string(getpid()) + "." + std::to_string(serial++);
}

// Removes the temporary files that killed processes left next to `path`; a live writer's stay.
void RemoveStaleTemps(const std::string& path) {
  std::error_code ec;
  fs::path target(path);
  std::string prefix = target.filename().string() + TEMP_MARK;
  fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    char* end = nullptr;
    long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || !end || *end != '.') continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove(entry.path(), ec);
  }
}

// Writes all of `text` to a new file and waits until it is on the disk; false with errno set on failure.
bool WriteDurably(const std::string& file, const std::string& text) {
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int saved = errno;
      close(fd);
      errno = saved;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return false;
  }
  return close(fd) == 0;
}

}  // namespace

Preferences::Preferences(std::string path, Log* log) : path_(std::move(path)), log_(log) {
  Load();
  if (!path_.empty()) RemoveStaleTemps(path_);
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
    log_->Error("Preferences: cannot read " + path_ +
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
  // The whole file reaches the disk under a name of this process before it takes the real name in one
  // rename: a reader, another client or a crash sees the old file or the new one, never a part of one.
  std::string tmp = TempName(path_);
  if (!WriteDurably(tmp, values_.dump(2) + "\n")) {
    if (log_) log_->Error("Preferences: cannot write " + tmp + ": " + std::strerror(errno));
    fs::remove(tmp, ec);
    return false;
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    if (log_) log_->Error("Preferences: cannot replace " + path_ + ": " + ec.message());
    fs::remove(tmp, ec);
    return false;
  }
  // The rename itself lasts once the folder's entry is on the disk too.
  int dir =
      open(target.has_parent_path() ? target.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  dirty_ = false;
  return true;
}

}  // namespace fray
