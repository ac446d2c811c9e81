#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "match/player_vitals.h"
#include "platform/audio/audio_clip.h"
#include "platform/core/component.h"
#include "platform/math/color.h"
#include "platform/net/network_view.h"

namespace fray {

class Rigidbody;
class Animator;
class SoundSource;
class GameManager;
class WeaponManager;
class Renderer;

/// A player's vitals and death, on every copy of every player.
class PlayerManager : public Component, public net::RpcReceiver {
 public:
  Ref<Entity> helmet;
  bool hasArmor = false;
  bool hasHelmet = false;
  float current_hp = 100;
  float current_armor = 0;
  Ref<Entity> camera;
  Ref<Entity> look_camera;
  AudioClipPtr death_audio;
  Ref<Entity> nick_name;
  Ref<Rigidbody> rig;
  Ref<Animator> animator;
  Ref<GameManager> game_manager;
  Ref<SoundSource> audio_source;
  bool death = false;
  /// Set on every copy once the player's death is known there (its owner's `Death`), so other clients
  /// can tell a dead attacker from a living one.
  bool reported_dead = false;
  Ref<WeaponManager> weapon_manager;

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void Rpcs(net::RpcRegistry& rpc) override;
  /// The remove action, on the owning client, when "Remove" goes down.
  void Update() override;
  /// The camera was detached on the owning client and would outlive the player.
  void OnDisable() override;

  /// Armor soaks the hit first; at zero health the kill is reported once. Only the owner's copy changes.
  /// `fromActor` is the attacker's actor number (0: none, such as an exploding prop), which the kill
  /// credit goes by.
  void TakeDamage(float damage, const std::string& fromPlayerId, int fromActor = 0);
  /// The RPC `TakeDamage`: the owner's copy takes it only when CheckDamage passes for its real sender.
  void TakeDamageRpc(float damage, const std::string& fromPlayerId);
  void Death();
  /// The RPC `Death`, taken only from the player's own client.
  void DeathRpc();
  void AddHp(float count);
  /// Health and armor as they stand, for a player entity that replaces this one (out of a vehicle).
  Vitals Kept() const { return {current_hp, current_armor, hasArmor, hasHelmet}; }
  /// Takes over the health and armor of the entity this one replaces: the helmet worn, the HUD labels.
  void TakeOver(const Vitals& kept);
  /// Removes the prop in front of `look_camera` (10 units) unless someone holds it.
  void RemoveObject();
  static constexpr float REMOVE_DISTANCE = 10;

  /// A player below this height has left the world (thrown over its edge): it dies there instead of
  /// falling for ever.
  static constexpr float OUT_OF_WORLD_Y = -50;

  /// A player just spawned takes no damage for this long, unless it fires first.
  static constexpr float SPAWN_PROTECTION_SECONDS = 2;
  /// The instantiation data of a spawned player (not one stepping out of a vehicle): its copies start
  /// their protection too, so everyone sees the shimmer.
  static constexpr int32_t SPAWNED_MARK = 1;
  /// World time this copy was made as a spawned player (-1: made otherwise, e.g. out of a vehicle).
  float SpawnedAt() const { return spawned_at_; }
  /// True while the spawn protection holds on this copy.
  bool SpawnProtected() const;
  /// The player fired: the protection ends at once (on the owner by its weapons, on copies by the stream).
  void EndSpawnProtection();
  /// False once this copy has seen the player die (the owner's latch, or the Death RPC on a copy).
  bool Alive() const { return !death && !seen_dead_; }

 private:
  bool IsMine() const;
  void WriteLabels();
  /// The shimmer of a protected player: a pulsing tint on its renderers, their own colours back after.
  void Shimmer();

  float protected_until_ = -1;
  float spawned_at_ = -1;
  bool seen_dead_ = false;
  std::vector<std::pair<Ref<Renderer>, Color>> shimmer_colors_;
};

}  // namespace fray
