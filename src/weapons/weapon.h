#pragma once
#include <string>

#include "platform/audio/audio_clip.h"
#include "platform/core/component.h"

namespace fray {

namespace net {
class NetworkView;
}

/// Kinds of weapon; the shotgun kind is spelled `Shootgun`.
enum class WeaponType { Rifle, Shootgun, RPG, GrenadeLauncher, Blaster, FlameThrower, Grenade };
FRAY_ENUM_NAMES(WeaponType, "Rifle", "Shootgun", "RPG", "GrenadeLauncher", "Blaster", "FlameThrower",
                "Grenade")

/// One weapon of a character: a child entity of the player whose name identifies the weapon.
class Weapon : public Component {
 public:
  WeaponType type = WeaponType::Rifle;
  int HAS_AMMO = 0;
  int AMMO_STARTED_WITH = 0;
  int CLIP_SIZE = 0;
  int AMMO_IN_CLIP = 0;
  float MOTION_TYPE_MOVEMENT_DIRECTIONAL = 0;
  float MOTION_TYPE_MOVEMENT_BASE = 0;
  float MOTION_TYPE_ATTACK = 0;
  float MOTION_TYPE_RELOAD = 0;
  float ATTACK_RATE = 0.35f;
  float RELOAD_RATE = 1;
  float NEXT_ATTACK_EVENT = 0;
  float NEXT_RELOAD_EVENT = 0;
  float damage = 0;
  float random = 0;
  Ref<net::NetworkView> owner_view;
  AudioClipPtr fire_sound;

  void Fields(FieldVisitor& v) override;
  /// The scope button follows the weapon the local player holds.
  void OnEnable() override;
  /// The starting reserve is captured the first time the weapon is shown.
  void Start() override;

  bool IsAttacking() const;
  bool IsReloading() const;
  bool IsClipEmpty() const { return AMMO_IN_CLIP <= 0; }
  bool IsClipFull() const { return AMMO_IN_CLIP == CLIP_SIZE; }
  bool HasReserve() const { return HAS_AMMO > 0; }
  /// Back to the starting reserve and a full clip.
  void Refill();
  /// Takes the template's reserve as the starting reserve, once: when the weapon is first shown, or
  /// earlier when it is refilled or loaded before it was ever shown (a crate weapon).
  void CaptureStartingReserve();
  const std::string& Name() const;

 private:
  bool reserveCaptured_ = false;
};

}  // namespace fray
