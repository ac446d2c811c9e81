// Attacks of the local player: hit finding from the main camera, and the RPCs that carry the results.
#include <cmath>

#include "match/network_vocabulary.h"
#include "match/player_manager.h"
#include "match/rpc.h"
#include "platform/anim/animator.h"
#include "platform/audio/sound_source.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/network_client.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/render_system.h"
#include "player/player_my_controller.h"
#include "weapons/rocket.h"
#include "weapons/weapon_manager.h"
#include "world/prop.h"

namespace fray {

// Names this client's own player, so it fits as the shooter only where the owner attacks; the
// damage and projectile RPCs carry it as plain text.
std::string WeaponManager::Nickname() const {
  return GetWorld().System<net::NetworkClient>().Nickname();
}

// Asks for a held button, not a fresh press, so Update gets true on every frame of a held trigger
// and the attack timer alone sets the pace. The aiming flag raised here stays up until Update sees
// "Fire" released. An empty slot also raises it, since only a current hand grenade is excluded.
bool WeaponManager::ATTACK_CONDITION() {
  if (!GetWorld().System<Input>().GetButton("Fire")) return false;
  Weapon* current = CurrentWeapon();
  // The weapon comes up in the same frame, so the aim test of the attack already passes.
  if (!(current && current->type == WeaponType::Grenade) && player_controller)
    player_controller->aiming = true;
  return true;
}

void WeaponManager::TryAttack() {
  if (!player_controller || !player_controller->IS_AIMING()) return;
  Weapon* w = CurrentWeapon();
  if (!w || w->AMMO_IN_CLIP < 1) return;
  World& world = GetWorld();
  if (world.FixedTime() < w->NEXT_ATTACK_EVENT) return;
  attack = true;
  // Firing gives up the spawn protection.
  if (player_manager) player_manager->EndSpawnProtection();
  switch (w->type) {
    case WeaponType::Rifle:
      HitScan(*w, true);
      break;
    case WeaponType::Shootgun:
      for (int i = 0; i < 3; ++i) HitScan(*w, false);
      break;
    case WeaponType::RPG:
      ShootProjectile("RPGShoot", rpg_point);
      break;
    case WeaponType::GrenadeLauncher:
      ShootProjectile("GrenadeLauncherShoot", grenadelauncher_point);
      break;
    case WeaponType::Blaster:
      ShootProjectile("BlasterShoot", blaster_point);
      break;
    case WeaponType::FlameThrower:
      for (int i = 0; i < 3; ++i) ThrowerRay(*w);
      break;
    case WeaponType::Grenade:
      break;  // thrown by Grenade(), never here
  }
  w->AMMO_IN_CLIP -= 1;
  if (fire_audio_source) fire_audio_source->PlayOneShot(w->fire_sound);
  w->NEXT_ATTACK_EVENT = world.FixedTime() + w->ATTACK_RATE;
  StartSequence("Delayed_AttackFinish", Delayed_AttackFinish(w->ATTACK_RATE - 0.05f));
  UpdateBulletText();
}

Sequence WeaponManager::Delayed_AttackFinish(float time) {
  co_await Wait(time);
  attack = false;
}

// The offsets are fractions of the viewport, whose centre is 0.5. With w.random at 0.02 both
// coordinates fall between 0.48 and 0.52. Without a main camera it returns false and leaves the
// ray unset, so callers must test the result before using the ray.
bool WeaponManager::SpreadRay(const Weapon& w, Ray& ray) {
  Camera* camera = Camera::Main(GetWorld());
  if (!camera) return false;
  Random& random = GetWorld().GetRandom();
  float u = random.Range(-w.random, w.random);
  float v = random.Range(-w.random, w.random);
  ray = camera->ViewportPointToRay(Vector3(0.5f + u, 0.5f + v, 0));
  // The scoped rifle always hits what the cross hair covers.
  if (w.Name().find("Sniper") != std::string::npos) ray = camera->ViewportPointToRay(Vector3(0.5f, 0.5f, 0));
  return true;
}

// Blood is sent before the victim is examined, so it shows even when no damage follows. Only
// rifles pass ownBodyTest; shotgun pellets go on to TakeDamage for whichever player they meet.
void WeaponManager::HitScan(const Weapon& w, bool ownBodyTest) {
  Ray ray;
  RaycastHit hit;
  // The order of the tests matters: SpreadRay fills the ray that Raycast then reads. Nothing
  // struck within HITSCAN_RANGE means no effect and no RPC.
  if (!SpreadRay(w, ray) || !Physics::Raycast(GetWorld(), ray, HITSCAN_RANGE, hit) || !hit.entity) return;
  if (hit.entity->CompareTag(Vocabulary::TAG_PLAYER)) {
    SendRpc(*this, "ParticleHit", hit.point, hit.normal, 1);
    auto* victim = hit.entity->GetComponent<net::NetworkView>();
    if (!victim) return;
    // A rifle ray that meets the shooter's own body shows blood and does no harm.
    if (ownBodyTest && victim->IsMine()) return;
    // Addressed to the victim's view instead of this component, since the struck player is the one
    // who takes the damage.
    SendRpc(*victim, "TakeDamage", w.damage, Nickname());
    return;
  }
  HitExplosiveProp(*hit.entity);
  SendRpc(*this, "ParticleHit", hit.point, hit.normal, 0);
}

// Both the tag and the component must fit, so other entities pass through here without effect. The
// RPC carries neither a damage amount nor a shooter.
void WeaponManager::HitExplosiveProp(Entity& hit) {
  if (!hit.CompareTag(Vocabulary::TAG_PROP)) return;
  auto* prop = hit.GetComponent<Prop>();
  if (prop && prop->prop_type == PropType::Explode) SendRpc(*prop, "TakeDamageProp");
}

// Differs from HitScan in its short reach and in having no own-body test: any player with a
// network view that the ray meets is sent the damage.
void WeaponManager::ThrowerRay(const Weapon& w) {
  Ray ray;
  RaycastHit hit;
  if (!SpreadRay(w, ray) || !Physics::Raycast(GetWorld(), ray, THROWER_RANGE, hit) || !hit.entity) return;
  if (!hit.entity->CompareTag(Vocabulary::TAG_PLAYER)) {
    HitExplosiveProp(*hit.entity);
    return;
  }
  SendRpc(*this, "ParticleHit", hit.point, hit.normal, 1);
  if (auto* victim = hit.entity->GetComponent<net::NetworkView>())
    SendRpc(*victim, "TakeDamage", w.damage, Nickname());
}

// The projectile starts at the weapon's muzzle but takes the camera's rotation, so it flies the
// way the player looks. The values are read once and used for both the local spawn and the RPC,
// which gives every copy the same start.
void WeaponManager::ShootProjectile(const std::string& rpc, const Ref<Entity>& muzzle) {
  Camera* camera = Camera::Main(GetWorld());
  if (!camera || !muzzle) return;
  Vector3 rotation = camera->GetEntity().EulerAngles();
  Vector3 position = muzzle->Position();
  std::string from = Nickname();
  // The string picks the local spawner and is also the RPC name sent below, so it must match an
  // entry in Rpcs. Any name but the first two lands in BlasterShoot, so a new projectile weapon
  // needs its own branch.
  if (rpc == "RPGShoot") {
    RPGShoot(position, rotation, from);
  } else if (rpc == "GrenadeLauncherShoot") {
    GrenadeLauncherShoot(position, rotation, from);
  } else {
    BlasterShoot(position, rotation, from);
  }
  SendRpc(*this, rpc, position, rotation, from);
}

void WeaponManager::ParticleHit(Vector3 pos, Vector3 normal, int type) {
  const TemplateRef& effect = type != 0 ? blood_particle : hit_particle;
  if (effect.Empty()) return;
  // The spark or blood is only something to look at.
  if (RenderSystem* render = GetWorld().FindSystem<RenderSystem>(); render && !render->Seen()) return;
  GetWorld().Instantiate(effect.name, pos, Quaternion::LookRotation(normal, Vector3::Up()));
}

void WeaponManager::SpawnProjectile(const std::string& name, Vector3 position, Vector3 rotation,
                                    const std::string& playerID) {
  // Each client flies its own copy; nothing of it is replicated after the spawn. The spawners log the shot
  // ("RPGShoot A") so a match's diagnostics show who fired what on every client.
  auto finite = [](Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  if (!finite(position) || !finite(rotation)) {
    LogError(name + ": dropped a spawn from " + playerID + " with a position or rotation that is not finite");
    return;
  }
  // A relayed shot names its shooter: it must be its real sender, or a kill could be credited to anyone.
  auto& net = GetWorld().System<net::NetworkClient>();
  int shooter = net.CurrentRpc().viewId ? net.CurrentRpc().sender : net.LocalActor();
  const net::NetworkPlayer* player = net.Player(shooter);
  if (shooter != net.LocalActor() && (!player || player->nickname != playerID)) {
    LogLine(name + ": dropped a spawn from actor " + std::to_string(shooter) + " that names '" + playerID +
            "' as its shooter");
    return;
  }
  Entity* e = GetWorld().Instantiate(name, position, Quaternion::Euler(rotation));
  if (!e) return;
  if (auto* rocket = e->GetComponent<Rocket>()) {
    rocket->from_player_id = playerID;
    rocket->from_actor = shooter;
  }
}

// Logs before spawning, so a shot that SpawnProjectile drops still leaves its line.
void WeaponManager::RPGShoot(Vector3 position, Vector3 rotation, const std::string& playerID) {
  LogLine("RPGShoot " + playerID);
  SpawnProjectile("Rocket", position, rotation, playerID);
}
void WeaponManager::GrenadeLauncherShoot(Vector3 position, Vector3 rotation, const std::string& playerID) {
  LogLine("GrenadeLauncherShoot " + playerID);
  SpawnProjectile("GrenadeLauncherAmmo", position, rotation, playerID);
}
void WeaponManager::BlasterShoot(Vector3 position, Vector3 rotation, const std::string& playerID) {
  LogLine("BlasterShoot " + playerID);
  SpawnProjectile("BlasterAmmo", position, rotation, playerID);
}
// Called from GrenadeCooldown, not ShootProjectile, and given the character's rotation in place of
// the camera's.
void WeaponManager::GrenadeThrow(Vector3 position, Vector3 rotation, const std::string& playerID) {
  LogLine("GrenadeThrow " + playerID);
  SpawnProjectile("Grenade", position, rotation, playerID);
}

// These names must equal the strings given to SendRpc for this component. TakeDamage and
// TakeDamageProp are absent because they are sent to the victim's view and to the prop.
void WeaponManager::Rpcs(net::RpcRegistry& rpc) {
  CatalogueRpc(rpc, "ParticleHit", &WeaponManager::ParticleHit);
  CatalogueRpc(rpc, "RPGShoot", &WeaponManager::RPGShoot);
  CatalogueRpc(rpc, "GrenadeLauncherShoot", &WeaponManager::GrenadeLauncherShoot);
  CatalogueRpc(rpc, "BlasterShoot", &WeaponManager::BlasterShoot);
  CatalogueRpc(rpc, "GrenadeThrow", &WeaponManager::GrenadeThrow);
}

}  // namespace fray
