/*
 * Drives the sniper scope from a UI toggle. ToggleScope leads to ZoomIn or ZoomOut, which swap HUD
 * entities, resize the look pad and set field of view and look speed together; ZoomButton then
 * steps through the levels, using zoomlvl as its only memory of the current one.
 */
#include "weapons/sniper_scope_toggle.h"

#include "match/game_manager.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/ui/ui.h"
#include "player/camera_rig.h"
#include "player/player_my_controller.h"

namespace fray {

namespace {

void Show(const Ref<Entity>& e, bool shown) {
  if (Entity* p = e.Get()) p->SetActive(shown);
}

}  // namespace

void SniperScopeToggle::Fields(FieldVisitor& v) {
  v("spawnmenu", spawnmenu);
  v("jump", jump);
  v("sit", sit);
  v("aim", aim);
  v("delprop", delprop);
  v("sniperpanel", sniperpanel);
  v("joystick", joystick);
  v("touchpad", touchpad);
  v("rT", rT);
  v("zoomlvl", zoomlvl);
}

void SniperScopeToggle::OnEnable() {
  if (Toggle* toggle = GetComponent<Toggle>()) toggle->SetIsOn(false);
}

void SniperScopeToggle::ToggleScope() {
  Toggle* toggle = GetComponent<Toggle>();
  if (toggle && toggle->IsOn())
    ZoomIn();
  else
    ZoomOut();
}

void SniperScopeToggle::SetTouchpadLeft(float offset) {
  rT = touchpad ? touchpad->GetComponent<UiRect>() : nullptr;
  // Only the left edge moves; the y offset is written back unchanged.
  if (UiRect* r = rT.Get()) r->SetOffsetMin({offset, r->OffsetMin().y});
}

// Player and camera rig are looked up on each call, so a respawned player is found, and whichever
// is missing is skipped.
void SniperScopeToggle::SetLook(float sensitivity, float turnSpeed) {
  World& w = GetWorld();
  if (GameManager* gm = w.GetInstance<GameManager>(); gm && gm->player)
    if (auto* controller = gm->player->GetComponent<PlayerMyController>()) {
      controller->mouseXSens = sensitivity;
      controller->mouseYSens = sensitivity;
    }
  if (Entity* rig = w.Find("Free Look Camera Rig"))
    if (auto* cam = rig->GetComponent<FreeLookCam>()) cam->turnSpeed = turnSpeed;
}

void SniperScopeToggle::ZoomIn() {
  SetTouchpadLeft(-640);
  for (const Ref<Entity>* e : {&spawnmenu, &jump, &joystick, &sit, &aim, &delprop}) Show(*e, false);
  Show(sniperpanel, true);
  if (Camera* main = Camera::Main(GetWorld())) {
    main->fieldOfView = 15;
    // Set only when a main camera exists, so without one ZoomButton keeps working from the
    // previous level.
    zoomlvl = 15;
  }
  SetLook(0.15f, 0.3f);
}

void SniperScopeToggle::ZoomOut() {
  SetTouchpadLeft(0);
  for (const Ref<Entity>* e : {&spawnmenu, &joystick, &jump, &sit, &aim, &delprop}) Show(*e, true);
  Show(sniperpanel, false);
  if (Camera* main = Camera::Main(GetWorld())) main->fieldOfView = 60;
  SetLook(2, 2);
}

void SniperScopeToggle::ZoomButton() {
  struct Step {
    int from, to;
    float sensitivity, turnSpeed;
  };
  static constexpr Step STEPS[] = {
      {15, 10, 0.1f, 0.2f}, {10, 5, 0.05f, 0.1f}, {5, 1, 0.01f, 0.02f}, {1, 15, 0.15f, 0.3f}};
  for (const Step& s : STEPS) {
    if (zoomlvl != s.from) continue;
    if (s.from == 15) GetWorld().GetLog().Write("gfgggg");
    zoomlvl = s.to;
    SetLook(s.sensitivity, s.turnSpeed);
    if (Camera* main = Camera::Main(GetWorld())) main->fieldOfView = static_cast<float>(zoomlvl);
    // Leaving after the first match is essential: going on from 15 to 10 would match the next row
    // as well, and the loop would run through 5 and 1 back to 15.
    return;
  }
}

}  // namespace fray
