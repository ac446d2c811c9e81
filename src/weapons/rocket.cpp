#include "weapons/rocket.h"

#include "match/network_vocabulary.h"
#include "match/player_manager.h"
#include "platform/audio/sound_source.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/particle_system.h"

namespace fray {

void Rocket::Fields(FieldVisitor& v) {
  v("from_player_id", from_player_id);
  v("speed", speed);
  v("damage", damage);
  v("radius", radius);
  v("life_time", life_time);
  v("grenade", grenade);
  v("rocket", rocket);
  v("explosion_particle", explosion_particle);
}

void Rocket::Awake() {
  body = GetComponent<Rigidbody>();
  audio_source = GetComponent<SoundSource>();
  if (grenade && body) body->AddForce(GetEntity().Forward() * GRENADE_IMPULSE, ForceMode::Impulse);
}

void Rocket::Update() {
  // Grenades stop here, so life_time does not apply to them and only a contact sets them off.
  if (grenade) return;
  if (body) {
    Entity& e = GetEntity();
    body->SetVelocity(e.Forward() * speed);
    body->SetAngularVelocity(body->AngularVelocity() + e.Right() * BEND_PER_FRAME);
  }
  timer += GetWorld().DeltaTime();
  if (timer >= life_time && !explode) Explode();
}

void Rocket::OnTriggerEnter(Collider& other) {
  if (explode || other.isTrigger || other.GetEntity().CompareTag(Vocabulary::TAG_PICKUP)) return;
  Explode();
}

float Rocket::DamageAt(float damage, float distance) {
  // With damage 300, a distance of 3 still gives 300, while 6 gives 300 / 6 = 50.
  return distance <= FULL_DAMAGE_DISTANCE ? damage : damage / distance;
}

void Rocket::Explode() {
  World& world = GetWorld();
  Entity& self = GetEntity();
  if (body) body->SetKinematic(true);
  explode = true;
  if (explosion_particle) explosion_particle->Play();
  if (rocket) rocket->SetActive(false);
  Vector3 at = self.Position();
  for (Collider* c : Physics::OverlapSphere(world, at, radius, Physics::ALL_LAYERS, QueryTriggers::Collide)) {
    Entity& hit = c->GetEntity();
    if (hit.IsChildOf(self) || !hit.CompareTag(Vocabulary::TAG_PLAYER)) continue;
    // The player's root carries the manager and the body; a tagged collider may sit below it.
    auto* manager = hit.GetComponentInParent<PlayerManager>();
    if (!manager) continue;
    Entity* victim = &manager->GetEntity();
    Vector3 towards = victim->Position() - at;
    float distance = (hit.Position() - at).Magnitude();
    manager->TakeDamage(DamageAt(damage, distance), from_player_id, from_actor);
    if (auto* pushed = victim->GetComponent<Rigidbody>())
      pushed->AddForce((towards.Normalized() * 1.5f + Vector3::Up()) * PUSH_FORCE, ForceMode::Impulse);
  }
  if (audio_source) audio_source->Play();
  world.Destroy(self, REMOVE_DELAY);
}

}  // namespace fray
