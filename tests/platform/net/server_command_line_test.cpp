// fraybox-server's command line as an operator meets it: GNU-style options, help and version on standard
// output, errors on standard error with the reason, the exit codes of --help, and a clean stop on SIGHUP.
#include <signal.h>

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "cluster_process.h"
#include "platform/core/application.h"
#include "platform/net/protocol.h"

namespace fray::net::test {
namespace {

std::string Binary() {
  return (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "fraybox-server")
      .string();
}

// Runs the server to its end; its exit status, with what it wrote to both streams in `out`.
int RunToEnd(std::vector<std::string> args, std::string& out) {
  ChildProcess p;
  if (!p.Spawn(Binary(), std::move(args))) return -1;
  p.WaitForLine("\x01never printed", nullptr, 5);
  out = p.Output();
  return p.Stop(0);
}

TEST(ServerCommandLine, VersionAndHelpGoToStandardOutputAndExitZero) {
  std::string out;
  EXPECT_EQ(RunToEnd({"--version"}, out), 0);
  EXPECT_EQ(out, "fraybox-server " + Application::Version() + " (protocol " +
                     std::to_string(PROTOCOL_VERSION) + ")\n");
  EXPECT_EQ(RunToEnd({"--help"}, out), 0);
  // The defaults an operator needs to know, and the exit codes.
  for (const char* part : {"--port=PORT", "default 29800", "--max-peers=N", "(default 1000)",
                           "(default 1048576)", "(default 512)", "(default 32768)", "(default 32)",
                           "(default 256)", "(default 4194304)", "(default 5)", "Exit status: 0"})
    EXPECT_NE(out.find(part), std::string::npos) << part << " missing from\n" << out;
}

TEST(ServerCommandLine, BadArgumentsAreRefusedBeforeTheBannerWithExitTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--port=lots"}, {"--bogus"},        {"--port"}, {"--public-address=127.0.0.1:29801"},
      {"--bind=::1"},  {"--bind=nowhere"}, {"stray"},  {"--redis=::1:6379"},
  };
  for (const auto& args : cases) {
    std::string out;
    EXPECT_EQ(RunToEnd(args, out), 2) << testing::PrintToString(args);
    EXPECT_NE(out.find("fraybox-server: "), std::string::npos) << out;
    EXPECT_EQ(out.find("protocol"), std::string::npos) << "the banner came first:\n" << out;
  }
}

TEST(ServerCommandLine, EqualsFormsWorkAndSighupStopsCleanly) {
  ServerProc server;
  ASSERT_TRUE(server.Start({"--max-peers=10", "--bind=127.0.0.1", "--redis-ttl", "3"})) << server.Output();
  EXPECT_NE(server.Output().find("max peers 10 "), std::string::npos) << server.Output();
  // The one line format: ISO 8601 UTC time with its zone, level, subsystem, then the message as it was.
  std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z INFO server: listening on UDP port \d+)");
  bool found = false;
  for (const auto& l : server.lines) found = found || std::regex_match(l, shape);
  EXPECT_TRUE(found) << server.Output();
  kill(server.pid, SIGHUP);
  EXPECT_TRUE(server.WaitForLine("stopped")) << server.Output();
  EXPECT_EQ(server.Stop(0), 0);
}

TEST(ServerCommandLine, ATakenPortFailsWithTheSystemsReasonAndExitOne) {
  ServerProc first;
  ASSERT_TRUE(first.Start({})) << first.Output();
  std::string out;
  EXPECT_EQ(RunToEnd({"--port=" + std::to_string(first.port)}, out), 1);
  EXPECT_NE(out.find("ERROR server: cannot listen on UDP port " + std::to_string(first.port) +
                     ": Address already in use"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace fray::net::test
