#pragma once
#include "app/launch_options.h"

namespace fray {

/// Runs the client with `options` until its window closes, the game quits or the frame count is reached;
/// returns the process exit code.
int RunClient(const LaunchOptions& options);

}  // namespace fray
