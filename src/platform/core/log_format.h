#pragma once
// The one format of log lines on the terminal, in files and in the journal, for the client and the server:
// "2026-12-31T04:25:55.123Z INFO server: listening on UDP port 29800". Under systemd (its journal on the
// stream) the time is left to the journal and the level goes first as "<6>", so the journal keeps it.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace fray {

enum class LogLevel { ERROR, WARNING, INFO, DEBUG };

/// "ERROR", "WARNING", "INFO" or "DEBUG".
const char* LogLevelName(LogLevel level);

/// ISO 8601 in UTC to the millisecond, with its zone: "2026-12-31T04:25:55.123Z".
std::string IsoTime(std::chrono::system_clock::time_point t);

/// One line, without its line break: time, level, subsystem and message (the message as it is).
std::string FormatLogLine(LogLevel level, std::string_view subsystem, std::string_view message,
                          std::chrono::system_clock::time_point t = std::chrono::system_clock::now());

/// The same for the journal: "<6>INFO server: message" (the journal stamps the time itself).
std::string FormatJournalLine(LogLevel level, std::string_view subsystem, std::string_view message);

/// Whether `stream` is the journal's: systemd sets JOURNAL_STREAM to the device and inode of the stream it
/// gives a service.
bool StreamIsJournal(std::FILE* stream);

/// The level of a line that carries none of its own: ERROR for one that begins "error" or "fatal", WARNING
/// for "warning", else INFO (in any case).
LogLevel LevelOfLine(std::string_view line);

/// Writes one line to `stream` in the format that fits it, and flushes.
void WriteLogLine(std::FILE* stream, LogLevel level, std::string_view subsystem, std::string_view message);

}  // namespace fray
