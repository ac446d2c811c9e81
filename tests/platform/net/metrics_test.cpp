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

TEST_F(MetricsTest, ThePageCountsPeersRoomsTrafficAndRefusals) {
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
  EXPECT_EQ(Value(page, "fraybox_lobby_rooms{app=\"fraybox\",version=\"1.0\"}"), 1) << page;
  EXPECT_EQ(Value(page, "fraybox_lobby_players{app=\"fraybox\",version=\"1.0\"}"), 3);
  EXPECT_EQ(Value(page, "fraybox_refused_total{reason=\"stream_not_owner\"}"), 1);
  EXPECT_EQ(Value(page, "fraybox_refused_total{reason=\"stream_unknown_view\"}"), 1);
  EXPECT_EQ(Value(page, "fraybox_refused_total{reason=\"operation\"}"), 1);
  EXPECT_EQ(Value(page, "fraybox_redis_configured"), 0);
  // Hellos, lobby, rooms, the spawn and 50 stream packets from alice, the rest from bob and carol.
  EXPECT_GE(Value(page, "fraybox_messages_in_total"), 50 + 2 + 2 + 1 + 2);
  // Bob got the 50 state records, batched: fewer packets out than records, every one counted in bytes.
  EXPECT_GT(Value(page, "fraybox_bytes_out_total"), 50 * 3);
  EXPECT_GT(Value(page, "fraybox_bytes_in_total"), Value(page, "fraybox_bytes_out_total") / 4);
  // The rates are the scraper's to work out from the totals.
  EXPECT_EQ(page.find("_per_second"), std::string::npos);
  // The process's own figures are read at the scrape.
  EXPECT_GT(Value(page, "fraybox_process_resident_memory_bytes"), 1e6);
  EXPECT_GT(Value(page, "fraybox_process_open_fds"), 2);
  EXPECT_GT(Value(page, "fraybox_process_start_time_seconds"), 1.7e9);
  EXPECT_GE(Value(page, "fraybox_process_cpu_seconds_total"), 0);
  EXPECT_GE(Value(page, "fraybox_metrics_age_seconds"), 0);
  EXPECT_LT(Value(page, "fraybox_metrics_age_seconds"), 60);
  EXPECT_NE(page.find("\nfraybox_build_info{version=\""), std::string::npos);
  EXPECT_TRUE(reportLines.empty());  // no page served, but not yet a minute
}

TEST_F(MetricsTest, RoomCreatesJoinsRacesClosesAndDisconnectsAreCountedByWhatHappened) {
  ServerReport report(Server(), {});
  report.Tick(now, 0);
  TestClient& a = InRoom("alice");
  InRoom("bob");
  TestClient& c = InLobby("carol");
  c.Send(Room("r1"));  // lost the name to alice
  c.Send(JoinRoom{"gone"});
  Settle();
  c.Send(Room("r2", 1));
  Settle();
  InLobby("dave").Send(JoinRoom{"r2"});  // carol took its one place
  InLobby("erin").Send(CreateRoom{});    // a room needs a name: a bad request, refused
  Settle();
  a.Disconnect();
  net.Sever(2, 0.5);  // bob's link
  Greet("mallory", "1.0", PROTOCOL_VERSION + 1);
  Run(1.5);
  report.Tick(now + 1, 0);
  std::string page = report.Page();
  EXPECT_EQ(Value(page, "fraybox_rooms_created_total"), 2) << page;
  EXPECT_EQ(Value(page, "fraybox_room_joins_total"), 1);
  EXPECT_EQ(Value(page, "fraybox_rooms_closed_total"), 1);  // r1, once alice and bob were gone
  EXPECT_EQ(Value(page, "fraybox_room_redirects_total"), 0);
  EXPECT_EQ(Value(page, "fraybox_room_misses_total{reason=\"name_taken\"}"), 1);
  EXPECT_EQ(Value(page, "fraybox_room_misses_total{reason=\"not_found\"}"), 1);
  EXPECT_EQ(Value(page, "fraybox_room_misses_total{reason=\"full\"}"), 1);
  EXPECT_EQ(Value(page, "fraybox_room_misses_total{reason=\"closed\"}"), 0);
  EXPECT_EQ(Value(page, "fraybox_refused_total{reason=\"room\"}"), 1);
  EXPECT_EQ(Value(page, "fraybox_disconnects_total{cause=\"closed\"}"), 1);
  EXPECT_EQ(Value(page, "fraybox_disconnects_total{cause=\"timed_out\"}"), 1);
  EXPECT_EQ(Value(page, "fraybox_disconnects_total{cause=\"kicked\"}"), 1);
}

TEST_F(MetricsTest, FlushLatencyIsAHistogramWithinTheFlushInterval) {
  settings.flushInterval = 0.02;
  settings.streamFlushInterval = 0.02;  // the records on the messages' grid
  ServerReport report(Server(), {});
  report.Tick(now, 0);
  TestClient& a = InRoom("alice");
  InRoom("bob");
  a.Send(Spawn("Runner", {1001}));
  Settle();
  for (int i = 0; i < 100; ++i) {
    a.Send(Stream{{{1001, {1}}}}, Channel::UNRELIABLE);
    Run(0.007, 0.001);
  }
  report.Tick(now + 1, 0);
  std::string page = report.Page();
  double count = Value(page, "fraybox_flush_latency_seconds_count");
  double sum = Value(page, "fraybox_flush_latency_seconds_sum");
  // One figure per queue sent, each holding the records of about three steps.
  EXPECT_GE(count, 30);
  EXPECT_EQ(Value(page, "fraybox_flush_latency_seconds_bucket{le=\"+Inf\"}"), count);
  // Each recipient flushes on its own fixed slot: a message waits somewhere within one interval, never more.
  EXPECT_EQ(Value(page, "fraybox_flush_latency_seconds_bucket{le=\"0.05\"}"), count);
  EXPECT_LT(Value(page, "fraybox_flush_latency_seconds_bucket{le=\"0.002\"}"), count);
  EXPECT_GT(sum / count, 0.002);
  EXPECT_LT(sum / count, 0.0225);
}

TEST_F(MetricsTest, RelayStepsAreKeptSinceTheStartNotJustTheLastSecond) {
  ServerReport report(Server(), {});
  report.Tick(0, 0);
  report.Tick(0.5, 0.003);
  report.Tick(1.0, 0.001);
  report.Tick(5.0, 0.0004);
  std::string page = report.Page();
  EXPECT_EQ(Value(page, "fraybox_step_seconds_count"), 3);
  EXPECT_NEAR(Value(page, "fraybox_step_seconds_sum"), 0.0044, 1e-9);
  EXPECT_EQ(Value(page, "fraybox_step_seconds_bucket{le=\"0.0005\"}"), 1);
  EXPECT_EQ(Value(page, "fraybox_step_seconds_bucket{le=\"0.002\"}"), 2);
  EXPECT_EQ(Value(page, "fraybox_step_seconds_bucket{le=\"0.005\"}"), 3);
}

TEST_F(MetricsTest, LobbyLabelsOfPlayersTextAreEscaped) {
  ServerReport report(Server(), {});
  InLobby("alice", "1.0\" evil=\"x\\\n\x01");
  report.Tick(now, 0);
  std::string page = report.Page();
  EXPECT_EQ(Value(page, "fraybox_lobby_players{app=\"fraybox\",version=\"1.0\\\" evil=\\\"x\\\\\\n?\"}"), 1)
      << page;
}

TEST_F(MetricsTest, WithoutAPageTheServerLogsOneSummaryLineAMinute) {
  std::vector<std::string> lines;
  ServerReport report(Server(), [&](const std::string& l) { lines.push_back(l); });
  report.Tick(0, 0);
  InRoom("alice");
  for (double t = 1; t <= 130; t += 1) report.Tick(t, 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("summary: 1 peers, 1 rooms, ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("redis not used"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace fray::net::test
