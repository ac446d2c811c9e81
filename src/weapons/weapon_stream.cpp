// What the other clients see of a player's weapons: the weapon state stream and the replayed attacks.
#include "platform/anim/animator.h"
#include "platform/audio/sound_source.h"
#include "platform/core/world.h"
#include "platform/render/material.h"
#include "platform/render/mesh_renderer.h"
#include "weapons/weapon_manager.h"

namespace fray {

std::string WeaponManager::CamoOf(const Weapon& w) {
  for (Renderer* r : w.GetEntity().GetComponentsInChildren<Renderer>(true)) return r->MaterialName();
  return "";
}

void WeaponManager::WearCamo(Weapon& w, const std::string& camo) {
  // A name that matches no material leaves the parts without one, as on the owner's side.
  MaterialPtr material = GetWorld().System<MaterialLibrary>().Find(camo);
  for (Renderer* r : w.GetEntity().GetComponentsInChildren<Renderer>(true)) r->material = material;
}

void WeaponManager::OnSerializeView(net::StateStream& stream) {
  if (stream.IsWriting()) {
    Weapon* held = nullptr;
    if (current_local_weapon >= 0 && current_local_weapon < static_cast<int>(weapons.size()))
      held = weapons[current_local_weapon].Get();
    stream.Write(attack);
    stream.Write(held ? held->Name() : std::string());
    stream.Write(held ? CamoOf(*held) : std::string());
    return;
  }
  bool attacking = stream.Read<bool>();
  std::string name = stream.Read<std::string>();
  std::string camo = stream.Read<std::string>();
  if (!stream.Error().empty()) return;
  network_attack = attacking;
  network_weapon = name;
  Weapon* shown = nullptr;
  for (auto& w : allWeapons) {
    if (!w) continue;
    bool match = w->Name() == name;
    Show(w.Get(), match);
    if (match) shown = w.Get();
  }
  if (!shown) {
    if (warnedWeapon_ != name) LogLine("weapon state: the player holds no weapon named \"" + name + "\"");
    warnedWeapon_ = name;
    return;
  }
  WearCamo(*shown, camo);
}

void WeaponManager::UpdateNetworkAttack() {
  if (!network_attack || network_local_attack) return;
  // The owner's weapon is known here only by name: its timer, sound and rate are the ones replayed.
  Weapon* w = WeaponNamed(network_weapon);
  if (!w) return;
  World& world = GetWorld();
  if (world.FixedTime() < w->NEXT_ATTACK_EVENT) return;
  network_local_attack = true;
  if (fire_audio_source) fire_audio_source->PlayOneShot(w->fire_sound);
  w->NEXT_ATTACK_EVENT = world.FixedTime() + w->ATTACK_RATE;
  StartSequence("Delayed_AttackFinish_Network", Delayed_AttackFinish_Network(w->ATTACK_RATE - 0.05f));
}

Sequence WeaponManager::Delayed_AttackFinish_Network(float time) {
  co_await Wait(time);
  network_local_attack = false;
}

void WeaponManager::Update_Animator() {
  if (!animator) return;
  if (IsMine()) {
    animator->SetBool("attack", attack);
    animator->SetBool("reload", reload);
  } else {
    animator->SetBool("attack", network_local_attack);
  }
}

}  // namespace fray
