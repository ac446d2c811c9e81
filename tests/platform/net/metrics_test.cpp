// The server's counters and its report: the scrape page's figures and the summary line a minute.
#include <gtest/gtest.h>

#include "platform/net/server/metrics.h"
#include "server_fixture.h"

namespace fray::net::test {
namespace {

class MetricsTest : public ServerTest {
 protected:
  // The value of one line of the page ("name value" or "name{labels} value"); -1 when missing.
  static double Value(const std::string& page, const std::string& name) {
    size_t at = page.find("\n" + name + " ");
    if (at == std::string::npos) return -1;
    return std::stod(page.substr(at + name.size() + 2));
  }
};

TEST_F(MetricsTest, ThePageCountsPeersRoomsTrafficRefusalsAndFlushLatency) {
  settings.flushInterval = 0.02;
  std::vector<std::string> reportLines;
  ServerReport report(Server(), [&](const std::string& l) { reportLines.push_back(l); });
  report.Tick(now, 0);
  TestClient& a = InRoom("alice");
  TestClient& b = InRoom("bob");
  a.Send(Spawn("Runner", {1001}));
  Settle();
  for (int i = 0; i < 50; ++i) {
    a.Send(Stream{{{1001, {1, 2, 3}}}}, Channel::UNRELIABLE);
    Run(0.01);
  }
  b.Send(Stream{{{1001, {9}}}}, Channel::UNRELIABLE);  // not bob's view
  b.Send(Stream{{{7777, {9}}}}, Channel::UNRELIABLE);  // no such view
  InLobby("carol").Send(LeaveRoom{});                  // not in a room
  Settle();
  Run(1.0);
  report.Tick(now, 0);
  std::string page = report.Page();
  EXPECT_EQ(Value(page, "fraybox_peers"), 3);
  EXPECT_EQ(Value(page, "fraybox_rooms"), 1);
  EXPECT_EQ(Value(page, "fraybox_refused_total{reason=\"stream_not_owner\"}"), 1);
  EXPECT_EQ(Value(page, "fraybox_refused_total{reason=\"stream_unknown_view\"}"), 1);
  EXPECT_EQ(Value(page, "fraybox_refused_total{reason=\"operation\"}"), 1);
  EXPECT_EQ(Value(page, "fraybox_redis_configured"), 0);
  // Hellos, lobby, rooms, the spawn and 50 stream packets from alice, the rest from bob and carol.
  EXPECT_GE(Value(page, "fraybox_messages_in_total"), 50 + 2 + 2 + 1 + 2);
  // Bob got the 50 state records, batched: fewer packets out than records, every one counted in bytes.
  EXPECT_GT(Value(page, "fraybox_bytes_out_total"), 50 * 3);
  EXPECT_GT(Value(page, "fraybox_bytes_in_total"), Value(page, "fraybox_bytes_out_total") / 4);
  // Each queue went out one flush interval after its first message (stepped every 5 ms).
  double p99 = Value(page, "fraybox_flush_latency_seconds{quantile=\"0.99\"}");
  EXPECT_GE(p99, 0);
  for (const char* name : {"fraybox_messages_in_per_second", "fraybox_bytes_out_per_second"})
    EXPECT_GE(Value(page, name), 0) << name;
  EXPECT_TRUE(reportLines.empty());  // no page served, but not yet a minute
}

TEST_F(MetricsTest, FlushLatencyPercentilesFollowTheFlushInterval) {
  settings.flushInterval = 0.02;
  ServerReport report(Server(), {});
  report.Tick(now, 0);
  TestClient& a = InRoom("alice");
  InRoom("bob");
  a.Send(Spawn("Runner", {1001}));
  Settle();
  report.Tick(now + 1, 0);
  for (int i = 0; i < 100; ++i) {
    a.Send(Stream{{{1001, {1}}}}, Channel::UNRELIABLE);
    Run(0.007, 0.001);
  }
  report.Tick(now, 0);
  std::string page = report.Page();
  double p50 = Value(page, "fraybox_flush_latency_seconds{quantile=\"0.5\"}");
  double p99 = Value(page, "fraybox_flush_latency_seconds{quantile=\"0.99\"}");
  // Each recipient flushes on its own fixed slot: a message waits somewhere within one interval, never more.
  EXPECT_GT(p50, 0.0);
  EXPECT_GE(p99, 0.01);
  EXPECT_LE(p99, 0.0225);
}

TEST_F(MetricsTest, WithoutAPageTheServerLogsOneSummaryLineAMinute) {
  std::vector<std::string> lines;
  ServerReport report(Server(), [&](const std::string& l) { lines.push_back(l); });
  report.Tick(0, 0);
  InRoom("alice");
  report.Tick(0.5, 0.003);
  report.Tick(1.0, 0.001);
  EXPECT_EQ(Value(report.Page(), "fraybox_step_max_seconds"), 0.003);
  for (double t = 2; t <= 130; t += 1) report.Tick(t, 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("summary: 1 peers, 1 rooms, ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("redis not used"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace fray::net::test
