#include "platform/input/device/sdl_gamepads.h"

#include <SDL.h>

#include <algorithm>
#include <string>

#include "platform/input/input_devices.h"

namespace fray {
namespace {

KeyCode FromControllerButton(Uint8 b) {
  switch (b) {
    case SDL_CONTROLLER_BUTTON_A:
      return KeyCode::PadA;
    case SDL_CONTROLLER_BUTTON_B:
      return KeyCode::PadB;
    case SDL_CONTROLLER_BUTTON_X:
      return KeyCode::PadX;
    case SDL_CONTROLLER_BUTTON_Y:
      return KeyCode::PadY;
    case SDL_CONTROLLER_BUTTON_BACK:
      return KeyCode::PadBack;
    case SDL_CONTROLLER_BUTTON_GUIDE:
      return KeyCode::PadGuide;
    case SDL_CONTROLLER_BUTTON_START:
      return KeyCode::PadStart;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK:
      return KeyCode::PadLeftStick;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
      return KeyCode::PadRightStick;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
      return KeyCode::PadLeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
      return KeyCode::PadRightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return KeyCode::PadDpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return KeyCode::PadDpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return KeyCode::PadDpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return KeyCode::PadDpadRight;
    default:
      return KeyCode::None;  // paddles, touchpad, the misc button: nothing of the game's
  }
}

}  // namespace

std::unique_ptr<SdlGamepads> SdlGamepads::Start(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    if (error) *error = std::string("SDL game controllers cannot start: ") + SDL_GetError();
    return nullptr;
  }
  return std::unique_ptr<SdlGamepads>(new SdlGamepads());
}

SdlGamepads::~SdlGamepads() {
  for (auto& [id, gc] : open_) SDL_GameControllerClose(static_cast<SDL_GameController*>(gc));
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void SdlGamepads::Pump(InputDevices* input) {
  SDL_PumpEvents();
  SDL_Event events[64];
  for (;;) {
    int n = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_JOYAXISMOTION, SDL_CONTROLLERSENSORUPDATE);
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) Handle(events[i], input);
  }
}

bool SdlGamepads::Handle(const SDL_Event& e, InputDevices* input) {
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED: {
      // `which` is the device index here; every other controller event names the instance.
      SDL_GameController* gc = SDL_GameControllerOpen(e.cdevice.which);
      if (!gc) {
        if (input) input->OnPadFailed(std::string("a game controller was plugged in but cannot be opened: ") + SDL_GetError());
        return true;
      }
      int id = static_cast<int>(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc)));
      if (open_.contains(id)) {  // announced twice (plugged in while the subsystem started)
        SDL_GameControllerClose(gc);
        return true;
      }
      open_[id] = gc;
      const char* name = SDL_GameControllerName(gc);
      if (input) input->OnPadAdded(id, name ? name : "");
      return true;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
      int id = static_cast<int>(e.cdevice.which);
      auto it = open_.find(id);
      if (it == open_.end()) return true;
      SDL_GameControllerClose(static_cast<SDL_GameController*>(it->second));
      open_.erase(it);
      if (input) input->OnPadRemoved(id);
      return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      KeyCode k = FromControllerButton(e.cbutton.button);
      if (input && k != KeyCode::None)
        input->OnPadButton(static_cast<int>(e.cbutton.which), k, e.type == SDL_CONTROLLERBUTTONDOWN);
      return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
      if (!input) return true;
      float v = std::clamp(static_cast<float>(e.caxis.value) / 32767.0f, -1.0f, 1.0f);
      int id = static_cast<int>(e.caxis.which);
      switch (e.caxis.axis) {
        case SDL_CONTROLLER_AXIS_LEFTX:
          input->OnPadAxis(id, PadAxis::LeftX, v);
          break;
        case SDL_CONTROLLER_AXIS_LEFTY:  // SDL's y points down; the game's up
          input->OnPadAxis(id, PadAxis::LeftY, -v);
          break;
        case SDL_CONTROLLER_AXIS_RIGHTX:
          input->OnPadAxis(id, PadAxis::RightX, v);
          break;
        case SDL_CONTROLLER_AXIS_RIGHTY:
          input->OnPadAxis(id, PadAxis::RightY, -v);
          break;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
          input->OnPadAxis(id, PadAxis::LeftTrigger, std::max(0.0f, v));
          break;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
          input->OnPadAxis(id, PadAxis::RightTrigger, std::max(0.0f, v));
          break;
        default:
          break;
      }
      return true;
    }
    default:
      // The raw joystick events of the same devices, remapping and sensor reports: not the game's.
      return e.type >= SDL_JOYAXISMOTION && e.type <= SDL_CONTROLLERSENSORUPDATE;
  }
}

}  // namespace fray
