#include "app/client_app.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "app/input_script.h"
#include "app/networking.h"
#include "bots/bot_swarm.h"
#include "frontend/menu_glue.h"
#include "match/game_manager.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/device/openal_device.h"
#include "platform/audio/sound_library.h"
#include "platform/core/application.h"
#include "platform/core/content_error.h"
#include "platform/core/stop_signal.h"
#include "platform/core/world.h"
#include "platform/input/device/sdl_gamepads.h"
#include "platform/input/input.h"
#include "platform/render/device/gl_renderer.h"
#include "platform/render/render_system.h"
#include "platform/ui/ui.h"
#include "platform/window/device/sdl_window.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace fray {
namespace {

using Clock = std::chrono::steady_clock;

// CPU seconds the whole process has used, the driver's threads included (llvmpipe draws on the CPU).
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Collects a frame's cost and what was drawn, and logs one line every STATS_FRAMES frames.
class FrameStatsLog {
 public:
  static constexpr int STATS_FRAMES = 60;
  void Frame(World& world, double cpuSeconds, double wallSeconds) {
    cpu_.push_back(cpuSeconds * 1000);
    wall_ += wallSeconds * 1000;
    // How much game time the frames moved on: below 1 of real time the game runs slow.
    if (gameStart_ < 0) gameStart_ = world.Time() - world.DeltaTime();
    game_ = world.Time() - gameStart_;
    const RenderStats& s = world.System<RenderSystem>().LastFrameStats();
    draws_ += s.drawCalls;
    triangles_ += s.triangles;
    binds_ += s.textureBinds;
    skinned_ += s.skinnedMeshes;
    if (static_cast<int>(cpu_.size()) < STATS_FRAMES) return;
    std::nth_element(cpu_.begin(), cpu_.begin() + STATS_FRAMES / 2, cpu_.end());
    double n = STATS_FRAMES;
    char line[320];
    std::snprintf(line, sizeof line,
                  "Stats: %.2f ms CPU a frame (median of %d), %.2f ms wall, %.0f draw calls, %.0f triangles, "
                  "%.0f texture binds, %.0f skinned meshes, %.2f game seconds a real one",
                  cpu_[STATS_FRAMES / 2], STATS_FRAMES, wall_ / n, static_cast<double>(draws_) / n,
                  static_cast<double>(triangles_) / n, static_cast<double>(binds_) / n,
                  static_cast<double>(skinned_) / n, wall_ > 0 ? game_ * 1000 / wall_ : 0.0);
    world.GetLog().Write(line);
    *this = {};
  }

 private:
  std::vector<double> cpu_;
  double wall_ = 0;
  double gameStart_ = -1, game_ = 0;
  int64_t draws_ = 0, triangles_ = 0, binds_ = 0, skinned_ = 0;
};

// Expects four bytes per pixel in tightly packed rows, so rgba must hold w * h * 4 bytes. Returns
// false when the file cannot be written.
bool WritePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
  return stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
}

}  // namespace

int RunClient(const LaunchOptions& o) {
  WorldSettings ws;
  ws.name = "client";
  ws.prefsPath = Preferences::DefaultPath();
  // The player's own keys beside the settings (the content's map is read-only once installed).
  ws.keyMapPath = (std::filesystem::path(ws.prefsPath).parent_path() / "input.json").string();
  ws.logToStderr = true;
  ws.seed = o.seed ? *o.seed : std::random_device{}();
  World world(ws);
  World::Scope scope(world);
  world.GetLog().Write("Content: " + world.GetResources().ContentDir());
  world.State<LaunchOptions>() = o;
  world.System<net::NetworkClient>().SetMessageLogging(o.logNet);
  Input& input = world.System<Input>();
  input.SetTouchMode(o.touch);
  world.System<Ui>();

  std::unique_ptr<SdlWindow> window;
  std::unique_ptr<GlRenderer> renderer;
  std::unique_ptr<SdlGamepads> gamepads;
  if (!o.headless) {
    WindowOptions wo;
    wo.width = o.width;
    wo.height = o.height;
    wo.fullscreen = o.fullscreen;
    wo.vsync = o.vsync && o.screenshot.empty();
    wo.gles = o.gles;
    std::string err;
    window = SdlWindow::Open(wo, &err);
    if (!window) {
      std::fprintf(stderr, "fraybox: %s\n", err.c_str());
      return 1;
    }
    renderer = std::make_unique<GlRenderer>(window->Gles());
    if (!renderer->Init(&err)) {
      std::fprintf(stderr, "fraybox: the renderer cannot start: %s\n", err.c_str());
      return 1;
    }
    world.GetLog().Write("Renderer: " + renderer->Description());
    // Drawing on the CPU, the top level's shadows and full resolution cost most of a frame: start at the
    // lowest until the player picks a level in Settings.
    if (RenderSystem::IsSoftwareRenderer(renderer->Description())) {
      world.System<RenderSystem>().SetDefaultQualityLevel(0);
      world.GetLog().Write(
          "Renderer: draws on the CPU; quality " +
          RenderSystem::QualityNames()[static_cast<size_t>(world.System<RenderSystem>().GetQualityLevel())]);
    }
    Application::SetURLOpener(&SdlWindow::OpenURL);
    // A player without a controller plays on: the keyboard and mouse need none of this.
    gamepads = SdlGamepads::Start(&err);
    if (!gamepads) world.GetLog().Error("Input: " + err + "; game controllers are not read");
    int dw = 0, dh = 0;
    window->DrawableSize(dw, dh);
    renderer->SetFramebufferSize(dw, dh);
    world.System<RenderSystem>().SetScreenSize(dw, dh);
    input.Devices().SetScreenSize(dw, dh);
    world.System<RenderSystem>().SetDevice(renderer.get());

    std::string soundName;
    auto audio = OpenOpenAlDevice(&err, &soundName);
    if (audio) {
      world.GetLog().Write("Sound: OpenAL on " + soundName);
      world.System<AudioSystem>().SetDevice(std::move(audio));
    } else {
      world.GetLog().Write("Sound: " + err + "; playing silently");
    }
  }

  // The command line's cut-outs, else the ones chosen in Settings.
  const bool safeAreaGiven =
      o.safeArea.left > 0 || o.safeArea.top > 0 || o.safeArea.right > 0 || o.safeArea.bottom > 0;
  input.Devices().SetSafeAreaInsets(safeAreaGiven ? o.safeArea
                                                  : SafeAreaSettings::Stored(world.GetPreferences()));

  try {
    world.System<SoundLibrary>().Preload();
    world.LoadSceneNow(o.scene);
  } catch (const ContentError& e) {
    std::fprintf(stderr, "fraybox: %s\n", e.what());
    world.System<RenderSystem>().SetDevice(nullptr);
    return 1;
  }
  if (!o.quickMatch.empty() && !world.GetResources().Exists("scenes/" + o.quickMatch + ".json")) {
    std::fprintf(stderr, "fraybox: --quick-match: no map named \"%s\"\n", o.quickMatch.c_str());
    world.System<RenderSystem>().SetDevice(nullptr);
    return 2;
  }
  // The menu connects when asked; a quick match connects (and hosts when nobody serves here) at once.
  std::optional<ClientNetworking> networking;
  networking.emplace(world, o);
  // In a quick match, --frames counts from the moment the local player has spawned.
  const bool countFromSpawn = !o.quickMatch.empty();
  int framesSinceSpawn = -1;
  constexpr int SPAWN_WAIT_FRAMES = 1800;

  // Screenshots step a fixed 1/60 s per frame, so the picture does not depend on how fast the machine draws.
  const bool fixedStep = !o.screenshot.empty();
  // Ctrl+C or a termination request ends the loop like a closed window, so preferences are still written.
  InstallStopSignals();
  int exitCode = 0;
  int frames = 0;
  // Checked when the command line was read.
  std::optional<InputScript> script;
  if (!o.inputScript.empty()) script = InputScript::Parse(o.inputScript, nullptr);
  // Bots the create-room dialog asked for, playing in this process as extra clients of the room.
  BotHost bots;
  auto last = Clock::now();
  FrameStatsLog statsLog;
  double lastCpu = ProcessCpuSeconds();
  while (true) {
    auto now = Clock::now();
    if (o.stats && window) {
      double cpu = ProcessCpuSeconds();
      if (frames > 0) statsLog.Frame(world, cpu - lastCpu, std::chrono::duration<double>(now - last).count());
      lastCpu = cpu;
    }
    float dt = fixedStep ? 1.0f / 60 : std::chrono::duration<float>(now - last).count();
    last = now;
    if (window) {
      if (!window->PumpEvents(&input.Devices(), gamepads.get())) break;
      int dw = 0, dh = 0;
      window->DrawableSize(dw, dh);
      renderer->SetFramebufferSize(dw, dh);
      world.System<RenderSystem>().SetScreenSize(dw, dh);
    }
    if (script) {
      int next = countFromSpawn ? framesSinceSpawn : frames;
      if (next >= 0) {
        script->Apply(input, next);
        for (const std::string& name : script->ClicksAt(next)) ClickHudButton(world, name);
      }
    }
    world.Frame(dt);
    if (networking) bots.AfterFrame(world, networking->Settings(), dt);
    if (window) renderer->DrawUi(world);
    ++frames;
    if (framesSinceSpawn >= 0) {
      ++framesSinceSpawn;
    } else if (GameManager* gm = world.GetInstance<GameManager>(); gm && gm->player) {
      framesSinceSpawn = 0;
    }
    // A quick match that cannot reach its server has nothing to wait for.
    if (countFromSpawn && framesSinceSpawn < 0 && !world.System<net::NetworkClient>().HasConnection()) {
      const std::string& why = world.System<net::NetworkClient>().LastDisconnectReason();
      std::fprintf(stderr, "fraybox: the quick match has no connection to the room server at %s (%s)\n",
                   networking ? networking->ServerAddress().c_str() : "?",
                   why.empty() ? "none" : why.c_str());
      exitCode = 1;
      break;
    }
    int counted = countFromSpawn ? framesSinceSpawn : frames;
    if (countFromSpawn && framesSinceSpawn < 0 && o.frames > 0 && frames > SPAWN_WAIT_FRAMES) {
      std::fprintf(stderr, "fraybox: the quick match did not spawn a player within %d frames\n",
                   SPAWN_WAIT_FRAMES);
      exitCode = 1;
      break;
    }
    if (!o.screenshot.empty() && counted >= o.frames) {
      int w = 0, h = 0;
      auto px = renderer->ReadPixels(w, h);
      if (!WritePng(o.screenshot, w, h, px)) {
        std::fprintf(stderr, "fraybox: cannot write %s\n", o.screenshot.c_str());
        exitCode = 1;
      }
      break;
    }
    if (window) window->Swap();
    if (o.frames > 0 && counted >= o.frames) break;
    if (world.QuitRequested() || StopRequested()) break;
    if (!window) {
      // Headless frames keep to about 60 per second instead of spinning a core.
      auto spent = Clock::now() - now;
      auto budget = std::chrono::microseconds(16667);
      if (spent < budget) std::this_thread::sleep_for(budget - spent);
    }
  }
  world.GetPreferences().Flush();
  world.System<RenderSystem>().SetDevice(nullptr);
  world.System<AudioSystem>().SetDevice(nullptr);
  return exitCode;
}

}  // namespace fray
