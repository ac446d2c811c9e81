#pragma once
#include <atomic>

namespace fray {

/// Ctrl+C (SIGINT) or a termination request (SIGTERM) asks a program to stop: once these are installed,
/// either sets the flag StopRequested() returns, which the program's main loop polls to end the way it ends
/// otherwise (preferences written, rooms left, the server's peers told).
void InstallStopSignals();
/// True once a stop signal has come.
std::atomic<bool>& StopRequested();

}  // namespace fray
