#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/render/texture.h"
#include "support/display.h"

namespace fs = std::filesystem;
using namespace fray;

namespace {

// A UDP port nobody uses now, so that parallel tests do not meet in one room server.
int FreeUdpPort() {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

struct QuickRun {
  int status = -1;
  std::string output;
};

QuickRun RunQuickMatch(const std::string& args) {
  std::string tag =
      std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::path dir = fs::temp_directory_path() / ("fraybox_quick_" + tag);
  fs::create_directories(dir);
  { std::ofstream(dir / "settings.json") << "{\"port\": " << FreeUdpPort() << "}"; }
  fs::path binary = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "fraybox";
  std::string cmd = "ALSOFT_DRIVERS=null FRAY_PREFS_PATH='" + (dir / "prefs.json").string() +
                    "' FRAY_SETTINGS_PATH='" + (dir / "settings.json").string() + "' '" + binary.string() +
                    "' " + args + " > '" + (dir / "out.log").string() + "' 2>&1";
  QuickRun run;
  int status = std::system(cmd.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(dir / "out.log");
  std::stringstream ss;
  ss << in.rdbuf();
  run.output = ss.str();
  fs::remove_all(dir);
  return run;
}

}  // namespace

TEST(QuickMatch, HeadlessGoesStraightIntoANewRoomOnTheMap) {
  QuickRun run = RunQuickMatch("--headless --quick-match SkiFi_City --frames 10");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* line :
       {"Hosting the room server", "room created", "Loaded scene SkiFi_City", "Mode = Normal"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  QuickRun bad = RunQuickMatch("--headless --quick-match NoSuchMap --frames 10");
  EXPECT_EQ(bad.status, 2) << bad.output;
  EXPECT_NE(bad.output.find("no map named \"NoSuchMap\""), std::string::npos) << bad.output;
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
  auto at = [&](int x, int y) { return img->GetPixel(x, img->Height() - 1 - y); };
  std::set<int> colours;
  for (int y = 0; y < 720; y += 4)
    for (int x = 0; x < 1280; x += 4) {
      Color c = at(x, y);
      colours.insert(int(c.r * 31) << 10 | int(c.g * 31) << 5 | int(c.b * 31));
    }
  EXPECT_GT(colours.size(), 150u) << "a scene, not a blank frame";
  Color health = at(1068, 40);
  EXPECT_GT(health.r, 0.85f) << "the health icon, top right";
  EXPECT_LT(health.g, 0.45f);
  Color armor = at(1068, 96);
  EXPECT_GT(armor.b, 0.85f) << "the armor icon below it";
  // The crosshair marks sit around the exact centre, which itself stays clear.
  int white = 0;
  for (int y = 340; y <= 380; ++y)
    for (int x = 620; x <= 660; ++x) {
      Color c = at(x, y);
      white += c.r > 0.8f && c.g > 0.8f && c.b > 0.8f;
    }
  EXPECT_GT(white, 20) << "crosshair";
}
