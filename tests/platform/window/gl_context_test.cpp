#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/render/device/gl_renderer.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/render_system.h"
#include "platform/window/device/sdl_window.h"
#include "support/display.h"

using namespace fray;

namespace {

std::unique_ptr<SdlWindow> OpenHidden(bool gles, std::string* err) {
  WindowOptions o;
  o.width = 320;
  o.height = 200;
  o.hidden = true;
  o.vsync = false;
  o.gles = gles;
  return SdlWindow::Open(o, err);
}

// The OpenGL ES build of the same shaders is checked by running the client with --gles (tests/app), since
// one process opens windows of one kind only.
TEST(GlContextTest, EveryShaderBuildsForDesktopGl) {
  FRAY_REQUIRE_DISPLAY();
  std::string err;
  auto window = OpenHidden(false, &err);
  ASSERT_TRUE(window) << err;
  for (const ShaderSource& s : RendererShaders(false)) {
    // Program 0 means failure. This is an expectation, not an assertion, so one broken shader does
    // not hide errors in the others.
    unsigned p = CompileProgram(s, &err);
    EXPECT_NE(p, 0u) << s.name << ": " << err;
  }
}

TEST(GlContextTest, RendererDrawsABoxInFrontOfTheCameraOverTheSky) {
  FRAY_REQUIRE_DISPLAY();
  std::string err;
  auto window = OpenHidden(false, &err);
  ASSERT_TRUE(window) << err;
  int w = 0, h = 0;
  // The drawable size can differ from the requested 320x200 on a high-density display, so the
  // framebuffer, the screen size and the read-back all use this one.
  window->DrawableSize(w, h);
  GlRenderer renderer(false);
  ASSERT_TRUE(renderer.Init(&err)) << err;
  renderer.SetFramebufferSize(w, h);

  World world;
  World::Scope scope(world);
  world.GetSceneSettings().skyColor = {0, 0, 1, 1};
  world.System<RenderSystem>().SetScreenSize(w, h);
  world.System<RenderSystem>().SetDevice(&renderer);
  Entity& cam = world.CreateEntity("Camera");
  cam.SetTag("MainCamera");
  cam.AddComponent<Camera>();
  Entity& box = world.CreateEntity("Box");
  box.SetPosition({0, 0, 5});
  auto& mr = box.AddComponent<MeshRenderer>();
  mr.color = {1, 0, 0, 1};
  world.Frame(0.02f);
  EXPECT_EQ(world.System<RenderSystem>().FramesDrawn(), 1);
  auto px = renderer.ReadPixels(w, h);
  auto at = [&](int x, int y) {
    // Four bytes a pixel in packed rows: with w = 320, pixel (2, 2) starts at byte (2 * 320 + 2) *
    // 4 = 2568.
    return &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
  };
  const uint8_t* centre = at(w / 2, h / 2);
  EXPECT_GT(centre[0], 60) << "the red box in the middle";
  EXPECT_LT(centre[2], 40);
  const uint8_t* corner = at(2, 2);
  EXPECT_GT(corner[2], corner[0]) << "the blue sky around it";
  world.System<RenderSystem>().SetDevice(nullptr);
}

}  // namespace

namespace {

// F11, and Alt+Enter, toggle fullscreen while running; the keys do not reach the game's input.
TEST(WindowTest, F11AndAltEnterToggleFullscreen) {
  FRAY_REQUIRE_DISPLAY();
  std::string err;
  auto window = OpenHidden(false, &err);
  ASSERT_TRUE(window) << err;
  auto press = [](SDL_Scancode code, Uint16 mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  };
  EXPECT_FALSE(window->Fullscreen());
  press(SDL_SCANCODE_F11, KMOD_NONE);
  window->PumpEvents(nullptr);
  EXPECT_TRUE(window->Fullscreen());
  press(SDL_SCANCODE_RETURN, KMOD_LALT);
  window->PumpEvents(nullptr);
  EXPECT_FALSE(window->Fullscreen());
  press(SDL_SCANCODE_RETURN, KMOD_NONE);  // Enter alone is the game's
  window->PumpEvents(nullptr);
  EXPECT_FALSE(window->Fullscreen());
}

}  // namespace
