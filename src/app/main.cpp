#include <cstdio>
#include <string>
#include <vector>

#include "app/bots_app.h"
#include "app/client_app.h"
#include "game/game_components.h"
#include "platform/core/application.h"
#include "platform/core/component_registry.h"
#include "platform/platform_components.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(fray::LaunchUsage().c_str(), stdout);
      return 0;
    }
    if (a == "--version" || a == "-V") {
      std::printf("fraybox %s\n", fray::Application::Version().c_str());
      return 0;
    }
  }
  std::string error;
  auto options = fray::ParseLaunchOptions(args, &error);
  if (!options) {
    std::fprintf(stderr, "fraybox: %s\n%s", error.c_str(), fray::LaunchUsage().c_str());
    return 2;
  }
  fray::RegisterPlatformComponents();
  fray::RegisterGameComponents();
  if (options->bots > 0) return fray::RunBots(*options);
  return fray::RunClient(*options);
}
