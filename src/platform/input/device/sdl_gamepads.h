#pragma once
// Game controllers through SDL's game controller layer. Only device code and the app include this.
#include <map>
#include <memory>
#include <string>

union SDL_Event;

namespace fray {

class InputDevices;

/// The game controllers plugged in, opened as they arrive and closed as they go, with their buttons, sticks
/// and triggers handed to the world's devices. Any number may be plugged in; they all drive the one player.
class SdlGamepads {
 public:
  /// Starts SDL's game controller subsystem (which needs no window); nullptr and `error` set when it cannot.
  /// The controllers already plugged in arrive as plug-in events at the next pump.
  static std::unique_ptr<SdlGamepads> Start(std::string* error);
  /// Closes the controllers and stops the subsystem.
  ~SdlGamepads();
  SdlGamepads(const SdlGamepads&) = delete;
  SdlGamepads& operator=(const SdlGamepads&) = delete;

  /// Without a window: reads the devices and takes the controller events out of SDL's queue (every other
  /// event stays for whoever polls it), handing them to `input` (may be null).
  void Pump(InputDevices* input);
  /// One event of SDL's queue, as the window's pump reads them; true if it was a controller's.
  bool Handle(const SDL_Event& event, InputDevices* input);
  /// Controllers open now.
  int OpenCount() const { return static_cast<int>(open_.size()); }

 private:
  SdlGamepads() = default;
  std::map<int, void*> open_;  // joystick instance id -> SDL_GameController*
};

}  // namespace fray
