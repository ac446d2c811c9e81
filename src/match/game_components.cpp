/*
 * Fills two tables keyed by strings: component types in ComponentRegistry and UI-callable methods
 * in UiMethods. It creates no objects and keeps no state; it only makes the names known, so it has
 * to run before content that uses them is loaded. Two groups are delegated to functions of their
 * own, and the rest is listed here.
 */
#include "match/game_components.h"

#include "bots/bot_brain.h"
#include "frontend/frontend_components.h"
#include "frontend/quick_match.h"
#include "hud/chat_backdrop.h"
#include "hud/chat_manager.h"
#include "hud/gui_manager.h"
#include "hud/joystick.h"
#include "hud/score_manager.h"
#include "hud/touch_pad.h"
#include "match/game_manager.h"
#include "match/player_manager.h"
#include "platform/core/component_registry.h"
#include "platform/ui/ui_event.h"
#include "player/camera_rig.h"
#include "player/player_my_controller.h"
#include "player/pose_driver.h"
#include "player/v_look_sync.h"
#include "util/small_behaviours.h"
#include "vehicles/aeroplane_controller.h"
#include "vehicles/aircraft_components.h"
#include "vehicles/car_control_cs.h"
#include "vehicles/vehicle_camera_control.h"
#include "vehicles/vehicle_seat.h"
#include "weapons/destroy_time.h"
#include "weapons/if_hit_explode.h"
#include "weapons/rocket.h"
#include "weapons/sniper_scope_toggle.h"
#include "weapons/weapon.h"
#include "weapons/weapon_manager.h"
#include "world/bonus.h"
#include "world/bonus_manager.h"
#include "world/is_inside_object.h"
#include "world/pick_up_weapon.h"
#include "world/pick_up_weapon_can_spawn.h"
#include "world/prop.h"
#include "world/prop_spawn_point.h"

namespace fray {

void RegisterGameComponents() {
  using R = ComponentRegistry;
  // The string is the key and the template argument the type it stands for. A C++ class can be
  // renamed by changing the argument alone, while a changed string no longer matches content that
  // uses the old one.
  R::Add<GameManager>("GameManager");
  R::Add<PlayerManager>("PlayerManager");
  R::Add<Weapon>("Weapon");
  R::Add<WeaponManager>("WeaponManager");
  R::Add<Rocket>("Rocket");
  R::Add<DestroyTime>("DestroyTime");
  R::Add<IfHitExplode>("IfHitExplode");
  R::Add<PickUpWeaponCanSpawn>("PickUpWeaponCanSpawn");
  R::Add<Prop>("Prop");
  R::Add<PropSpawnPoint>("PropSpawnPoint");
  R::Add<PickUpWeapon>("PickUpWeapon");
  R::Add<IsInsideObject>("IsInsideObject");
  R::Add<Bonus>("Bonus");
  R::Add<BonusManager>("BonusManager");
  R::Add<PoseDriver>("PoseDriver");
  R::Add<PlayerMyController>("PlayerMyController");
  R::Add<V_LookSync>("V_LookSync");
  R::Add<FreeLookCam>("FreeLookCam");
  R::Add<CameraOrbitMy>("CameraOrbitMy");
  R::Add<QuickMatch>("QuickMatch");
  // Registering a type makes no instance. ChatManager, like ScoreManager, GuiManager and
  // GameManager, becomes reachable through Instance() once one of them exists in a world and its
  // Awake has run.
  R::Add<ChatManager>("ChatManager");
  R::Add<ChatBackdrop>("ChatBackdrop");
  R::Add<ScoreManager>("ScoreManager");
  R::Add<TouchPad>("TouchPad");
  R::Add<Joystick>("Joystick");
  R::Add<GuiManager>("GuiManager");
  R::Add<AeroplaneController>("AeroplaneController");
  R::Add<AeroplaneUserControl2Axis>("AeroplaneUserControl2Axis");
  R::Add<AeroplaneUserControl4Axis>("AeroplaneUserControl4Axis");
  R::Add<AeroplaneAudio>("AeroplaneAudio");
  R::Add<SniperScopeToggle>("SniperScopeToggle");
  R::Add<FpsDisplay>("FpsDisplay");
  // Similar names are still separate keys: "Rotate" and "Rotate1" lead to two different types and
  // cannot stand in for each other.
  R::Add<Rotate>("Rotate");
  R::Add<Rotate1>("Rotate1");
  R::Add<RotateIcon>("RotateIcon");
  R::Add<RotateVisual>("RotateVisual");
  R::Add<RotateObjectOnTouch>("RotateObjectOnTouch");
  R::Add<NickName>("NickName");
  R::Add<IgnoreUiRaycastWhenInactive>("IgnoreUiRaycastWhenInactive");
  R::Add<Checkpoint>("Checkpoint");
  R::Add<CheckpointController>("CheckpointController");
  R::Add<LookAtTargetController>("LookAtTargetController");
  R::Add<VehicleSeatTrigger>("VehicleSeatTrigger");
  R::Add<CarControlCS>("CarControlCS");
  R::Add<CarMusic>("CarMusic");
  R::Add<VehicleCameraControl>("VehicleCameraControl");
  // Adds further types from a function of its own, so look there too before concluding that a
  // component is not registered.
  RegisterAircraftComponents();
  R::Add<BotWaypoint>("BotWaypoint");
  R::Add<BotBrain>("BotBrain");
  R::Add<BotHitCounter>("BotHitCounter");

  // From here on the keys name methods. A key does not include the class, so a new one should not
  // repeat a name already used for another class in this list.
  UiMethods::Register("RespawnPanelActive", &GuiManager::RespawnPanelActive);
  UiMethods::Register("OnClickRespawnButton", &GuiManager::OnClickRespawnButton);
  UiMethods::Register("ExitLobby", &GuiManager::ExitLobby);
  // GameManager::SpawnMenuTemplates compares button calls with this exact spelling to learn which
  // templates the menu offers. Changing it here alone would leave that list empty, and the master
  // would refuse other players' spawn requests.
  UiMethods::Register("SpawnOject", &GuiManager::SpawnOject);
  UiMethods::Register("ActiveSpawnMenu", &GuiManager::ActiveSpawnMenu);
  // The argument counts from 0: a button bound with 0 picks the same slot as the "Weapon1" key.
  UiMethods::Register("SelectWeapon", &GuiManager::SelectWeapon);
  UiMethods::Register("SendMessageChat", &GuiManager::SendMessageChat);
  // Bound methods take no argument, a string, an int or, as here, a bool; the argument stored with
  // the button has to suit the method.
  UiMethods::Register("ActiveGravityGunButtons", &GuiManager::ActiveGravityGunButtons);
  UiMethods::Register("ResetTouchpads", &GuiManager::ResetTouchpads);
  UiMethods::Register("ToggleScope", &SniperScopeToggle::ToggleScope);
  UiMethods::Register("ZoomButton", &SniperScopeToggle::ZoomButton);
  UiMethods::Register("TouchArea", &RotateObjectOnTouch::TouchArea);
  UiMethods::Register("NotTouchArea", &RotateObjectOnTouch::NotTouchArea);
  UiMethods::Register("GetInCar", &CarControlCS::GetInCar);
  UiMethods::Register("GetOutCar", &CarControlCS::GetOutCar);

  // Runs last and adds the frontend's own entries; QuickMatch, from the same folder, is already in
  // the list above.
  RegisterFrontendComponents();
}

}  // namespace fray
