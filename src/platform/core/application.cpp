#include "platform/core/application.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace fray {

std::string Application::Version() {
#ifdef FRAY_VERSION
  return FRAY_VERSION;
#else
  return "0.0.0";
#endif
}

std::string Application::LanguageFromLocale(std::string_view locale) {
  std::string code;
  for (char c : locale) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (code.size() != 2) return "";  // "C", "POSIX" and the like name no language
  return code;
}

std::string Application::SystemLanguage() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      std::string code = LanguageFromLocale(v);
      if (!code.empty()) return code;
    }
  }
  return "en";
}

namespace {
std::function<bool(const std::string&)>& UrlOpener() {
  static std::function<bool(const std::string&)> opener;
  return opener;
}
}  // namespace

void Application::SetURLOpener(std::function<bool(const std::string&)> opener) {
  UrlOpener() = std::move(opener);
}

bool Application::OpenURL(const std::string& url) {
  // Only web links, and no shell: the link is one argument to the opener.
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  if (UrlOpener()) return UrlOpener()(url);
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return false;
  // Some openers stay until the browser closes: the game never waits for it (a frozen frame loop would
  // miss the network's time-out). A thread of its own reaps it, so it does not linger as a zombie.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace fray
