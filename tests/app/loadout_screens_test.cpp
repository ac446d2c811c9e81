#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/render/texture.h"
#include "support/display.h"

using namespace fray;
namespace fs = std::filesystem;

namespace {

// Renders `scene` with the given preferences file contents and returns the screenshot.
TexturePtr Shoot(const std::string& scene, const std::string& prefsJson, std::string* output) {
  std::string tag =
      std::to_string(getpid()) + "_" + scene + "_" + std::to_string(std::hash<std::string>{}(prefsJson));
  fs::path png = fs::temp_directory_path() / ("fraybox_loadout_" + tag + ".png");
  fs::path prefs = fs::temp_directory_path() / ("fraybox_loadout_prefs_" + tag + ".json");
  fs::path log = fs::temp_directory_path() / ("fraybox_loadout_" + tag + ".log");
  std::ofstream(prefs) << prefsJson;
  std::string binary = (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "fraybox").string();
  std::string cmd = "ALSOFT_DRIVERS=null LC_ALL=C FRAY_PREFS_PATH='" + prefs.string() + "' '" + binary +
                    "' --scene " + scene + " --size 1280x720 --screenshot '" + png.string() +
                    "' --frames 12 > '" + log.string() + "' 2>&1";
  int status = std::system(cmd.c_str());
  std::stringstream ss;
  ss << std::ifstream(log).rdbuf();
  *output = ss.str() + "\nexit " + std::to_string(status);
  std::string err;
  TexturePtr img = LoadTextureFile(png.string(), &err);
  if (!img) *output += "\n" + err;
  for (const fs::path& p : {png, prefs, log}) fs::remove(p);
  return img;
}

struct Rgb {
  int r, g, b;
};
Rgb At(const Texture& img, int x, int y) {
  Color c = img.GetPixel(x, img.Height() - 1 - y);
  return {static_cast<int>(c.r * 255 + 0.5f), static_cast<int>(c.g * 255 + 0.5f),
          static_cast<int>(c.b * 255 + 0.5f)};
}
// Mean difference of two images over a rectangle (x, y from the top-left corner).
double MeanDiff(const Texture& a, const Texture& b, int x0, int y0, int x1, int y1) {
  double sum = 0;
  int n = 0;
  for (int y = y0; y < y1; y += 2)
    for (int x = x0; x < x1; x += 2) {
      Rgb p = At(a, x, y), q = At(b, x, y);
      sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
      ++n;
    }
  return sum / n;
}

}  // namespace

// The quality level changes how the 3D view is drawn (shadows, resolution) and leaves the screen's UI as it
// is.
TEST(LoadoutScreens, QualityLevelsChangeTheSceneNotTheUi) {
  FRAY_REQUIRE_DISPLAY();
  std::string out;
  TexturePtr high = Shoot("LoadoutTest", R"({"fray.QualityLevel": 2})", &out);
  ASSERT_TRUE(high) << out;
  TexturePtr low = Shoot("LoadoutTest", R"({"fray.QualityLevel": 0})", &out);
  ASSERT_TRUE(low) << out;
  // The character picker, opaque over the view.
  double ui = MeanDiff(*high, *low, 40, 206, 410, 248);
  double scene = MeanDiff(*high, *low, 480, 180, 1060, 700);
  EXPECT_LT(ui, 0.3);
  // The character on its turntable.
  EXPECT_GT(scene, 1.5);
  EXPECT_GT(scene, 10 * ui) << ui << " " << scene;
}

// The camo menu paints its showcase gun and the showcase character's gun with the stored camo.
TEST(LoadoutScreens, StoredCamoShowsOnTheShowcaseGun) {
  FRAY_REQUIRE_DISPLAY();
  std::string out;
  auto goldish = [](const Texture& img) {
    int n = 0;
    // Where the camo pedestal holds the gun, beside the character.
    for (int y = 340; y < 500; ++y)
      for (int x = 800; x < 1060; ++x) {
        Rgb c = At(img, x, y);
        n += c.r > 45 && c.r > c.b + 25 && c.g > c.b + 12;
      }
    return n;
  };
  TexturePtr gold = Shoot("LoadoutCamoTest", R"({"FirstTime": 1, "CurCamoRevolver": "gold"})", &out);
  ASSERT_TRUE(gold) << out;
  TexturePtr plain = Shoot("LoadoutCamoTest", R"({"FirstTime": 1})", &out);
  ASSERT_TRUE(plain) << out;
  EXPECT_GT(goldish(*gold), 1500) << goldish(*gold) << " " << goldish(*plain);
  EXPECT_LT(goldish(*plain), 200) << goldish(*plain);
}
