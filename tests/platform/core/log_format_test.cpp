// The shared log line: ISO 8601 UTC time with its zone, the level, the subsystem, the message as it is; and
// the journal's form when the stream is the journal's.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/log_format.h"

namespace fray {
namespace {

TEST(LogFormat, ALineHasTheUtcTimeWithItsZoneTheLevelTheSubsystemAndTheMessage) {
  auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1798691155123));  // 2026-12-31
  EXPECT_EQ(FormatLogLine(LogLevel::INFO, "server", "listening on UDP port 29800", t),
            "2026-12-31T04:25:55.123Z INFO server: listening on UDP port 29800");
  EXPECT_EQ(FormatLogLine(LogLevel::ERROR, "game", "", t), "2026-12-31T04:25:55.123Z ERROR game: ");
  std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z WARNING cluster: x)");
  EXPECT_TRUE(std::regex_match(FormatLogLine(LogLevel::WARNING, "cluster", "x"), shape));
}

TEST(LogFormat, TheJournalGetsTheLevelAsASyslogPriority) {
  const std::pair<LogLevel, const char*> cases[] = {{LogLevel::ERROR, "<3>ERROR server: m"},
                                                    {LogLevel::WARNING, "<4>WARNING server: m"},
                                                    {LogLevel::INFO, "<6>INFO server: m"},
                                                    {LogLevel::DEBUG, "<7>DEBUG server: m"}};
  for (auto [level, line] : cases) EXPECT_EQ(FormatJournalLine(level, "server", "m"), line);
}

TEST(LogFormat, LinesWithoutALevelAreReadFromTheirFirstWord) {
  EXPECT_EQ(LevelOfLine("error: cannot open"), LogLevel::ERROR);
  EXPECT_EQ(LevelOfLine("Error loading scene"), LogLevel::ERROR);
  EXPECT_EQ(LevelOfLine("Warning: no sound"), LogLevel::WARNING);
  EXPECT_EQ(LevelOfLine("Mode = 0"), LogLevel::INFO);
  EXPECT_EQ(LevelOfLine(""), LogLevel::INFO);
}

TEST(LogFormat, AStreamIsTheJournalsOnlyWhenJournalStreamNamesIt) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  struct stat st {};
  ASSERT_EQ(fstat(fileno(f), &st), 0);
  const char* before = std::getenv("JOURNAL_STREAM");
  std::string kept = before ? before : "";
  unsetenv("JOURNAL_STREAM");
  EXPECT_FALSE(StreamIsJournal(f));
  setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1)).c_str(), 1);
  EXPECT_FALSE(StreamIsJournal(f));
  setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
  EXPECT_TRUE(StreamIsJournal(f));
  WriteLogLine(f, LogLevel::WARNING, "cluster", "redis away");
  std::rewind(f);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "<4>WARNING cluster: redis away\n");
  std::fclose(f);
  if (before)
    setenv("JOURNAL_STREAM", kept.c_str(), 1);
  else
    unsetenv("JOURNAL_STREAM");
}

}  // namespace
}  // namespace fray
