#include <gtest/gtest.h>

#include <regex>

#include "hud/chat_format.h"
#include "hud/score_order.h"
#include "platform/ui/ui.h"

using namespace fray;

TEST(ChatFormat, ExactLineTexts) {
  EXPECT_EQ(ChatFormat::ChatLine("Ann", "hi all"), "<color=red>Ann:</color> hi all");
  // Typed markup is shown as typed, not applied.
  std::string typed = ChatFormat::ChatLine("Ann", "hi <color=blue>all</color>");
  EXPECT_EQ(typed.rfind("<color=red>Ann:</color> ", 0), 0u) << typed;
  EXPECT_EQ(StripRichText(typed), "Ann: hi <color=blue>all</color>");
  EXPECT_EQ(ChatFormat::JoinLine("Bob"), "Bob Connected");
  EXPECT_EQ(ChatFormat::LeaveLine("Bob"), "Bob Disconnected");
  std::string kill = ChatFormat::KillLine("Ann", "Bob");
  EXPECT_EQ(std::regex_replace(kill, std::regex("</?color[^>]*>"), ""), "Bob  was killed by Ann ");
  EXPECT_EQ(ChatFormat::GREEN_MESSAGE_COLOR, Color(1, 235 / 255.0f, 4 / 255.0f, 1));
}

TEST(ScoreOrder, KillsDescendingThenDeathsAscendingStable) {
  struct Row {
    const char* name;
    int kills, deaths;
  };
  // C leads on kills despite 9 deaths, B passes A with fewer deaths, and D and E tie and keep
  // their order.
  std::vector<Row> rows = {{"A", 5, 3}, {"B", 5, 1}, {"C", 7, 9}, {"D", 0, 0}, {"E", 0, 0}};
  SortScoreEntries(rows);
  std::string order;
  for (auto& r : rows) order += r.name;
  EXPECT_EQ(order, "CBADE");
}
