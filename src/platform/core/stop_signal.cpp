#include "platform/core/stop_signal.h"

#include <csignal>

namespace fray {

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnStopSignal(int) {
  stopRequested.store(true);
}

}  // namespace

void InstallStopSignals(std::initializer_list<int> signals) {
  for (int s : signals) std::signal(s, OnStopSignal);
}

std::atomic<bool>& StopRequested() {
  return stopRequested;
}

}  // namespace fray
