#pragma once
#include <string>

#include "platform/audio/audio_clip.h"
#include "platform/core/component.h"
#include "platform/net/network_view.h"

namespace fray {

class Rigidbody;
class Animator;
class SoundSource;
class GameManager;
class WeaponManager;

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
  Ref<WeaponManager> weapon_manager;

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void Rpcs(net::RpcRegistry& rpc) override;
  /// The remove action, on the owning client, when "Remove" goes down.
  void Update() override;
  /// The camera was detached on the owning client and would outlive the player.
  void OnDisable() override;

  /// Armor soaks the hit first; at zero health the kill is reported once. Only the owner's copy changes.
  void TakeDamage(float damage, const std::string& fromPlayerId);
  /// The same from a known attacker (actor, 0 when unknown): in a team mode a teammate's hit does nothing.
  void TakeDamageFrom(float damage, const std::string& fromPlayerId, int attackerActor);
  void Death();
  void AddHp(float count);
  /// Removes the prop in front of `look_camera` (10 units) unless someone holds it.
  void RemoveObject();
  static constexpr float REMOVE_DISTANCE = 10;

 private:
  bool IsMine() const;
  void WriteLabels();
};

}  // namespace fray
