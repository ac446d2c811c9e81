// The metrics page of a running fraybox-server, scraped over HTTP as a monitoring system does.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <httplib.h>

#include "cluster_process.h"
#include "platform/net/enet_transport.h"
#include "test_client.h"

namespace fray::net::test {
namespace {

using Clock = std::chrono::steady_clock;

int MetricsPort(ChildProcess& server) {
  const std::string mark = "metrics on http://127.0.0.1:";
  server.WaitForLine(mark);
  std::string out = server.Output();
  size_t at = out.find(mark);
  return at == std::string::npos ? 0 : std::stoi(out.substr(at + mark.size()));
}

std::unique_ptr<TestClient> Player(uint16_t port, const std::string& name) {
  std::string error;
  auto t = EnetTransport::Connect("127.0.0.1", port, error);
  EXPECT_NE(t, nullptr) << error;
  auto c = std::make_unique<TestClient>(std::move(t));
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!c->connected && Clock::now() < deadline) {
    c->Poll(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(c->connected);
  c->Send(Hello{PROTOCOL_VERSION, "fraybox", "page-test", "eu", name});
  c->Send(JoinLobby{});
  return c;
}

// What the text format asks of every family: a TYPE line before its samples, a histogram's buckets rising
// to +Inf and equal there to its _count. A list of faults, empty when there are none.
std::vector<std::string> FormatFaults(const std::string& page) {
  std::vector<std::string> faults;
  std::map<std::string, std::string> types;
  std::map<std::string, double> lastBucket, infBucket, counts;
  std::istringstream in(page);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# TYPE ", 0) == 0) {
      std::istringstream f(line.substr(7));
      std::string name, type;
      f >> name >> type;
      if (types.count(name)) faults.push_back("two TYPE lines for " + name);
      types[name] = type;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    size_t end = line.find_first_of("{ ");
    std::string name = line.substr(0, end);
    double value = std::stod(line.substr(line.rfind(' ') + 1));
    std::string family = name;
    for (const char* suffix : {"_bucket", "_sum", "_count"}) {
      std::string s = suffix;
      if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0 &&
          types.count(name.substr(0, name.size() - s.size())) &&
          types[name.substr(0, name.size() - s.size())] == "histogram")
        family = name.substr(0, name.size() - s.size());
    }
    if (!types.count(family)) {
      faults.push_back("no TYPE before " + line);
      continue;
    }
    if (types[family] == "histogram") {
      if (name == family) faults.push_back("a histogram sample without a suffix: " + line);
      if (name == family + "_bucket") {
        if (value < lastBucket[family]) faults.push_back("buckets fall: " + line);
        lastBucket[family] = value;
        if (line.find("le=\"+Inf\"") != std::string::npos) infBucket[family] = value;
      }
      if (name == family + "_count") counts[family] = value;
    } else if (line.find("quantile=") != std::string::npos) {
      faults.push_back("a quantile label on a " + types[family] + ": " + line);
    }
  }
  for (auto& [family, type] : types) {
    if (type != "histogram") continue;
    if (!infBucket.count(family) || !counts.count(family) || infBucket[family] != counts[family])
      faults.push_back(family + ": the +Inf bucket is not the count");
  }
  return faults;
}

std::string Promtool() {
  for (const char* p : {"/usr/bin/promtool", "/usr/local/bin/promtool"})
    if (access(p, X_OK) == 0) return p;
  return {};
}

TEST(MetricsPage, ARunningServerServesEveryFigureInTheTextFormat) {
  ServerProc server;
  ASSERT_TRUE(server.Start({"--metrics-port", "0", "--flush-ms", "5"})) << server.Output();
  int port = MetricsPort(server);
  ASSERT_GT(port, 0) << server.Output();
  auto a = Player(server.port, "alice"), b = Player(server.port, "bob");
  auto poll = [&](const std::function<bool()>& done) {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
      a->Poll(0);
      b->Poll(0);
      server.Drain();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  };
  ASSERT_TRUE(poll([&] { return a->Last<JoinedLobby>() && b->Last<JoinedLobby>(); }));
  a->Send(CreateRoom{"scraped", 4, true, true, {}, {}, true});
  ASSERT_TRUE(poll([&] { return a->Last<JoinedRoom>() != nullptr; }));
  b->Send(JoinRoom{"scraped"});
  ASSERT_TRUE(poll([&] { return b->Last<JoinedRoom>() != nullptr; }));
  b->Disconnect();
  httplib::Client http("127.0.0.1", port);
  std::string page;
  // The relay's figures are rebuilt once a second.
  ASSERT_TRUE(poll([&] {
    auto res = http.Get("/metrics");
    if (!res || res->status != 200) return false;
    page = res->body;
    return page.find("\nfraybox_disconnects_total{cause=\"closed\"} 1\n") != std::string::npos;
  })) << page;
  for (const char* part : {
           "\nfraybox_build_info{version=\"",
           "\nfraybox_process_start_time_seconds ",
           "\nfraybox_process_cpu_seconds_total ",
           "\nfraybox_process_resident_memory_bytes ",
           "\nfraybox_process_open_fds ",
           "\nfraybox_metrics_age_seconds ",
           "\nfraybox_peers 1\n",
           "\nfraybox_rooms 1\n",
           "\nfraybox_lobby_rooms{app=\"fraybox\",version=\"page-test\"} 1\n",
           "\nfraybox_lobby_players{app=\"fraybox\",version=\"page-test\"} 1\n",
           "\nfraybox_rooms_created_total 1\n",
           "\nfraybox_room_joins_total 1\n",
           "\nfraybox_rooms_closed_total 0\n",
           "\nfraybox_room_redirects_total 0\n",
           "\nfraybox_room_misses_total{reason=\"name_taken\"} 0\n",
           "\nfraybox_disconnects_total{cause=\"timed_out\"} 0\n",
           "\nfraybox_disconnects_total{cause=\"kicked\"} 0\n",
           "\nfraybox_peer_round_trip_mean_seconds ",
           "\nfraybox_peer_packet_loss_max_ratio ",
           "\nfraybox_flush_latency_seconds_bucket{le=\"+Inf\"} ",
           "\nfraybox_step_seconds_count ",
           "\nfraybox_redis_roundtrip_seconds_count 0\n",
       })
    EXPECT_NE(page.find(part), std::string::npos) << part << " missing from\n" << page;
  std::vector<std::string> faults = FormatFaults(page);
  EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults) << "\n" << page;
  if (std::string promtool = Promtool(); !promtool.empty()) {
    auto file = std::filesystem::temp_directory_path() / ("fraybox-metrics-" + std::to_string(getpid()));
    std::ofstream(file) << page;
    std::string cmd = promtool + " check metrics < " + file.string() + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string said;
    char chunk[512];
    while (size_t n = fread(chunk, 1, sizeof chunk, p)) said.append(chunk, n);
    EXPECT_EQ(pclose(p), 0) << said;
    std::filesystem::remove(file);
  }
}

TEST(MetricsPage, ASecondServerOnATakenMetricsPortFailsToStartSayingWhy) {
  ServerProc first;
  ASSERT_TRUE(first.Start({"--metrics-port", "0"})) << first.Output();
  int port = MetricsPort(first);
  ASSERT_GT(port, 0) << first.Output();
  ServerProc second;
  second.Start({"--metrics-port", std::to_string(port)});
  second.WaitForLine("never printed", nullptr, 2);  // reads to the end of its output
  EXPECT_EQ(second.Stop(0), 1) << second.Output();
  EXPECT_NE(second.Output().find("Address already in use"), std::string::npos) << second.Output();
  // The first one still answers its scrapes.
  httplib::Client http("127.0.0.1", port);
  auto res = http.Get("/metrics");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

}  // namespace
}  // namespace fray::net::test
