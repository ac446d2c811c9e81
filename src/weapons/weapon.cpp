#include "weapons/weapon.h"

#include "match/network_vocabulary.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/render/camera.h"
#include "util/find_object.h"
#include "weapons/sniper_scope_toggle.h"

namespace fray {

void Weapon::Fields(FieldVisitor& v) {
  v("type", type);
  v("HAS_AMMO", HAS_AMMO);
  v("CLIP_SIZE", CLIP_SIZE);
  v("AMMO_IN_CLIP", AMMO_IN_CLIP);
  v("MOTION_TYPE_MOVEMENT_DIRECTIONAL", MOTION_TYPE_MOVEMENT_DIRECTIONAL);
  v("MOTION_TYPE_MOVEMENT_BASE", MOTION_TYPE_MOVEMENT_BASE);
  v("MOTION_TYPE_ATTACK", MOTION_TYPE_ATTACK);
  v("MOTION_TYPE_RELOAD", MOTION_TYPE_RELOAD);
  v("ATTACK_RATE", ATTACK_RATE);
  v("RELOAD_RATE", RELOAD_RATE);
  v("damage", damage);
  v("random", random);
  v("owner_view", owner_view);
  v("fire_sound", fire_sound);
}

const std::string& Weapon::Name() const {
  return GetEntity().Name();
}

bool Weapon::IsAttacking() const {
  // The event field holds the fixed time at which the attack ends, so its initial 0 means not
  // attacking.
  return GetWorld().FixedTime() < NEXT_ATTACK_EVENT;
}
bool Weapon::IsReloading() const {
  return GetWorld().FixedTime() < NEXT_RELOAD_EVENT;
}

void Weapon::CaptureStartingReserve() {
  if (reserveCaptured_) return;
  reserveCaptured_ = true;
  AMMO_STARTED_WITH = HAS_AMMO;
}

void Weapon::Refill() {
  // A weapon never shown has not captured its reserve yet: refilling it must not empty it.
  CaptureStartingReserve();
  HAS_AMMO = AMMO_STARTED_WITH;
  AMMO_IN_CLIP = CLIP_SIZE;
}

void Weapon::Start() {
  CaptureStartingReserve();
}

void Weapon::OnEnable() {
  // Other players' weapons are enabled on this client too and must not alter its HUD or camera.
  if (!owner_view || !owner_view->IsMine()) return;
  Entity* hud = GetWorld().FindWithTag(Vocabulary::TAG_PLAYER_CANVAS);
  Entity* scopeButton = hud ? FindObject::Find(hud, "SniperAim") : nullptr;
  if (Name() == "Sniper") {
    if (scopeButton) scopeButton->SetActive(true);
    return;
  }
  if (scopeButton) {
    // Zooming out comes before hiding the button, so the on-foot controls and look speed return
    // when switching weapons while scoped.
    if (auto* scope = scopeButton->GetComponent<SniperScopeToggle>()) scope->ZoomOut();
    scopeButton->SetActive(false);
  }
  if (Camera* main = Camera::Main(GetWorld())) main->fieldOfView = 60;
}

}  // namespace fray
