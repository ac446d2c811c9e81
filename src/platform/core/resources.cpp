#include "platform/core/resources.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "platform/core/content_error.h"

namespace fray {

namespace fs = std::filesystem;

Resources::Resources(std::string contentDir)
    : dir_(contentDir.empty() ? DefaultContentDir() : std::move(contentDir)) {}

std::string Resources::ChooseContentDir(std::string_view envValue, const std::string& exeDir,
                                        const std::string& builtIn) {
  // The variable's value wins without a check that the folder exists; only the candidates beside
  // the executable are tested.
  if (!envValue.empty()) return std::string(envValue);
  if (!exeDir.empty()) {
    // A build tree (build/fraybox, build/tests/*), an unpacked folder, an installed prefix.
    fs::path exe(exeDir);
    // For an executable in /opt/game/bin this tries /opt/game/bin/content, /opt/game/content and
    // /opt/game/share/fraybox/content, in that order.
    for (const fs::path& candidate : {exe / "content", exe.parent_path() / "content",
                                      exe.parent_path() / "share" / "fraybox" / "content"}) {
      std::error_code ec;
      if (fs::is_directory(candidate, ec)) return candidate.string();
    }
  }
  return builtIn;
}

std::string Resources::DefaultContentDir() {
  const char* env = std::getenv("FRAY_CONTENT_DIR");
  std::error_code ec;
  // On Linux this link points at the running executable. If it cannot be read, the folder stays
  // empty and the search beside the executable is skipped.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  std::string exeDir = ec ? std::string() : exe.parent_path().string();
#ifdef FRAY_CONTENT_DIR
  const std::string builtIn = FRAY_CONTENT_DIR;
#else
  const std::string builtIn = "content";
#endif
  return ChooseContentDir(env ? env : "", exeDir, builtIn);
}

// Works on the text of the path alone, so a result does not mean that the file exists.
std::optional<std::string> Resources::Resolve(std::string_view relPath) const {
  if (relPath.empty()) return std::nullopt;
  fs::path p(relPath);
  if (p.is_absolute() || p.has_root_name()) return std::nullopt;
  // Whole path parts are compared: "a..b" is accepted, while "a/../b" is refused even though it
  // would stay inside.
  for (const auto& part : p)
    if (part == "..") return std::nullopt;
  return (fs::path(dir_) / p).string();
}

// An exact file name wins. Otherwise the folder is scanned for a file whose name without its last
// extension matches; if several do, the first in directory order is taken, and that order is
// unspecified.
std::optional<std::string> Resources::FindWithAnyExtension(std::string_view relPath) const {
  auto full = Resolve(relPath);
  if (!full) return std::nullopt;
  std::error_code ec;
  if (fs::is_regular_file(*full, ec)) return full;
  fs::path p(*full);
  if (!fs::is_directory(p.parent_path(), ec)) return std::nullopt;
  for (const auto& entry : fs::directory_iterator(p.parent_path(), ec)) {
    if (entry.is_regular_file(ec) && entry.path().stem() == p.filename()) return entry.path().string();
  }
  return std::nullopt;
}

bool Resources::Exists(std::string_view relPath) const {
  return FindWithAnyExtension(relPath).has_value();
}

std::optional<std::string> Resources::ReadText(std::string_view relPath) const {
  auto full = Resolve(relPath);
  if (!full) return std::nullopt;
  std::error_code ec;
  std::string path = *full;
  if (!fs::is_regular_file(path, ec)) {
    // Only a name without an extension gets a second try: "I18n/de" falls back to "I18n/de.txt".
    if (fs::path(path).has_extension()) return std::nullopt;
    path += ".txt";
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

namespace {

// The parsed files the worlds of this process hold, by full path; an entry is reused only for the same text
// (a test or tool may rewrite a file between two worlds).
struct SharedJson {
  size_t textHash = 0;
  size_t textSize = 0;
  std::weak_ptr<const nlohmann::json> json;
};

std::mutex sharedJsonMutex;
std::map<std::string, SharedJson> sharedJson;

}  // namespace

const nlohmann::json& Resources::Json(const std::string& relPath) {
  auto it = jsonCache_.find(relPath);
  if (it != jsonCache_.end()) return *it->second;
  auto full = Resolve(relPath);
  if (!full) throw ContentError(relPath + ": not a path inside the content folder");
  std::ifstream in(*full, std::ios::binary);
  if (!in) throw ContentError("content/" + relPath + ": cannot open file");
  std::stringstream buf;
  buf << in.rdbuf();
  std::string text = buf.str();
  size_t hash = std::hash<std::string>{}(text);
  std::lock_guard lock(sharedJsonMutex);
  SharedJson& shared = sharedJson[*full];
  if (shared.textHash == hash && shared.textSize == text.size()) {
    if (auto json = shared.json.lock()) return *jsonCache_.emplace(relPath, std::move(json)).first->second;
  }
  try {
    auto json = std::make_shared<const nlohmann::json>(nlohmann::json::parse(text));
    shared = {hash, text.size(), json};
    return *jsonCache_.emplace(relPath, std::move(json)).first->second;
  } catch (const nlohmann::json::parse_error& e) {
    // The parser's message carries the line and column.
    throw ContentError("content/" + relPath + ": " + e.what());
  }
}

}  // namespace fray
