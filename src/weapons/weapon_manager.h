#pragma once
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "weapons/weapon.h"

namespace fray {

class Animator;
class SoundSource;
class PlayerManager;
class GuiManager;

/// A player's weapons: every weapon of the character model, the inventory assembled from the loadout
/// preferences, the current slot, and the ammunition label.
class WeaponManager : public Component {
 public:
  std::vector<Ref<Weapon>> allWeapons;
  std::vector<Ref<Weapon>> weapons;
  Ref<Entity> PlasmaThrowerFlame;
  Ref<Entity> FlameThrowerFlame;
  int current_local_weapon = 0;
  int current_network_weapon = 0;
  TemplateRef hit_particle;
  TemplateRef blood_particle;
  Ref<Entity> rpg_point;
  Ref<Entity> grenadelauncher_point;
  Ref<Entity> blaster_point;
  Ref<Entity> grenade_point;
  std::string network_weapon;
  bool attack = false;
  bool reload = false;
  bool network_attack = false;
  bool network_local_attack = false;
  Ref<Animator> animator;
  Ref<SoundSource> fire_audio_source;
  Ref<PlayerManager> player_manager;
  Ref<GuiManager> gui_manager;

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void Update() override;

  /// Adds the weapon named `w` (or selects the one carried), makes it current and refills it.
  void AddWeaponToInventory(const std::string& w);
  /// Selects an inventory slot; a weapon with neither clip nor reserve is refused.
  void ChangeWeapon(int number_weapon);
  /// Writes "clip/reserve" of the current weapon to the HUD's ammunition label.
  void UpdateBulletText();
  void OnPlayerDeath();
  /// Weapon bonuses call this; what it should grant is not settled, so it does nothing.
  void AddWeapon(int number_weapon);

  /// The current slot: the local one on the owning client, the streamed one elsewhere.
  int current_weapon() const;
  /// The weapon in the current slot, or nullptr.
  Weapon* CurrentWeapon() const;
  float MOTION_TYPE_MOVEMENT_DIRECTIONAL() const;
  float MOTION_TYPE_MOVEMENT_BASE() const;
  float MOTION_TYPE_ATTACK() const;
  float MOTION_TYPE_RELOAD() const;
  bool IS_RELOADING() const;

 private:
  bool IsMine() const;
  /// A field of the current weapon, or 0 without one.
  float CurrentValue(float Weapon::*field) const;
  void Show(Weapon* w, bool shown);
};

}  // namespace fray
