// Game controllers through SDL's own virtual controller: plugged in, read, removed and plugged in again, and
// a player driven by one in a match.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>

#include "match/match_fixture.h"
#include "platform/input/device/sdl_gamepads.h"
#include "player/player_my_controller.h"
#include "weapons/weapon.h"
#include "weapons/weapon_manager.h"

namespace fray::test {

namespace {

// A virtual controller with the standard layout, attached and detached through SDL like a real device.
class VirtualPad {
 public:
  bool Attach() {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Test Pad";
    int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return false;
    instance_ = SDL_JoystickGetDeviceInstanceID(index);
    return instance_ >= 0;
  }
  bool Detach() {
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == instance_) {
        instance_ = -1;
        return SDL_JoystickDetachVirtual(i) == 0;
      }
    return false;
  }
  // The controller must be open (the game opens it when it hears of it).
  bool Axis(SDL_GameControllerAxis axis, Sint16 value) {
    SDL_Joystick* j = SDL_JoystickFromInstanceID(instance_);
    return j && SDL_JoystickSetVirtualAxis(j, axis, value) == 0;
  }
  bool Button(SDL_GameControllerButton button, bool down) {
    SDL_Joystick* j = SDL_JoystickFromInstanceID(instance_);
    return j && SDL_JoystickSetVirtualButton(j, button, down ? 1 : 0) == 0;
  }
  ~VirtualPad() {
    if (instance_ >= 0) Detach();
  }

 private:
  SDL_JoystickID instance_ = -1;
};

std::unique_ptr<SdlGamepads> StartPads() {
  std::string error;
  auto pads = SdlGamepads::Start(&error);
  EXPECT_NE(pads, nullptr) << error;
  return pads;
}

}  // namespace

TEST(Gamepads, PluggedInRemovedAndPluggedInAgainWithOneLogLineEach) {
  World world;
  Input& input = world.System<Input>();
  auto pads = StartPads();
  ASSERT_NE(pads, nullptr);
  VirtualPad pad;
  auto frame = [&] {
    pads->Pump(&input.Devices());
    world.Frame(0.02f);
  };
  auto lines = [&](const std::string& text) { return world.GetLog().Count(text); };
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(pad.Attach()) << SDL_GetError();
    frame();
    EXPECT_EQ(pads->OpenCount(), 1);
    EXPECT_EQ(input.Devices().PadCount(), 1);
    EXPECT_EQ(lines("Input: Gamepad connected: Test Pad"), round);
    // Held while it goes: the game sees it let go.
    ASSERT_TRUE(pad.Button(SDL_CONTROLLER_BUTTON_A, true));
    frame();
    EXPECT_TRUE(input.GetButton("Jump"));
    ASSERT_TRUE(pad.Detach());
    frame();
    EXPECT_EQ(pads->OpenCount(), 0);
    EXPECT_EQ(input.Devices().PadCount(), 0);
    EXPECT_TRUE(input.GetButtonUp("Jump"));
    EXPECT_EQ(lines("Input: Gamepad disconnected: Test Pad"), round);
  }
  EXPECT_EQ(world.GetLog().Errors(), 0);
}

using GamepadMatch = MatchFixture;

TEST_F(GamepadMatch, TheLeftStickRunsThePlayerTheRightStickTurnsAndTheTriggerFires) {
  StartMatch();
  auto pads = StartPads();
  ASSERT_NE(pads, nullptr);
  Input& input = cluster->InputOf(0);
  auto step = [&](double seconds) {
    for (double t = 0; t < seconds; t += 0.02) {
      pads->Pump(&input.Devices());
      Step(0.02);
    }
  };
  VirtualPad pad;
  ASSERT_TRUE(pad.Attach()) << SDL_GetError();
  step(0.1);
  ASSERT_EQ(input.Devices().PadCount(), 1);
  Entity& me = *Gm(0)->player;
  auto& controller = *me.GetComponent<PlayerMyController>();

  // Pushed fully away from the player: full speed ahead; the view turns with the right stick.
  Vector3 before = me.Position();
  ASSERT_TRUE(pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32767));
  step(0.1);
  EXPECT_FLOAT_EQ(controller.v, 1);
  EXPECT_FLOAT_EQ(controller.h, 0);
  step(1);
  Vector3 moved = me.Position() - before;
  EXPECT_GT(std::sqrt(moved.x * moved.x + moved.z * moved.z), 2.0f);
  ASSERT_TRUE(pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 0));
  step(0.1);
  EXPECT_EQ(controller.v, 0);

  Entity* rig = W(0).Find("Free Look Camera Rig");
  ASSERT_NE(rig, nullptr);
  float yaw = rig->EulerAngles().y;
  ASSERT_TRUE(pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767));
  step(0.5);
  ASSERT_TRUE(pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 0));
  float turned = std::fmod(rig->EulerAngles().y - yaw + 720, 360);
  EXPECT_GT(turned, 20) << "turned right";
  EXPECT_LT(turned, 180);

  // The right trigger past half way is the fire button.
  Weapon* gun = me.GetComponentInChildren<WeaponManager>()->CurrentWeapon();
  ASSERT_NE(gun, nullptr);
  int ammo = gun->AMMO_IN_CLIP;
  ASSERT_TRUE(pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767));
  step(0.5);
  ASSERT_TRUE(pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0));
  step(0.1);
  EXPECT_LT(gun->AMMO_IN_CLIP, ammo) << "shots went off";
}

}  // namespace fray::test
