#include "platform/core/log_format.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <ctime>

namespace fray {

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::ERROR:
      return "ERROR";
    case LogLevel::WARNING:
      return "WARNING";
    case LogLevel::INFO:
      return "INFO";
    case LogLevel::DEBUG:
      return "DEBUG";
  }
  return "INFO";
}

std::string IsoTime(std::chrono::system_clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[40];
  size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(stamp + n, sizeof stamp - n, ".%03dZ", static_cast<int>(ms % 1000));
  return stamp;
}

std::string FormatLogLine(LogLevel level, std::string_view subsystem, std::string_view message,
                          std::chrono::system_clock::time_point t) {
  std::string line = IsoTime(t);
  line += ' ';
  line += LogLevelName(level);
  line += ' ';
  line += subsystem;
  line += ": ";
  line += message;
  return line;
}

std::string FormatJournalLine(LogLevel level, std::string_view subsystem, std::string_view message) {
  // The syslog priorities the journal reads from a line's start: err, warning, info, debug.
  static constexpr char PRIORITY[] = {'3', '4', '6', '7'};
  std::string line = "<";
  line += PRIORITY[static_cast<int>(level)];
  line += '>';
  line += LogLevelName(level);
  line += ' ';
  line += subsystem;
  line += ": ";
  line += message;
  return line;
}

bool StreamIsJournal(std::FILE* stream) {
  // Asked for every line: the standard streams' answers are kept, as they do not change.
  static int known[3] = {-1, -1, -1};
  int fd = stream ? fileno(stream) : -1;
  if (fd >= 0 && fd < 3 && known[fd] >= 0) return known[fd] == 1;
  bool journal = false;
  const char* env = std::getenv("JOURNAL_STREAM");
  unsigned long long dev = 0, ino = 0;
  struct stat st {};
  if (env && fd >= 0 && std::sscanf(env, "%llu:%llu", &dev, &ino) == 2 && fstat(fd, &st) == 0)
    journal = static_cast<unsigned long long>(st.st_dev) == dev &&
              static_cast<unsigned long long>(st.st_ino) == ino;
  if (fd >= 0 && fd < 3) known[fd] = journal ? 1 : 0;
  return journal;
}

LogLevel LevelOfLine(std::string_view line) {
  auto starts = [&](std::string_view p) {
    if (line.size() < p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(line[i])) != p[i]) return false;
    return true;
  };
  if (starts("error") || starts("fatal")) return LogLevel::ERROR;
  if (starts("warning")) return LogLevel::WARNING;
  return LogLevel::INFO;
}

void WriteLogLine(std::FILE* stream, LogLevel level, std::string_view subsystem, std::string_view message) {
  std::string line = StreamIsJournal(stream) ? FormatJournalLine(level, subsystem, message)
                                             : FormatLogLine(level, subsystem, message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace fray
