#include "platform/window/device/sdl_window.h"

#include <SDL.h>

#include <cstring>
#include <utility>

#include "platform/input/device/sdl_gamepads.h"
#include "platform/input/input.h"

namespace fray {
namespace {

// Letters, digits and function keys are mapped by offset, the rest one by one. The offsets need
// KeyCode to list each run in the same unbroken order as SDL: SDL_SCANCODE_D is three past A, so
// it becomes KeyCode::A plus 3. A key without a mapping gives KeyCode::None, which PumpEvents
// drops.
KeyCode FromScancode(SDL_Scancode sc) {
  // Game keys follow the key's place on the keyboard, so W A S D sit under the fingers on any layout.
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (sc - SDL_SCANCODE_A));
  // SDL numbers the digit row 1 to 9 and then 0, so 0 cannot be reached by an offset from 1 and
  // has its own case below. The keypad digits work the same way.
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha1) + (sc - SDL_SCANCODE_1));
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Keypad1) + (sc - SDL_SCANCODE_KP_1));
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (sc - SDL_SCANCODE_F1));
  switch (sc) {
    case SDL_SCANCODE_0:
      return KeyCode::Alpha0;
    case SDL_SCANCODE_KP_0:
      return KeyCode::Keypad0;
    case SDL_SCANCODE_KP_ENTER:
      return KeyCode::KeypadEnter;
    case SDL_SCANCODE_KP_PLUS:
      return KeyCode::KeypadPlus;
    case SDL_SCANCODE_KP_MINUS:
      return KeyCode::KeypadMinus;
    case SDL_SCANCODE_ESCAPE:
      return KeyCode::Escape;
    case SDL_SCANCODE_RETURN:
      return KeyCode::Return;
    case SDL_SCANCODE_SPACE:
      return KeyCode::Space;
    case SDL_SCANCODE_TAB:
      return KeyCode::Tab;
    case SDL_SCANCODE_BACKSPACE:
      return KeyCode::Backspace;
    case SDL_SCANCODE_DELETE:
      return KeyCode::Delete;
    case SDL_SCANCODE_INSERT:
      return KeyCode::Insert;
    case SDL_SCANCODE_HOME:
      return KeyCode::Home;
    case SDL_SCANCODE_END:
      return KeyCode::End;
    case SDL_SCANCODE_PAGEUP:
      return KeyCode::PageUp;
    case SDL_SCANCODE_PAGEDOWN:
      return KeyCode::PageDown;
    case SDL_SCANCODE_UP:
      return KeyCode::UpArrow;
    case SDL_SCANCODE_DOWN:
      return KeyCode::DownArrow;
    case SDL_SCANCODE_LEFT:
      return KeyCode::LeftArrow;
    case SDL_SCANCODE_RIGHT:
      return KeyCode::RightArrow;
    case SDL_SCANCODE_LSHIFT:
      return KeyCode::LeftShift;
    case SDL_SCANCODE_RSHIFT:
      return KeyCode::RightShift;
    case SDL_SCANCODE_LCTRL:
      return KeyCode::LeftControl;
    case SDL_SCANCODE_RCTRL:
      return KeyCode::RightControl;
    case SDL_SCANCODE_LALT:
      return KeyCode::LeftAlt;
    case SDL_SCANCODE_RALT:
      return KeyCode::RightAlt;
    case SDL_SCANCODE_MINUS:
      return KeyCode::Minus;
    case SDL_SCANCODE_EQUALS:
      return KeyCode::Equals;
    case SDL_SCANCODE_LEFTBRACKET:
      return KeyCode::LeftBracket;
    case SDL_SCANCODE_RIGHTBRACKET:
      return KeyCode::RightBracket;
    case SDL_SCANCODE_SEMICOLON:
      return KeyCode::Semicolon;
    case SDL_SCANCODE_APOSTROPHE:
      return KeyCode::Quote;
    case SDL_SCANCODE_COMMA:
      return KeyCode::Comma;
    case SDL_SCANCODE_PERIOD:
      return KeyCode::Period;
    case SDL_SCANCODE_SLASH:
      return KeyCode::Slash;
    case SDL_SCANCODE_BACKSLASH:
      return KeyCode::Backslash;
    case SDL_SCANCODE_GRAVE:
      return KeyCode::BackQuote;
    // Android's back button arrives as this scancode.
    case SDL_SCANCODE_AC_BACK:
      return KeyCode::Back;
    default:
      return KeyCode::None;
  }
}

// SDL counts left 1, middle 2, right 3, while the input side gets left 0, right 1, middle 2, so
// subtracting one would swap right and middle. Unknown buttons give -1, which PumpEvents ignores.
int FromMouseButton(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    case SDL_BUTTON_X1:
      return 3;
    case SDL_BUTTON_X2:
      return 4;
    default:
      return -1;
  }
}

// Both flags outlive any single window: the destructor leaves them set, so a later Open skips the
// work already done.
bool sdlVideoStarted = false;
bool glLibraryLoaded = false;

}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::Open(const WindowOptions& o, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + SDL_GetError();
    return nullptr;
  };
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "0");
  // The desktop matches the window to its menu entry by this name (StartupWMClass, the Wayland app id).
  // SDL reads these from the environment, not as hints; a value the user set stays.
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", "org.fraybox.Fraybox", 0);
  SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", "org.fraybox.Fraybox", 0);
  if (!sdlVideoStarted) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail("SDL video cannot start");
    // With no display SDL settles on a driver that shows nothing, and the game would run unseen for ever:
    // unless that driver was asked for (SDL_VIDEODRIVER), say so and stop.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (!asked || !*asked) &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
      if (error)
        *error = std::string(
                     "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY leads to one, "
                     "and SDL fell back to its \"") +
                 driver + "\" driver, which shows nothing); start it on a desktop, or pass --headless";
      return nullptr;
    }
    sdlVideoStarted = true;
  }
  std::unique_ptr<SdlWindow> w(new SdlWindow());
  w->gles_ = o.gles;
  if (o.gles) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  } else {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  }
  // The GL library is loaded once, for the first window's kind of context, and stays loaded for the rest of
  // the process (closing the last GL window would otherwise unload the driver, and its own allocations would
  // then show up as leaks of an unknown module instead of the driver's). A process therefore opens windows of
  // one kind only: desktop GL or GLES.
  if (!glLibraryLoaded) {
    if (SDL_GL_LoadLibrary(nullptr) != 0) return fail("no OpenGL library");
    glLibraryLoaded = true;
  }
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= o.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* win = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width,
                                     o.height, flags);
  if (!win) return fail("the window cannot open");
  w->window_ = win;
  w->fullscreen_ = o.fullscreen;
  SDL_GLContext ctx = SDL_GL_CreateContext(win);
  if (!ctx) return fail(o.gles ? "no OpenGL ES 3.0 context" : "no OpenGL 3.3 core context");
  w->context_ = ctx;
  SDL_GL_MakeCurrent(win, ctx);
  w->SetVsync(o.vsync);
  SDL_StopTextInput();
  return w;
}

bool SdlWindow::OpenURL(const std::string& url) {
  return SDL_OpenURL(url.c_str()) == 0;
}

// The context goes first because it was created for the window. Either pointer can be null when
// Open stopped halfway.
SdlWindow::~SdlWindow() {
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
}

// SDL returns 0 on success. Interval -1 fails where adaptive vsync is not supported, and only then
// is plain vsync, interval 1, tried.
bool SdlWindow::SetVsync(bool on) {
  if (!on) return SDL_GL_SetSwapInterval(0) == 0;
  // Adaptive vsync first, so a late frame tears instead of waiting a whole refresh.
  return SDL_GL_SetSwapInterval(-1) == 0 || SDL_GL_SetSwapInterval(1) == 0;
}

void SdlWindow::DrawableSize(int& width, int& height) const {
  SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window_), &width, &height);
}

void SdlWindow::Swap() {
  SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_));
}

void SdlWindow::ToggleFullscreen() {
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(static_cast<SDL_Window*>(window_), fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

bool SdlWindow::PumpEvents(InputDevices* input, SdlGamepads* gamepads) {
  auto* win = static_cast<SDL_Window*>(window_);
  int ww = 1, wh = 1, dw = 1, dh = 1;
  SDL_GetWindowSize(win, &ww, &wh);
  DrawableSize(dw, dh);
  // Mouse positions arrive in window points; input wants drawable pixels.
  float sx = ww > 0 ? static_cast<float>(dw) / static_cast<float>(ww) : 1;
  float sy = wh > 0 ? static_cast<float>(dh) / static_cast<float>(wh) : 1;
  bool open = true;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (gamepads && gamepads->Handle(e, input)) continue;
    switch (e.type) {
      case SDL_QUIT:
        open = false;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && input) input->OnFocusLost();
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        bool down = e.type == SDL_KEYDOWN;
        if (down && !e.key.repeat &&
            (e.key.keysym.scancode == SDL_SCANCODE_F11 ||
             (e.key.keysym.scancode == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT)))) {
          ToggleFullscreen();
          break;
        }
        KeyCode k = FromScancode(e.key.keysym.scancode);
        if (!input || k == KeyCode::None) break;
        if (down)
          input->OnKeyDown(k, e.key.repeat != 0);
        else
          input->OnKeyUp(k);
        break;
      }
      case SDL_TEXTINPUT:
        if (input) input->OnTextInput(e.text.text);
        break;
      case SDL_MOUSEMOTION: {
        if (!input || e.motion.which == SDL_TOUCH_MOUSEID) break;
        // In relative mode X11 hands every client the hand's raw movement: a window in the background (a
        // second client on the same desktop) must not turn its view with the one being played.
        const bool focused = (SDL_GetWindowFlags(win) & SDL_WINDOW_INPUT_FOCUS) != 0;
        input->OnMouseMotion(static_cast<float>(e.motion.x) * sx, static_cast<float>(e.motion.y) * sy,
                             focused ? static_cast<float>(e.motion.xrel) * sx : 0.0f,
                             focused ? static_cast<float>(e.motion.yrel) * sy : 0.0f);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        int b = FromMouseButton(e.button.button);
        if (input && b >= 0 && e.button.which != SDL_TOUCH_MOUSEID)
          input->OnMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN, static_cast<float>(e.button.x) * sx,
                               static_cast<float>(e.button.y) * sy);
        break;
      }
      case SDL_MOUSEWHEEL:
        if (input && e.wheel.which != SDL_TOUCH_MOUSEID) {
          float steps = e.wheel.preciseY;
          if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
          input->OnMouseWheel(steps);
        }
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        if (!input) break;
        // Finger positions come as fractions of the window.
        float x = e.tfinger.x * static_cast<float>(dw), y = e.tfinger.y * static_cast<float>(dh);
        auto id = static_cast<int64_t>(e.tfinger.fingerId);
        if (e.type == SDL_FINGERDOWN) input->OnFingerDown(id, x, y);
        if (e.type == SDL_FINGERMOTION) input->OnFingerMove(id, x, y);
        if (e.type == SDL_FINGERUP) input->OnFingerUp(id, x, y);
        break;
      }
      default:
        break;
    }
  }
  if (input) {
    input->SetScreenSize(dw, dh);
    bool capture = input->MouseCaptured();
    if (capture != relativeMouse_) {
      SDL_SetRelativeMouseMode(capture ? SDL_TRUE : SDL_FALSE);
      relativeMouse_ = capture;
      // The switch warps the pointer; that jump is no movement of the player's hand.
      SDL_PumpEvents();
      SDL_FlushEvent(SDL_MOUSEMOTION);
      SDL_GetRelativeMouseState(nullptr, nullptr);
    }
    bool text = input->TextInputWanted();
    if (text != textInputOn_) {
      if (text)
        SDL_StartTextInput();
      else
        SDL_StopTextInput();
      textInputOn_ = text;
    }
  }
  return open;
}

}  // namespace fray
