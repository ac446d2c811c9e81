#pragma once
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/math/vector3.h"
#include "platform/net/network_view.h"
#include "weapons/weapon.h"

namespace fray {

class Animator;
class SoundSource;
class PlayerManager;
class GuiManager;
class PlayerMyController;
struct Ray;

/// What a player carries, by weapon name, with the ammunition of each: kept while it sits in a vehicle.
struct CarriedWeapons {
  struct Item {
    std::string name;
    int clip = 0;
    int reserve = 0;
  };
  std::vector<Item> items;
  int current = 0;
};

/// A player's weapons: every weapon of the character model, the inventory assembled from the loadout
/// preferences, the current slot, and the ammunition label; on the owner it turns "Fire" and "Reload" into
/// attacks, reloads and grenade throws, and streams what the player holds so the other clients can show it
/// and replay its attacks.
class WeaponManager : public Component, public net::RpcReceiver, public net::StreamObserver {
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
  Ref<PlayerMyController> player_controller;

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void Update() override;
  void Rpcs(net::RpcRegistry& rpc) override;
  /// Attack flag, weapon name and camo name of what the owner holds.
  void OnSerializeView(net::StateStream& stream) override;

  /// True while "Fire" is held; raises the weapon (aiming) for every kind but hand grenades.
  bool ATTACK_CONDITION();
  /// One attack attempt of the current weapon: aim, clip and timer allowing.
  void TryAttack();
  /// Hit effect at `pos` facing along `normal`: blood for players (`type` != 0), sparks otherwise.
  void ParticleHit(Vector3 pos, Vector3 normal, int type);
  Sequence Delayed_AttackFinish(float time);

  /// "Reload" held on a clip that is not full, or an empty clip once the last attack's cycle is over.
  bool RELOAD_CONDITION() const;
  /// Starts a reload unless the reserve is empty or one is running.
  void TryReload();
  Sequence Delayed_ReloadFinish(float time);
  /// Starts a hand-grenade throw unless one is under way or none is left.
  void Grenade();
  Sequence GrenadeCooldown();
  /// On other players' copies: one replayed attack (sound and animation) per cycle of the held weapon.
  void UpdateNetworkAttack();
  Sequence Delayed_AttackFinish_Network(float time);
  /// The weapon-related animation parameters.
  void Update_Animator();

  /// Projectile spawners, called locally by the attacker and by RPC on every other client.
  void RPGShoot(Vector3 position, Vector3 rotation, const std::string& playerID);
  void GrenadeLauncherShoot(Vector3 position, Vector3 rotation, const std::string& playerID);
  void BlasterShoot(Vector3 position, Vector3 rotation, const std::string& playerID);
  void GrenadeThrow(Vector3 position, Vector3 rotation, const std::string& playerID);

  /// Adds the weapon named `w` (or selects the one carried), makes it current and refills it.
  void AddWeaponToInventory(const std::string& w);
  /// Selects an inventory slot; a weapon with neither clip nor reserve is refused.
  void ChangeWeapon(int number_weapon);
  /// Writes "clip/reserve" of the current weapon to the HUD's ammunition label.
  void UpdateBulletText();
  void OnPlayerDeath();
  /// A weapon bonus (1 and 2 rifle, 3 shotgun, 4 rocket launcher): fills the clip and the reserve of the
  /// carried weapon of that kind, the current one first; nothing when none is carried. Returns the weapon
  /// filled, or nullptr.
  Weapon* AddWeapon(int number_weapon);

  /// The inventory as it stands, with each weapon's clip and reserve.
  CarriedWeapons Carried() const;
  /// Takes over an inventory of an earlier entity of the same player: the same weapons in the same slots,
  /// the same ammunition, the same one in hand. Names this character does not have are left out.
  void TakeOver(const CarriedWeapons& carried);

  /// The current slot: the local one on the owning client, the streamed one elsewhere.
  int current_weapon() const;
  /// The weapon in the current slot, or nullptr.
  Weapon* CurrentWeapon() const;
  float MOTION_TYPE_MOVEMENT_DIRECTIONAL() const;
  float MOTION_TYPE_MOVEMENT_BASE() const;
  float MOTION_TYPE_ATTACK() const;
  float MOTION_TYPE_RELOAD() const;
  bool IS_RELOADING() const;
  /// The last weapon of `allWeapons` named `name`, or nullptr.
  Weapon* WeaponNamed(const std::string& name) const;

  /// Animation layer of the throw state.
  static constexpr int THROW_LAYER = 5;
  static constexpr float HITSCAN_RANGE = 1000;
  static constexpr float THROWER_RANGE = 7;

 private:
  bool IsMine() const;
  /// A field of the current weapon, or 0 without one.
  float CurrentValue(float Weapon::*field) const;
  void Show(Weapon* w, bool shown);
  bool IsDead() const;
  /// Shows the flame of `w` while `firing`, hides both otherwise.
  void ShowFlames(const Weapon* w, bool firing);
  /// The main camera's ray through the viewport centre moved by the weapon's random spread.
  bool SpreadRay(const Weapon& w, Ray& ray);
  /// One hit-scan ray of a rifle or shotgun (`ownBodyTest`: a rifle never damages its own shooter).
  void HitScan(const Weapon& w, bool ownBodyTest);
  /// One thrower ray: players and explosive props only, no effect on anything else.
  void ThrowerRay(const Weapon& w);
  /// Sends TakeDamageProp to an explosive prop that a shot or flame hit.
  void HitExplosiveProp(Entity& hit);
  /// Spawns a projectile here and on every other client.
  void ShootProjectile(const std::string& rpc, const Ref<Entity>& muzzle);
  /// Instantiates projectile template `name` locally and names its attacker.
  void SpawnProjectile(const std::string& name, Vector3 position, Vector3 rotation,
                       const std::string& playerID);
  /// The camo a weapon wears, as the stream carries it, and its application on a copy.
  static std::string CamoOf(const Weapon& w);
  void WearCamo(Weapon& w, const std::string& camo);
  std::string Nickname() const;
  std::string warnedWeapon_;  // last unknown streamed weapon name, logged once
};

}  // namespace fray
