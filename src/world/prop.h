#pragma once
#include <string>

#include "platform/core/component.h"
#include "platform/core/reflection.h"
#include "platform/net/network_client.h"
#include "platform/net/network_view.h"

namespace fray {

class Rigidbody;

enum class PropType { Default = 0, Explode = 1 };
FRAY_ENUM_NAMES(PropType, "Default", "Explode")

/// How an explosive prop goes off; set on the template.
struct ExplodeSetup {
  bool chain_reaction = false;
  /// Run-time latch: the fuse has started; a prop explodes at most once.
  bool explode = false;
  float damage = 0;
  float radius = 0;
  TemplateRef explosion_particle;

  void Fields(FieldVisitor& v) {
    v("chain_reaction", chain_reaction);
    v("explode", explode);
    v("damage", damage);
    v("radius", radius);
    v("explosion_particle", explosion_particle);
  }
};

/// A movable room object from the spawn menu. Its owner simulates it, the others keep it kinematic; an
/// explosive one goes off once on a hit, hurts the local player on every client and may set off its
/// neighbours; any player can remove it unless someone holds it.
class Prop : public Component,
             public net::RpcReceiver,
             public net::StreamObserver,
             public net::NetworkListener {
 public:
  PropType prop_type = PropType::Default;
  bool take = false;
  bool local_take = false;
  bool is_kinematic = false;
  ExplodeSetup explode_setup;
  Ref<Rigidbody> body;
  std::string from_player_id{"Explosion"};
  /// The actor whose hit set this prop off (0 unknown), for the team rules; a chain passes it on.
  int set_off_by = 0;

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void Update() override;
  void Rpcs(net::RpcRegistry& rpc) override;
  void OnSerializeView(net::StateStream& stream) override;
  /// The holder may have been the leaving player.
  void OnPlayerLeft(const net::NetworkPlayer& player) override;

  /// On the owner, once: starts the fuse here and on every other client.
  void TakeDamageProp();
  /// Starts the fuse: the blast after 0.5 s (0.1 s for a plain prop), the owner removes it 0.1 s later.
  void PropExplode();
  /// The blast on this client: effect, damage to player copies, pushes and chain reactions.
  void ExplodeDamage();
  /// Network-destroys the prop on its owner.
  void Destroy();
  /// A remove request from a client that does not own the prop.
  void Remove();
  /// On the owner only: an explosion force on the body.
  void AddForce(float force, Vector3 positon, float radius);
  void SetKinematic(bool kinematic);
  /// True while no other client holds the prop.
  bool CanGet() const { return !take; }
  /// Asks for the prop's view unless this client already controls it.
  void ChangeOwner();

  bool IsMine() const;
  /// Seconds from the fuse to the blast.
  float FuseDelay() const { return prop_type == PropType::Explode ? 0.5f : 0.1f; }

  static constexpr float CHAIN_PUSH_FORCE = 5000;
  static constexpr float FULL_DAMAGE_DISTANCE = 1;
  /// Damage at `distance` from a prop blast of `damage` at the centre.
  static float DamageAt(float damage, float distance);

 private:
  /// The `PropExplode` RPC: honoured only from the client that controls the prop.
  void PropExplodeFromOwner();
  Sequence DelayedExplodeDamage(float delay);
  Sequence DelayedDestroy(float delay);
};

}  // namespace fray
