#pragma once
// The windowed client's SDL2 window with its OpenGL context. Only device code and the app include this.
#include <memory>
#include <string>

namespace fray {

class InputDevices;
class SdlGamepads;

/// How the window opens.
struct WindowOptions {
  std::string title = "Fraybox";
  int width = 1280;
  int height = 720;
  bool fullscreen = false;
  bool vsync = true;
  /// Not shown on screen (screenshots and tests).
  bool hidden = false;
  /// Ask for OpenGL ES 3.0 instead of desktop OpenGL 3.3 core.
  bool gles = false;
};

/// A resizable, high-DPI aware window with a current OpenGL context, and the pump that turns SDL events
/// into input events.
class SdlWindow {
 public:
  /// Opens the window and makes its context current; nullptr and `error` set on failure.
  static std::unique_ptr<SdlWindow> Open(const WindowOptions& options, std::string* error);
  /// Closes the window and its context.
  ~SdlWindow();
  /// Opens a link with the windowing library's opener, which returns once the browser is on its way (it
  /// never waits for the browser to close); false when it could not.
  static bool OpenURL(const std::string& url);
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  /// Hands every pending event to `input` (may be null), the game controllers' through `gamepads` (may be
  /// null), and applies its mouse-capture and text-input wishes; false once the window was asked to close.
  bool PumpEvents(InputDevices* input, SdlGamepads* gamepads = nullptr);
  /// Shows the frame drawn.
  void Swap();
  /// Switches between a window and the desktop-sized full screen (also on F11 and Alt+Enter).
  void ToggleFullscreen();
  /// True while full screen.
  bool Fullscreen() const { return fullscreen_; }
  /// Size of the drawing surface in pixels (larger than the window size on high-DPI screens).
  void DrawableSize(int& width, int& height) const;
  /// True when the context is OpenGL ES.
  bool Gles() const { return gles_; }
  /// Turns waiting for the display's refresh on or off; false if the driver refuses.
  bool SetVsync(bool on);

 private:
  SdlWindow() = default;
  void* window_ = nullptr;   // SDL_Window*
  void* context_ = nullptr;  // SDL_GLContext
  bool fullscreen_ = false;
  bool gles_ = false;
  bool textInputOn_ = false;
  bool relativeMouse_ = false;
};

}  // namespace fray
