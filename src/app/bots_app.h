#pragma once
#include "app/launch_options.h"

namespace fray {

/// `fraybox --bots N`: runs N headless bot clients against the room server (hosting one in-process when none
/// was named and nobody serves on this machine) until the duration is over or the process is told to stop,
/// then prints and writes their report; returns the process exit code.
int RunBots(const LaunchOptions& options);

}  // namespace fray
