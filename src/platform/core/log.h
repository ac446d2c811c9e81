#pragma once
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fray {

/// Plain log lines of one world; tests read them, the real client also echoes them to stderr or a file.
class Log {
 public:
  Log() = default;
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  /// Appends one line (a line break inside `line` is kept as part of it).
  void Write(std::string line);
  /// Appends a line that reports a failure where it happens (a lost or malformed message, a refused request,
  /// broken content, an exception): written as any line, and counted, so that what counts does not hang on
  /// the wording.
  void Error(std::string line);
  /// Failures reported since the log was made.
  int Errors() const { return errors_; }
  /// Every kept line, oldest first.
  std::vector<std::string> Lines() const { return {lines_.begin(), lines_.end()}; }
  /// True if some kept line contains `text`.
  bool Contains(std::string_view text) const;
  /// Number of kept lines that contain `text`.
  int Count(std::string_view text) const;
  void Clear() { lines_.clear(); }
  /// Echo every new line to `stream` (stderr in the client) in the shared line format (log_format.h), under
  /// the subsystem's name; nullptr stops it.
  void EchoTo(std::FILE* stream, std::string subsystem = "game");
  /// Also append every new line to the file at `path`, in the same format; false if it cannot be opened.
  bool WriteToFile(const std::string& path);
  /// Calls `listener` with every new line (an empty function stops it); it must not write to this log.
  void SetListener(std::function<void(const std::string&)> listener) { listener_ = std::move(listener); }
  /// Calls `listener` with every new failure line (an empty function stops it); it must not write to this
  /// log.
  void SetErrorListener(std::function<void(const std::string&)> listener) {
    errorListener_ = std::move(listener);
  }

 private:
  /// Keeps and echoes one line; a failure's is echoed at the error level whatever its words.
  void Append(std::string line, bool failure);

  static constexpr size_t MAX_LINES = 50000;
  std::deque<std::string> lines_;
  std::FILE* echo_ = nullptr;
  std::string subsystem_ = "game";
  std::FILE* file_ = nullptr;
  std::function<void(const std::string&)> listener_;
  std::function<void(const std::string&)> errorListener_;
  int errors_ = 0;
};

/// Writes one line to the current world's log (stderr when no world is stepping); for game code, since engine
/// code writes to the log of the world it has.
void LogLine(std::string line);
/// The same for a failure (Log::Error).
void LogError(std::string line);

}  // namespace fray
