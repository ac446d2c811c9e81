#pragma once
#include <atomic>
#include <csignal>
#include <initializer_list>

namespace fray {

/// Ctrl+C (SIGINT) or a termination request (SIGTERM) asks a program to stop: once these are installed,
/// each of `signals` sets the flag StopRequested() returns, which the program's main loop polls to end the
/// way it ends otherwise (preferences written, rooms left, the server's peers told).
void InstallStopSignals(std::initializer_list<int> signals = {SIGINT, SIGTERM});
/// True once a stop signal has come.
std::atomic<bool>& StopRequested();

}  // namespace fray
