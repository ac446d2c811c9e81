#include "platform/core/log.h"

#include "platform/core/log_format.h"
#include "platform/core/world.h"

namespace fray {

Log::~Log() {
  if (file_) std::fclose(file_);
}

void Log::Write(std::string line) {
  Append(std::move(line), false);
}

void Log::Error(std::string line) {
  ++errors_;
  if (errorListener_) errorListener_(line);
  Append(std::move(line), true);
}

void Log::Append(std::string line, bool failure) {
  LogLevel level = failure ? LogLevel::ERROR : LevelOfLine(line);
  // An empty line (a preference with nothing stored, say) tells a reader of the terminal nothing.
  if (echo_ && !line.empty()) WriteLogLine(echo_, level, subsystem_, line);
  if (file_ && !line.empty()) WriteLogLine(file_, level, subsystem_, line);
  if (listener_) listener_(line);
  lines_.push_back(std::move(line));
  if (lines_.size() > MAX_LINES) lines_.pop_front();
}

bool Log::Contains(std::string_view text) const {
  for (auto& l : lines_)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

int Log::Count(std::string_view text) const {
  int n = 0;
  for (auto& l : lines_)
    if (l.find(text) != std::string::npos) ++n;
  return n;
}

void Log::EchoTo(std::FILE* stream, std::string subsystem) {
  echo_ = stream;
  subsystem_ = std::move(subsystem);
}

bool Log::WriteToFile(const std::string& path) {
  // The old file is closed first; if opening fails, file output stays off.
  if (file_) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "a");
  return file_ != nullptr;
}

void LogLine(std::string line) {
  if (World* w = World::Current()) {
    w->GetLog().Write(std::move(line));
  } else {
    if (!line.empty()) WriteLogLine(stderr, LevelOfLine(line), "game", line);
  }
}

void LogError(std::string line) {
  if (World* w = World::Current()) {
    w->GetLog().Error(std::move(line));
  } else {
    if (!line.empty()) WriteLogLine(stderr, LogLevel::ERROR, "game", line);
  }
}

}  // namespace fray
