#include "world/prop.h"

#include "match/match_mode.h"
#include "match/network_vocabulary.h"
#include "match/player_manager.h"
#include "match/rpc.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"

namespace fray {

void Prop::Fields(FieldVisitor& v) {
  v("prop_type", prop_type);
  v("is_kinematic", is_kinematic);
  v("explode_setup", explode_setup);
}

void Prop::Awake() {
  body = GetComponent<Rigidbody>();
}

bool Prop::IsMine() const {
  auto* view = GetComponent<net::NetworkView>();
  return view && view->IsMine();
}

void Prop::Update() {
  // While this client holds the prop, the body's kinematic state is left as SetKinematic put it.
  if (local_take || !body) return;
  if (IsMine()) {
    // A prop frozen through SetKinematic stays frozen, because the owner frees the body only when
    // is_kinematic is false.
    if (!is_kinematic) body->SetKinematic(false);
  } else {
    body->SetKinematic(true);
  }
}

void Prop::Rpcs(net::RpcRegistry& rpc) {
  CatalogueRpc(rpc, "TakeDamageProp", &Prop::TakeDamageProp);
  CatalogueRpc(rpc, "PropExplode", &Prop::PropExplodeFromOwner);
  CatalogueRpc(rpc, "Remove", &Prop::Remove);
}

void Prop::OnSerializeView(net::StateStream& stream) {
  if (stream.IsWriting()) {
    stream.Write(local_take);
    stream.Write(is_kinematic);
  } else {
    take = stream.Read<bool>();
    is_kinematic = stream.Read<bool>();
  }
}

void Prop::OnPlayerLeft(const net::NetworkPlayer&) {
  // A holder who left can no longer send the release, so the client that now controls the prop
  // clears the flag; otherwise CanGet would stay false.
  if (IsMine() && !local_take && take) take = false;
}

void Prop::TakeDamageProp() {
  // Every client hears the hit, so every client knows whose explosion this is.
  if (int sender = GetWorld().System<net::NetworkClient>().CurrentRpc().sender) set_off_by = sender;
  if (!IsMine() || explode_setup.explode) return;
  PropExplode();
  SendRpc(*this, "PropExplode");
}

void Prop::PropExplodeFromOwner() {
  // Only the client that controls the prop decides that it explodes; a blast on every client at another
  // client's word would be a way to hurt everyone near any prop.
  auto& net = GetWorld().System<net::NetworkClient>();
  auto* view = GetComponent<net::NetworkView>();
  int sender = net.CurrentRpc().sender;
  // An owner number of 0 means that no player owns the prop, and control then falls to the master
  // client.
  int controller = view && view->Owner() ? view->Owner() : net.MasterActor();
  if (sender != controller) {
    LogLine("PropExplode on \"" + GetEntity().Name() + "\" from actor " + std::to_string(sender) +
            ", which does not control it: dropped");
    return;
  }
  if (explode_setup.explode) return;
  PropExplode();
}

void Prop::PropExplode() {
  explode_setup.explode = true;
  float delay = FuseDelay();
  StartSequence("ExplodeDamage", DelayedExplodeDamage(delay));
  // An explosive prop blasts at 0.5 s and goes at 0.6 s. The gap lets the blast run before its
  // entity is destroyed.
  if (IsMine()) StartSequence("Destroy", DelayedDestroy(delay + 0.1f));
}

Sequence Prop::DelayedExplodeDamage(float delay) {
  co_await Wait(delay);
  ExplodeDamage();
}

Sequence Prop::DelayedDestroy(float delay) {
  co_await Wait(delay);
  Destroy();
}

// With damage 100, a distance of 0.5 gives 100 and a distance of 4 gives 25. The full-damage zone
// also keeps the division away from zero and from raising the damage above its base.
float Prop::DamageAt(float damage, float distance) {
  return distance <= FULL_DAMAGE_DISTANCE ? damage : damage / distance;
}

void Prop::ExplodeDamage() {
  World& world = GetWorld();
  Entity& self = GetEntity();
  Vector3 at = self.Position();
  if (!explode_setup.explosion_particle.Empty())
    world.Instantiate(explode_setup.explosion_particle.name, at, Quaternion::Identity());
  float radius = explode_setup.radius;
  for (Collider* c : Physics::OverlapSphere(world, at, radius, Physics::ALL_LAYERS, QueryTriggers::Collide)) {
    Entity& hit = c->GetEntity();
    if (hit.IsChildOf(self)) continue;
    float distance = (hit.Position() - at).Magnitude();
    if (hit.CompareTag(Vocabulary::TAG_PLAYER)) {
      if (auto* manager = hit.GetComponentInParent<PlayerManager>())
        if (TeamDamageHurts(world, set_off_by, manager->GetComponent<net::NetworkView>()->Owner()))
          manager->TakeDamage(DamageAt(explode_setup.damage, distance), from_player_id);
    } else if (hit.CompareTag(Vocabulary::TAG_PROP)) {
      auto* other = hit.GetComponentInParent<Prop>();
      if (!other || other == this) continue;
      other->AddForce(CHAIN_PUSH_FORCE, at, radius);
      if (explode_setup.chain_reaction && other->prop_type == PropType::Explode &&
          !other->explode_setup.explode) {
        other->set_off_by = set_off_by;
        other->TakeDamageProp();
      }
    }
  }
}

void Prop::Destroy() {
  if (IsMine()) GetWorld().System<net::NetworkClient>().Destroy(GetEntity());
}

void Prop::Remove() {
  // A stale stream may have shown the requester a free prop that this owner holds.
  if (IsMine() && !local_take) GetWorld().System<net::NetworkClient>().Destroy(GetEntity());
}

void Prop::AddForce(float force, Vector3 positon, float radius) {
  if (IsMine() && body) body->AddExplosionForce(force, positon, radius);
}

void Prop::SetKinematic(bool kinematic) {
  if (body) body->SetKinematic(kinematic);
  // The value is kept as well as applied, since Update reads it each frame and the stream carries
  // it to the other clients.
  is_kinematic = kinematic;
}

void Prop::ChangeOwner() {
  if (IsMine()) return;
  if (auto* view = GetComponent<net::NetworkView>()) view->RequestOwnership();
}

}  // namespace fray
