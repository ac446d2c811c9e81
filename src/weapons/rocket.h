#pragma once
#include <string>

#include "platform/core/component.h"
#include "platform/math/vector3.h"

namespace fray {

class Rigidbody;
class SoundSource;
class ParticleSystem;

/// A projectile that every client simulates for itself from one spawn: rockets, shells and bolts fly
/// straight at `speed` and bend slowly, hand grenades fall under physics; each explodes once on contact
/// (or a flier when its life is over) and damages the local copies of the players it catches.
class Rocket : public Component {
 public:
  std::string from_player_id;
  int from_actor = 0;  // the shooter's actor number, which kill credit and the team rules go by
  float speed = 30;
  float damage = 300;
  float radius = 8;
  float life_time = 10;
  bool grenade = false;
  Ref<Entity> rocket;
  Ref<ParticleSystem> explosion_particle;
  Ref<Rigidbody> body;
  Ref<SoundSource> audio_source;
  float timer = 0;
  bool explode = false;

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void Update() override;
  void OnTriggerEnter(Collider& other) override;
  /// Damages and pushes every player collider within `radius` once, then removes the projectile 3 s later.
  void Explode();

  /// Full damage up to this distance from the blast.
  static constexpr float FULL_DAMAGE_DISTANCE = 3;
  static constexpr float PUSH_FORCE = 1000;
  static constexpr float REMOVE_DELAY = 3;
  static constexpr float GRENADE_IMPULSE = 30;
  static constexpr float BEND_PER_FRAME = 0.0001f;

  /// Damage at `distance` from a blast of `damage` at the centre.
  static float DamageAt(float damage, float distance);
};

}  // namespace fray
