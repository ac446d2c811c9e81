#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/input_script.h"
#include "app/launch_options.h"
#include "platform/core/application.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/texture.h"
#include "platform/ui/ui.h"
#include "support/display.h"
#include "util/find_object.h"

using namespace fray;
namespace fs = std::filesystem;

namespace {

TEST(InputScriptTest, HoldsAxesAndButtonsOverTheirFramesAndNamesABadItem) {
  std::string err;
  auto s = InputScript::Parse("Vertical=1@2-4;Mouse X=-0.5@3;Aim@3;Fire@1-2", &err);
  ASSERT_TRUE(s) << err;
  ASSERT_EQ(s->Items().size(), 4u);
  EXPECT_EQ(s->Items()[1].name, "Mouse X");
  World world;
  Input& input = world.System<Input>();
  input.SetAxis("Vertical", 0);
  input.SetAxis("Mouse X", 0);
  input.SetButton("Aim", false);
  input.SetButton("Fire", false);
  std::string seen;
  for (int frame = 0; frame < 7; ++frame) {
    s->Apply(input, frame);
    world.Frame(0.02f);
    seen += std::to_string(frame) + ":" + std::to_string(static_cast<int>(input.GetAxisRaw("Vertical"))) +
            (input.GetAxisRaw("Mouse X") < 0 ? "x" : "") + (input.GetButtonDown("Aim") ? "a" : "") +
            (input.GetButton("Fire") ? "f" : "") + " ";
  }
  EXPECT_EQ(seen, "0:0 1:0f 2:1f 3:1xa 4:1x 5:0x 6:0x ");

  for (const char* bad : {"Vertical=1", "=1@2", "Vertical=up@2", "Aim@x", "Aim@5-2", "Aim@-1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(InputScript::Parse(bad, &err));
    EXPECT_NE(err.find(bad), std::string::npos) << err;
  }
  EXPECT_FALSE(ParseLaunchOptions({"--input", "Jump@"}, &err));
  EXPECT_NE(err.find("Jump@"), std::string::npos);
  auto o = ParseLaunchOptions({"--input", "Jump@10"}, &err);
  ASSERT_TRUE(o) << err;
  EXPECT_EQ(o->inputScript, "Jump@10");
  EXPECT_FALSE(o->seed) << "a fresh seed per run unless asked";
  EXPECT_FALSE(o->logNet) << "no line per network message unless asked";
  o = ParseLaunchOptions({"--log-net"}, &err);
  ASSERT_TRUE(o) << err;
  EXPECT_TRUE(o->logNet);
  o = ParseLaunchOptions({"--seed", "42"}, &err);
  ASSERT_TRUE(o) << err;
  EXPECT_EQ(o->seed, 42u);
  for (const char* bad : {"-1", "x", ""}) EXPECT_FALSE(ParseLaunchOptions({"--seed", bad}, &err)) << bad;
  o = ParseLaunchOptions({"--safe-area", "96,0,0,24"}, &err);
  ASSERT_TRUE(o) << err;
  EXPECT_EQ(o->safeArea.left, 96);
  EXPECT_EQ(o->safeArea.top, 0);
  EXPECT_EQ(o->safeArea.right, 0);
  EXPECT_EQ(o->safeArea.bottom, 24);
  EXPECT_EQ(ParseLaunchOptions({}, &err)->safeArea.left, 0) << "no cut-out unless told";
  for (const char* bad : {"96,0,0", "96,0,0,24,1", "96,,0,24", "-1,0,0,0", "a,b,c,d", "96,0,0,24,"}) {
    EXPECT_FALSE(ParseLaunchOptions({"--safe-area", bad}, &err)) << bad;
    EXPECT_NE(err.find("--safe-area"), std::string::npos) << err;
  }
}

TEST(LaunchOptionsTest, OptionsTakeTheirValueAfterAnEqualsSignAsWell) {
  std::string err;
  auto o = ParseLaunchOptions(
      {"--server=127.0.0.1:29990", "--input=Vertical=1@2-4", "--seed=7", "--headless"}, &err);
  ASSERT_TRUE(o) << err;
  EXPECT_EQ(o->server, "127.0.0.1:29990");
  EXPECT_EQ(o->inputScript, "Vertical=1@2-4");
  EXPECT_EQ(o->seed, 7u);
  EXPECT_TRUE(o->headless);
  // After '=' a value is the value, dashes and all; a switch takes none.
  o = ParseLaunchOptions({"--room=--odd--", "--bots=2"}, &err);
  ASSERT_TRUE(o) << err;
  EXPECT_EQ(o->room, "--odd--");
  EXPECT_FALSE(ParseLaunchOptions({"--headless=yes"}, &err));
  EXPECT_NE(err.find("--headless takes no value"), std::string::npos) << err;
  EXPECT_FALSE(ParseLaunchOptions({"--server="}, &err));
}

TEST(InputScriptTest, AClickOutsideTheHudFindsTheCockpitsButtonByItsWholeName) {
  World world;
  World::Scope scope(world);
  // The HUD exists as well, so the lookup has to go beyond it to reach the cockpit's button.
  ASSERT_NE(world.Instantiate("PlayerCanvas", {}, Quaternion::Identity()), nullptr);
  std::string clicks;
  // A canvas of its own, with a name that is no path.
  Entity& cockpit = world.CreateEntity("Cockpit");
  world.CreateEntity("On/Off", &cockpit).AddComponent<Button>().onClick.AddListener([&] { clicks += "on "; });
  Entity& hidden = world.CreateEntity("Hidden");
  hidden.AddComponent<Button>().onClick.AddListener([&] { clicks += "hidden "; });
  hidden.SetActive(false);
  EXPECT_TRUE(ClickHudButton(world, "On/Off"));
  EXPECT_FALSE(ClickHudButton(world, "Hidden"));
  // The exact string proves both that the shown button fired once and that the hidden one's
  // listener never ran.
  EXPECT_EQ(clicks, "on ");
}

TEST(InputScriptTest, ClicksNameAShownHudButtonOnOneFrame) {
  std::string err;
  auto s = InputScript::Parse("Click:SpawnMenuButton@3;Vertical=1@2-4;Click:CarKeys@3;Click:Close@5", &err);
  ASSERT_TRUE(s) << err;
  // Clicks of one frame keep their script order, even with an axis item between them.
  EXPECT_EQ(s->ClicksAt(3), (std::vector<std::string>{"SpawnMenuButton", "CarKeys"}));
  EXPECT_TRUE(s->ClicksAt(4).empty());
  // A click needs a name and exactly one frame, so a missing name, a range and a missing frame are
  // all refused.
  for (const char* bad : {"Click:@3", "Click:Close@2-4", "Click:Close"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(InputScript::Parse(bad, &err));
    EXPECT_NE(err.find(bad), std::string::npos) << err;
  }

  World world;
  World::Scope scope(world);
  Entity* hud = world.Instantiate("PlayerCanvas", {}, Quaternion::Identity());
  ASSERT_NE(hud, nullptr);
  Entity* menu = FindObject::Find(hud, "SpawnMenu");
  // The menu must start hidden, or finding it active after the click would prove nothing.
  ASSERT_FALSE(menu->ActiveSelf());
  EXPECT_TRUE(ClickHudButton(world, "SpawnMenuButton"));
  EXPECT_TRUE(menu->ActiveSelf()) << "the button's own action ran";
  EXPECT_FALSE(ClickHudButton(world, "CarKeys")) << "hidden until a seat trigger shows it";
  EXPECT_TRUE(world.GetLog().Contains("no shown HUD button \"CarKeys\""));
  EXPECT_FALSE(ClickHudButton(world, "NoSuchButton"));
}

TEST(LaunchOptionsTest, CommandLineReadsEveryFlagAndRejectsBadOnes) {
  std::string err;
  auto o = ParseLaunchOptions({}, &err);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->scene, "MainMenu");
  EXPECT_EQ(o->touch, TouchMode::Auto);
  EXPECT_FALSE(o->headless);

  o = ParseLaunchOptions(
      {"--scene", "Moon", "--touch", "on", "--server", "10.0.0.2:29800", "--size", "800x600"}, &err);
  ASSERT_TRUE(o) << err;
  EXPECT_EQ(o->scene, "Moon");
  EXPECT_EQ(o->touch, TouchMode::On);
  EXPECT_EQ(o->server, "10.0.0.2:29800");
  EXPECT_EQ(o->width, 800);
  EXPECT_EQ(o->height, 600);

  o = ParseLaunchOptions({"--screenshot", "a.png", "--frames", "12"}, &err);
  ASSERT_TRUE(o) << err;
  EXPECT_EQ(o->screenshot, "a.png");
  EXPECT_EQ(o->frames, 12);

  struct Bad {
    std::vector<std::string> args;
    const char* mentions;
  };
  // Each case pairs a bad command line with text its error must contain: the flag, the value or
  // the expected form. Port 99999 lies above the limit of 65535, "10x10" is well formed but still
  // refused, and a flag that follows --scene is not taken for its value.
  Bad bad[] = {
      {{"--scene"}, "--scene"},
      {{"--touch", "maybe"}, "maybe"},
      {{"--frames", "0"}, "--frames"},
      {{"--frames", "ten"}, "--frames"},
      {{"--server", "localhost"}, "HOST:PORT"},
      {{"--server", "localhost:99999"}, "HOST:PORT"},
      {{"--size", "10x10"}, "--size"},
      {{"--screenshot", "a.png", "--headless"}, "window"},
      {{"--scene", "--headless"}, "--scene"},
      {{"--fly"}, "--fly"},
  };
  for (const Bad& b : bad) {
    // Cleared for each case, so a message left by the previous one cannot satisfy the check.
    err.clear();
    EXPECT_FALSE(ParseLaunchOptions(b.args, &err)) << b.args[0];
    EXPECT_NE(err.find(b.mentions), std::string::npos) << err;
  }
}

TEST(LaunchOptionsTest, BotRunsReadTheirFlagsAndRejectBadOnes) {
  std::string err;
  auto o = ParseLaunchOptions({"--bots", "6", "--server", "127.0.0.1:4000", "--room", "Arena", "--duration",
                               "60", "--report", "out.json"},
                              &err);
  ASSERT_TRUE(o) << err;
  EXPECT_EQ(o->bots, 6);
  EXPECT_EQ(o->room, "Arena");
  EXPECT_EQ(o->duration, 60);
  EXPECT_EQ(o->report, "out.json");
  EXPECT_EQ(o->mode, "Normal");
  o = ParseLaunchOptions({"--bots", "8", "--mode", "Capture The Flag"}, &err);
  ASSERT_TRUE(o) << err;
  EXPECT_EQ(o->mode, "Capture The Flag");
  o = ParseLaunchOptions({"--quick-match", "Moon", "--mode", "Territory Control", "--round-time", "30"},
                         &err);
  ASSERT_TRUE(o) << err;
  EXPECT_EQ(o->roundTime, 30);

  struct Bad {
    std::vector<std::string> args;
    const char* mentions;
  };
  Bad bad[] = {
      {{"--bots"}, "--bots needs a whole number of 1 to 200"},
      {{"--bots", "0"}, "--bots needs"},
      {{"--bots", "-3"}, "--bots needs"},
      {{"--bots", "three"}, "--bots needs"},
      {{"--bots", "4x"}, "--bots needs"},
      {{"--bots", "201"}, "--bots needs"},
      {{"--bots", "--room", "A"}, "--bots needs"},
      {{"--bots", "2", "--room"}, "--room needs"},
      {{"--bots", "2", "--duration", "0"}, "--duration needs"},
      {{"--bots", "2", "--duration", "1.5"}, "--duration needs"},
      {{"--bots", "2", "--report"}, "--report needs"},
      {{"--room", "A"}, "--room is for bot runs"},
      {{"--duration", "10"}, "--duration is for bot runs"},
      {{"--report", "r.json"}, "--report is for bot runs"},
      {{"--bots", "2", "--screenshot", "a.png"}, "headless"},
      {{"--bots", "2", "--mode", "capture the flag"}, "--mode takes"},
      {{"--mode"}, "--mode takes"},
      {{"--round-time", "29"}, "--round-time needs"},
  };
  for (const Bad& b : bad) {
    err.clear();
    EXPECT_FALSE(ParseLaunchOptions(b.args, &err)) << b.args[0];
    EXPECT_NE(err.find(b.mentions), std::string::npos) << err;
  }
}

// The client binary sits next to the test folder in the build tree.
std::string ClientBinary() {
  // The path comes from the running test's own file through Linux's /proc, so the result does not
  // depend on the working directory.
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "fraybox").string();
}

// `env` goes before the command as given ("FRAY_CONTENT_DIR=... ", "env -u NAME "); `prefsJson`, when given,
// is the preferences file the client starts with.
int RunClient(const std::string& args, std::string* output, const std::string& binary = ClientBinary(),
              const std::string& env = "", const std::string& prefsJson = "") {
  fs::path log = fs::temp_directory_path() / ("fraybox_test_" + std::to_string(getpid()) + ".log");
  fs::path prefs = fs::temp_directory_path() / ("fraybox_test_prefs_" + std::to_string(getpid()) + ".json");
  if (!prefsJson.empty()) std::ofstream(prefs) << prefsJson;
  // OpenAL's null output lets the sound device code run on machines without a sound card; the preferences go
  // to a file of the test's own.
  const char* sound = env.find("ALSOFT_DRIVERS=") == std::string::npos ? "ALSOFT_DRIVERS=null " : "";
  std::string cmd = env + sound + "FRAY_PREFS_PATH='" + prefs.string() + "' '" + binary + "' " + args +
                    " > '" + log.string() + "' 2>&1";
  int status = std::system(cmd.c_str());
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  *output = ss.str();
  fs::remove(log);
  fs::remove(prefs);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ClientTest, HeadlessRunsTheMainMenuAndAMissingSceneFails) {
  ASSERT_TRUE(fs::exists(ClientBinary())) << ClientBinary();
  std::string out;
  EXPECT_EQ(RunClient("--headless --frames 5", &out), 0) << out;
  EXPECT_NE(out.find("MainMenu"), std::string::npos) << out;
  // A missing scene must end in an orderly exit with code 1 and name the scene in the output.
  EXPECT_EQ(RunClient("--headless --frames 5 --scene NoSuchScene", &out), 1) << out;
  EXPECT_NE(out.find("NoSuchScene"), std::string::npos) << out;
}

// With no display the client stops at once saying so, rather than run unseen on SDL's offscreen driver; with
// no sound device it says so in one line of its own, not the sound libraries' noise. --version needs neither.
TEST(ClientTest, NoDisplayFailsClearlyAndNoSoundIsOneLine) {
  std::string out;
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ";
  EXPECT_EQ(RunClient("--frames 3", &out, ClientBinary(), noDisplay), 1) << out;
  EXPECT_NE(out.find("fraybox: no display to open the window on"), std::string::npos) << out;
  EXPECT_NE(out.find("--headless"), std::string::npos) << out;
  EXPECT_EQ(RunClient("--version", &out, ClientBinary(), noDisplay), 0) << out;
  EXPECT_EQ(out, "fraybox " + Application::Version() + "\n");
  FRAY_REQUIRE_DISPLAY();
  // No sound driver at all: the one line, and nothing of the libraries'.
  EXPECT_EQ(RunClient("--frames 3", &out, ClientBinary(), "ALSOFT_DRIVERS=nosuchdriver "), 0) << out;
  EXPECT_NE(out.find("Sound: no sound output device; playing silently"), std::string::npos) << out;
  EXPECT_EQ(out.find("ALSOFT"), std::string::npos) << out;
  EXPECT_EQ(out.find("(EE)"), std::string::npos) << out;
}

// A built tree that is moved keeps running: the client takes the content folder beside it, not the one
// compiled in, and $FRAY_CONTENT_DIR still overrides both.
TEST(ClientTest, AMovedClientFindsTheContentBesideItAndTheVariableOverridesIt) {
  fs::path moved = fs::read_symlink("/proc/self/exe").parent_path() / ("moved_" + std::to_string(getpid()));
  // Process ids are reused, so a folder left by an aborted run may already have this name.
  fs::remove_all(moved);
  fs::create_directories(moved);
  std::error_code ec;
  // A hard link gives the program a real path in the new folder without copying it; a symbolic
  // link would resolve back to the build folder. Where linking fails, as it does across file
  // systems, the file is copied.
  fs::create_hard_link(ClientBinary(), moved / "fraybox", ec);
  if (ec) fs::copy_file(ClientBinary(), moved / "fraybox");
  fs::copy(FRAY_CONTENT_DIR, moved / "content", fs::copy_options::recursive);
  // A scene only the moved copy of the content has.
  fs::copy_file(moved / "content/scenes/MainMenu.json",
                moved / "content/scenes/OnlyBesideTheMovedClient.json");
  const std::string binary = (moved / "fraybox").string();
  const std::string args = "--headless --frames 3 --scene OnlyBesideTheMovedClient";

  std::string out;
  // The variable is removed from the environment, so a value inherited from the caller cannot
  // decide which content is used.
  EXPECT_EQ(RunClient(args, &out, binary, "env -u FRAY_CONTENT_DIR "), 0) << out;
  EXPECT_NE(out.find("Content: " + (moved / "content").string()), std::string::npos) << out;
  EXPECT_NE(out.find("Loaded scene OnlyBesideTheMovedClient"), std::string::npos) << out;

  // Failure is the proof here: the variable leads to the original content, which lacks the added
  // scene, so the client must exit with 1.
  EXPECT_EQ(RunClient(args, &out, binary, "FRAY_CONTENT_DIR='" + std::string(FRAY_CONTENT_DIR) + "' "), 1)
      << out;
  EXPECT_NE(out.find("Content: " + std::string(FRAY_CONTENT_DIR)), std::string::npos) << out;
  EXPECT_NE(out.find("OnlyBesideTheMovedClient"), std::string::npos) << out;
  fs::remove_all(moved);
}

struct Rgb {
  int r, g, b;
};

TEST(ClientTest, ScreenshotShowsLitSceneParticlesAndTheUiPanel) {
  FRAY_REQUIRE_DISPLAY();
  fs::path png = fs::temp_directory_path() / ("fraybox_shot_" + std::to_string(getpid()) + ".png");
  std::string out;
  ASSERT_EQ(
      // The top quality level, whose shadows are looked for below (a CPU renderer would start at Low).
      RunClient("--scene RenderTest --size 1280x720 --screenshot '" + png.string() + "' --frames 20", &out,
                ClientBinary(), "", R"({"fray.QualityLevel": 2})"),
      0)
      << out;
  EXPECT_NE(out.find("Sound: OpenAL on"), std::string::npos) << out;
  std::string err;
  TexturePtr img = LoadTextureFile(png.string(), &err);
  fs::remove(png);
  ASSERT_TRUE(img) << err;
  ASSERT_EQ(img->Width(), 1280);
  ASSERT_EQ(img->Height(), 720);
  // (x, y) from the top-left corner, as the image is seen.
  auto at = [&](int x, int y) {
    Color c = img->GetPixel(x, img->Height() - 1 - y);
    return Rgb{static_cast<int>(c.r * 255 + 0.5f), static_cast<int>(c.g * 255 + 0.5f),
               static_cast<int>(c.b * 255 + 0.5f)};
  };
  auto count = [&](int x0, int y0, int x1, int y1, auto pred) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += pred(at(x, y));
    return n;
  };

  // Not blank: many colours across the frame.
  std::set<int> colours;
  for (int y = 0; y < 720; y += 4)
    for (int x = 0; x < 1280; x += 4) {
      Rgb c = at(x, y);
      colours.insert((c.r / 8) << 10 | (c.g / 8) << 5 | (c.b / 8));
    }
  EXPECT_GT(colours.size(), 200u);

  // The UI panel (420 × 110 at 20, 20) in its own blue, with white and yellow text on it.
  for (auto [x, y] : {std::pair{24, 24}, {436, 24}, {24, 126}, {436, 126}, {230, 26}}) {
    Rgb c = at(x, y);
    EXPECT_NEAR(c.r, 26, 3) << x << "," << y;
    EXPECT_NEAR(c.g, 51, 3) << x << "," << y;
    EXPECT_NEAR(c.b, 217, 3) << x << "," << y;
  }
  EXPECT_GT(count(20, 20, 440, 130, [](Rgb c) { return c.r > 230 && c.g > 230 && c.b > 230; }), 100)
      << "white text";
  EXPECT_GT(count(20, 20, 440, 130, [](Rgb c) { return c.r > 200 && c.g > 200 && c.b < 100; }), 50)
      << "yellow text";
  EXPECT_EQ(count(0, 140, 1280, 720, [](Rgb c) { return c.r == 26 && c.g == 51 && c.b == 217; }), 0)
      << "the panel colour only where the panel is";

  // The 3D view: the sky above, the lit primitives, the flame's bright particles and the name tag.
  Rgb sky = at(900, 60);
  EXPECT_GT(sky.b, sky.r) << "a blue sky";
  EXPECT_GT(count(620, 280, 740, 420, [](Rgb c) { return c.r > 170 && c.g > 70 && c.g < 170 && c.b < 70; }),
            300)
      << "the orange striped capsule";
  EXPECT_GT(count(360, 330, 490, 440, [](Rgb c) { return c.g > c.b + 10 && c.g >= c.r; }), 300)
      << "the green woodland crate";
  EXPECT_GT(count(540, 300, 640, 480, [](Rgb c) { return c.r > 240 && c.g > 190; }), 20) << "flame particles";
  EXPECT_GT(count(600, 225, 760, 270, [](Rgb c) { return c.g > 200 && c.r < 160 && c.b < 190; }), 20)
      << "the green name tag";
  Rgb lit = at(700, 600), shadowed = at(530, 385);
  EXPECT_GT(lit.r + lit.g + lit.b, shadowed.r + shadowed.g + shadowed.b) << "a shadow under the ball";
}

// Phones run OpenGL ES 3: the same renderer and shaders must work there too.
TEST(ClientTest, ScreenshotUnderOpenGlEsShowsTheSameScene) {
  FRAY_REQUIRE_DISPLAY();
  fs::path png = fs::temp_directory_path() / ("fraybox_es_" + std::to_string(getpid()) + ".png");
  std::string out;
  ASSERT_EQ(
      RunClient("--gles --scene RenderTest --size 640x360 --screenshot '" + png.string() + "' --frames 5",
                &out),
      0)
      << out;
  EXPECT_NE(out.find("OpenGL ES"), std::string::npos) << out;
  std::string err;
  TexturePtr img = LoadTextureFile(png.string(), &err);
  fs::remove(png);
  ASSERT_TRUE(img) << err;
  ASSERT_EQ(img->Width(), 640);
  // The panel keeps its place in canvas units: 20 to 440 of 1280 becomes 10 to 220 of 640.
  Color panel = img->GetPixel(15, 360 - 1 - 15);
  EXPECT_NEAR(panel.b * 255, 217, 3);
  EXPECT_NEAR(panel.r * 255, 26, 3);
  // At half size, pixel (340, 170) matches (680, 340) in the 1280 × 720 test, which lies inside
  // the area searched there for the capsule.
  Color capsule = img->GetPixel(340, 360 - 1 - 170);
  // Colours run from 0 to 1 here, so the margin of 0.2 equals 51 of 255 steps.
  EXPECT_GT(capsule.r, capsule.b + 0.2f) << "the orange capsule is lit";
}

}  // namespace
