#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "support/free_port.h"
#include "platform/render/texture.h"
#include "support/display.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace fray;

using fray::test::FreeUdpPort;

namespace {

// `status` is the program's exit code, or -1 when it did not exit normally, for example when a
// signal ended it.
struct QuickRun {
  int status = -1;
  std::string output;
};

// Runs the game to its end and returns its exit code with stdout and stderr combined. `args` goes
// into a shell command as it stands, so callers have to quote paths themselves. The directory name
// holds the process id and the test name, which keeps tests running in parallel apart, and a fresh
// UDP port keeps their servers apart.
QuickRun RunQuickMatch(const std::string& args) {
  std::string tag =
      std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::path dir = fs::temp_directory_path() / ("fraybox_quick_" + tag);
  fs::create_directories(dir);
  { std::ofstream(dir / "settings.json") << "{\"port\": " << FreeUdpPort() << "}"; }
  // Goes up two levels from the test's own executable: /build/tests/app_test leads to
  // /build/fraybox. The working directory plays no part.
  fs::path binary = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "fraybox";
  std::string cmd = "ALSOFT_DRIVERS=null FRAY_PREFS_PATH='" + (dir / "prefs.json").string() +
                    "' FRAY_SETTINGS_PATH='" + (dir / "settings.json").string() + "' '" + binary.string() +
                    "' " + args + " > '" + (dir / "out.log").string() + "' 2>&1";
  QuickRun run;
  int status = std::system(cmd.c_str());
  // system() returns an encoded wait status, not the exit code: on Linux an exit code of 2 arrives
  // as 512 and has to be unpacked.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(dir / "out.log");
  std::stringstream ss;
  ss << in.rdbuf();
  run.output = ss.str();
  fs::remove_all(dir);
  return run;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A program of the build started in the background with its output in a file; killed if still running at
// the end of the test.
class Process {
 public:
  // `args` and `env` are taken by value because the spawn call wants mutable character pointers,
  // which point into these copies. A failed start does not throw; it shows in Started().
  Process(const std::string& program, std::vector<std::string> args, const fs::path& log,
          std::vector<std::string> env = {})
      : log_(log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they were added: descriptor 1 is opened on the log first, then
    // copied to 2, so both streams share one file and one write position.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string binary = (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / program).string();
    std::vector<char*> argv{binary.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The caller's entries stand before the inherited ones, so a lookup that takes the first
    // match, as getenv in glibc does, finds the caller's value. All strings are added before the
    // pointers are collected below, since growing `env` could move them.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // After a failure the content of pid_ is unspecified, so it is set back to -1, the value that
    // means no running child throughout this class.
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ > 0) Stop(SIGKILL);
  }
  bool Started() const { return pid_ > 0; }
  std::string Output() const { return ReadFile(log_); }
  // Polls the output until it contains `text`; false after `seconds` or when the program has ended.
  bool WaitFor(const std::string& text, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Output().find(text) != std::string::npos) return true;
      // WNOHANG makes this a check without waiting. Once it has collected the child, pid_ is
      // cleared so that the id, which the system may give to another process, is never waited for
      // or signalled again.
      if (pid_ <= 0 || waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        // Reads the log once more, because the program may have written the text and ended between
        // the search above and this check.
        return Output().find(text) != std::string::npos;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Waits for the program to end by itself within `seconds` (then kills it); its exit code, or -1.
  int Wait(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Reached with a live child only when time ran out. SIGKILL is not a normal exit, so the
    // result is then -1.
    if (pid_ > 0) Stop(SIGKILL);
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  int Stop(int signal) {
    // The child has already been collected, or never started. A stored exit code can therefore be
    // asked for again after Wait or WaitFor saw the end.
    if (pid_ <= 0) return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    kill(pid_, signal);
    // Blocks until the child is gone, so its log is complete when Stop returns. A signal that the
    // program does not handle gives -1; one it answers with an orderly exit gives its own code.
    waitpid(pid_, &status_, 0);
    pid_ = -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  fs::path log_;
  pid_t pid_ = -1;
  // On Linux -1 does not decode as a normal exit, so a program that never started reports -1 as
  // well.
  int status_ = -1;
};

}  // namespace

TEST(QuickMatch, HeadlessGoesStraightIntoANewRoomOnTheMap) {
  QuickRun run = RunQuickMatch("--headless --quick-match SkiFi_City --frames 10");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* line :
       {"Hosting the room server", "room created", "Loaded scene SkiFi_City", "Mode = Normal"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  QuickRun bad = RunQuickMatch("--headless --quick-match NoSuchMap --frames 10");
  // An unknown map has its own exit code, 2, apart from the 1 of a failed connection in the next
  // test.
  EXPECT_EQ(bad.status, 2) << bad.output;
  EXPECT_NE(bad.output.find("no map named \"NoSuchMap\""), std::string::npos) << bad.output;
}

TEST(QuickMatch, AServerThatDoesNotAnswerEndsTheRunAsSoonAsTheConnectionIsRefused) {
  std::string where = "127.0.0.1:" + std::to_string(FreeUdpPort());
  auto start = std::chrono::steady_clock::now();
  QuickRun run = RunQuickMatch("--headless --quick-match SkiFi_City --frames 10 --server " + where);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("a quick match against a silent server ended after %.1f s\n", seconds);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("no connection to the room server at " + where + " (refused)"), std::string::npos)
      << run.output;
  // The refusal comes after the 3 s connect time-out; the run ends right after it, not 1,800 frames later.
  EXPECT_LT(seconds, 10) << run.output;
}

TEST(QuickMatch, ScreenshotShowsThePlayerInTheCityWithItsHud) {
  FRAY_REQUIRE_DISPLAY();
  fs::path png = fs::temp_directory_path() / ("fraybox_match_" + std::to_string(getpid()) + ".png");
  QuickRun run = RunQuickMatch("--quick-match SkiFi_City --size 1280x720 --screenshot '" + png.string() +
                               "' --frames 30");
  ASSERT_EQ(run.status, 0) << run.output;
  std::string err;
  TexturePtr img = LoadTextureFile(png.string(), &err);
  fs::remove(png);
  ASSERT_TRUE(img) << err;
  // Takes y from the top, as in a screenshot, while the texture counts rows from the bottom: with
  // a height of 720, y = 40 reads row 679.
  auto at = [&](int x, int y) { return img->GetPixel(x, img->Height() - 1 - y); };
  std::set<int> colours;
  for (int y = 0; y < 720; y += 4)
    for (int x = 0; x < 1280; x += 4) {
      Color c = at(x, y);
      // Packs five bits per channel into one number, so 1.0 becomes 31 and 0.5 becomes 15. Close
      // shades count as one colour.
      colours.insert(int(c.r * 31) << 10 | int(c.g * 31) << 5 | int(c.b * 31));
    }
  // A street seen from a spawn point facing a wall still shows well over 100 shades; the HUD alone on a
  // blank frame gives a few dozen.
  EXPECT_GT(colours.size(), 100u) << "a scene, not a blank frame";
  Color health = at(1068, 40);
  EXPECT_GT(health.r, 0.85f) << "the health icon, top right";
  EXPECT_LT(health.g, 0.45f);
  Color armor = at(1068, 96);
  EXPECT_GT(armor.b, 0.85f) << "the armor icon below it";
  // The crosshair marks sit around the exact centre, which itself stays clear.
  int white = 0;
  // A square of 41 by 41 pixels around (640, 360), the centre of the 1280x720 picture. More than
  // 20 of its 1681 pixels must be nearly white.
  for (int y = 340; y <= 380; ++y)
    for (int x = 620; x <= 660; ++x) {
      Color c = at(x, y);
      white += c.r > 0.8f && c.g > 0.8f && c.b > 0.8f;
    }
  EXPECT_GT(white, 20) << "crosshair";
}

// Two quick matches on one machine against the standalone server: the second joins the first one's room,
// and each sees the other's character under its nickname.
TEST(QuickMatch, TwoPlayersOnOneServerMeetInOneRoom) {
  fs::path dir = fs::temp_directory_path() / ("fraybox_meet_" + std::to_string(getpid()));
  fs::create_directories(dir);
  Process server("fraybox-server", {"--port", "0"}, dir / "server.log");
  ASSERT_TRUE(server.Started());
  ASSERT_TRUE(server.WaitFor("listening on UDP port ", 10)) << server.Output();
  std::string out = server.Output();
  size_t at = out.find("listening on UDP port ") + std::string("listening on UDP port ").size();
  std::string address = "127.0.0.1:" + std::to_string(std::stoi(out.substr(at)));

  auto player = [&](const std::string& nick, std::vector<std::string> extra) {
    { std::ofstream(dir / (nick + ".json")) << "{\"Nickname\": \"" << nick << "\"}"; }
    std::vector<std::string> args{"--headless", "--quick-match", "SkiFi_City", "--server", address};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<Process>(
        "fraybox", args, dir / (nick + ".log"),
        std::vector<std::string>{"ALSOFT_DRIVERS=null",
                                 "FRAY_PREFS_PATH=" + (dir / (nick + ".json")).string(),
                                 "FRAY_SETTINGS_PATH=" + (dir / "none.json").string()});
  };
  // Ann plays until told to stop; Bo comes once her room is listed and leaves once he has met her.
  auto ann = player("Ann", {});
  ASSERT_TRUE(ann->WaitFor("Mode = Normal", 60)) << ann->Output();
  auto bo = player("Bo", {});
  EXPECT_TRUE(bo->WaitFor("Quick match: met \"Ann\"", 60)) << bo->Output();
  EXPECT_TRUE(ann->WaitFor("Quick match: met \"Bo\"", 10)) << ann->Output();
  int boExit = bo->Stop(SIGTERM);
  std::string boLog = bo->Output();
  EXPECT_EQ(boExit, 0) << boLog;
  EXPECT_EQ(ann->Stop(SIGTERM), 0) << ann->Output();
  std::string annLog = ann->Output();
  EXPECT_NE(annLog.find("Quick match: creating \"Quick SkiFi_City\""), std::string::npos) << annLog;
  EXPECT_NE(boLog.find("Quick match: joining \"Quick SkiFi_City\""), std::string::npos) << boLog;
  EXPECT_EQ(boLog.find("Quick match: creating"), std::string::npos) << boLog;
  EXPECT_NE(boLog.find("Quick match: met \"Ann\""), std::string::npos) << boLog;
  std::string serverLog = server.Output();
  ASSERT_NE(serverLog.find("room created 'Quick SkiFi_City'"), std::string::npos) << serverLog;
  EXPECT_EQ(serverLog.find("room created 'Quick SkiFi_City'"), serverLog.rfind("room created "))
      << "one room only\n"
      << serverLog;
  EXPECT_NE(serverLog.find("join 'Quick SkiFi_City' actor 2"), std::string::npos) << serverLog;
  server.Stop(SIGTERM);
  fs::remove_all(dir);
}
