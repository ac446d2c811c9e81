#include "weapons/weapon_manager.h"

#include <algorithm>

#include "hud/gui_manager.h"
#include "match/player_manager.h"
#include "platform/anim/animator.h"
#include "platform/audio/sound_source.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/network_view.h"
#include "platform/ui/ui.h"
#include "player/player_my_controller.h"

namespace fray {

void WeaponManager::Fields(FieldVisitor& v) {
  v("allWeapons", allWeapons);
  v("PlasmaThrowerFlame", PlasmaThrowerFlame);
  v("FlameThrowerFlame", FlameThrowerFlame);
  v("hit_particle", hit_particle);
  v("blood_particle", blood_particle);
  v("rpg_point", rpg_point);
  v("grenadelauncher_point", grenadelauncher_point);
  v("blaster_point", blaster_point);
  v("grenade_point", grenade_point);
}

// An entity without a network view counts as not owned, so it takes the copy's path in Update.
bool WeaponManager::IsMine() const {
  auto* view = GetComponent<net::NetworkView>();
  return view && view->IsMine();
}

void WeaponManager::Show(Weapon* w, bool shown) {
  if (w) w->GetEntity().SetActive(shown);
}

void WeaponManager::Awake() {
  animator = GetComponent<Animator>();
  fire_audio_source = GetComponent<SoundSource>();
  player_manager = GetComponent<PlayerManager>();
  gui_manager = GuiManager::Instance();
  player_controller = GetComponent<PlayerMyController>();

  Preferences& prefs = GetWorld().GetPreferences();
  std::string secondary = prefs.GetString("curSecondaryWeapon", "Revolver");
  std::string primary = prefs.GetString("curPrimaryWeapon", "Carbine");
  // Three separate passes fix the slot order whatever the order of allWeapons: secondary, primary,
  // then grenades. With the default names and one grenade weapon that gives Revolver 0, Carbine 1
  // and the grenade 2. Only the secondary is shown, because current_local_weapon starts at 0.
  for (auto& w : allWeapons)
    if (w && w->Name() == secondary) {
      weapons.push_back(w);
      Show(w.Get(), true);
    }
  for (auto& w : allWeapons)
    if (w && w->Name() == primary) weapons.push_back(w);
  for (auto& w : allWeapons)
    if (w && w->type == WeaponType::Grenade) weapons.push_back(w);
  // The owner's label shows the weapon it starts with.
  if (IsMine()) UpdateBulletText();
}

bool WeaponManager::IsDead() const {
  return player_manager && player_manager->death;
}

void WeaponManager::Update() {
  if (IsMine()) {
    if (!IsDead()) {
      Weapon* current = CurrentWeapon();
      // Runs before TryAttack, so the flame follows the attack flag as it stood when the frame
      // began.
      ShowFlames(current, attack);
      if (ATTACK_CONDITION()) {
        // A grenade throw runs its own sequence and this frame ends with it, animation included.
        if (current && current->type == WeaponType::Grenade) {
          Grenade();
          return;
        }
        TryAttack();
      }
      // Comes after the attack on purpose of order: a shot that empties the clip has just moved
      // NEXT_ATTACK_EVENT forward, so the automatic reload waits for that cycle to end.
      if (RELOAD_CONDITION()) TryReload();
      Input& input = GetWorld().System<Input>();
      if (input.GetButtonDown("NextWeapon")) {
        current_local_weapon += 1;
        // Wraps round at the end of the inventory: with three weapons, slot 2 steps to 3, which is
        // out of range, and goes back to 0.
        if (current_local_weapon < static_cast<int>(weapons.size())) {
          ChangeWeapon(current_local_weapon);
        } else {
          current_local_weapon = 0;
          ChangeWeapon(0);
        }
      }
      // Ends the attack at once instead of waiting for Delayed_AttackFinish. NEXT_ATTACK_EVENT is
      // untouched, so tapping the trigger fires no faster than holding it.
      if (input.GetButtonUp("Fire")) {
        network_attack = false;
        attack = false;
        if (animator) animator->SetBool("attack", false);
        if (player_controller) player_controller->aiming = false;
      }
    } else {
      // Death stopped the attack (OnPlayerDeath); the flame of a trigger held to the end goes out too.
      ShowFlames(nullptr, false);
    }
  } else {
    // The copy's own slot is another device's loadout: the owner's weapon is the one it streams.
    ShowFlames(WeaponNamed(network_weapon), network_attack);
    UpdateNetworkAttack();
  }
  // Reached by dead players and copies too, so their animation flags keep following the state.
  Update_Animator();
}

// Sets both flames on every call, so passing no weapon, or one of another type, puts out whichever
// was burning.
void WeaponManager::ShowFlames(const Weapon* w, bool firing) {
  bool thrower = firing && w && w->type == WeaponType::FlameThrower;
  if (PlasmaThrowerFlame) PlasmaThrowerFlame->SetActive(thrower && w->Name() == "Plasma Thrower");
  if (FlameThrowerFlame) FlameThrowerFlame->SetActive(thrower && w->Name() == "Flame Thrower");
}

// Searches to the end instead of stopping at the first match, which agrees with OnSerializeView:
// there, too, the last weapon of that name is taken.
Weapon* WeaponManager::WeaponNamed(const std::string& name) const {
  Weapon* found = nullptr;
  for (auto& w : allWeapons)
    if (w && w->Name() == name) found = w.Get();
  return found;
}

void WeaponManager::AddWeaponToInventory(const std::string& w) {
  bool carried = false;
  for (auto& item : weapons)
    if (item && item->Name() == w) carried = true;
  Weapon* target = nullptr;
  for (auto& candidate : allWeapons) {
    if (!candidate || candidate->Name() != w) continue;
    if (!carried) {
      // The inventory holds four at most, and only the last slot is given up. Adding a fifth
      // weapon hides and drops the one in slot 3 and puts the new one there; slots 0 to 2 keep
      // their weapons.
      if (weapons.size() == 4) {
        Show(weapons[3].Get(), false);
        weapons.erase(weapons.begin() + 3);
      }
      weapons.push_back(candidate);
    }
    target = candidate.Get();
  }
  for (size_t i = 0; i < weapons.size(); ++i) {
    Weapon* item = weapons[i].Get();
    if (item == target) {
      Show(item, true);
      if (IsMine()) current_local_weapon = static_cast<int>(i);
    } else {
      Show(item, false);
    }
  }
  // Applies to a weapon already carried as well, so picking up a second one serves as ammunition.
  if (target) target->Refill();
  UpdateBulletText();
}

void WeaponManager::ChangeWeapon(int number_weapon) {
  // Slot 3 exists only after a pickup. GrenadeCooldown asks for it when the last grenade is gone,
  // and a player with three weapons then gets slot 0.
  if (number_weapon == 3 && weapons.size() < 4) number_weapon = 0;
  if (number_weapon < 0 || number_weapon >= static_cast<int>(weapons.size())) return;
  Weapon* chosen = weapons[number_weapon].Get();
  // Refused before anything is changed, so the weapon shown so far stays visible. Either a loaded
  // clip or some reserve is enough to pass.
  if (!chosen || (chosen->HAS_AMMO == 0 && chosen->AMMO_IN_CLIP == 0)) return;
  bool mine = IsMine();
  if (mine) {
    current_local_weapon = number_weapon;
  } else {
    current_network_weapon = number_weapon;
  }
  for (auto& item : weapons)
    if (item.Get() != chosen) Show(item.Get(), false);
  Show(chosen, true);
  if (mine) UpdateBulletText();
}

void WeaponManager::UpdateBulletText() {
  Weapon* w = CurrentWeapon();
  GuiManager* gui = gui_manager.Get();
  if (!w || !gui || !gui->bullets_text) return;
  gui->bullets_text->text = std::to_string(w->AMMO_IN_CLIP) + "/" + std::to_string(w->HAS_AMMO);
}

// Clearing network_attack as well keeps UpdateNetworkAttack from starting another replay on a copy
// until the stream sets it again.
void WeaponManager::OnPlayerDeath() {
  attack = false;
  network_attack = false;
}

Weapon* WeaponManager::AddWeapon(int number_weapon) {
  // The weapon bonuses: 1 and 2 stand for rifles, 3 for the shotgun, 4 for the rocket launcher.
  WeaponType kind;
  switch (number_weapon) {
    case 1:
    case 2:
      kind = WeaponType::Rifle;
      break;
    case 3:
      kind = WeaponType::Shootgun;
      break;
    case 4:
      kind = WeaponType::RPG;
      break;
    default:
      return nullptr;
  }
  // The current weapon if it is of that kind, else the first carried one.
  Weapon* target = CurrentWeapon();
  if (!target || target->type != kind) {
    target = nullptr;
    for (auto& item : weapons)
      if (item && item->type == kind) {
        target = item.Get();
        break;
      }
  }
  if (!target) return nullptr;
  // A weapon never shown has not captured its starting reserve yet: a refill must not empty it.
  target->CaptureStartingReserve();
  target->HAS_AMMO = std::max(target->HAS_AMMO, target->AMMO_STARTED_WITH);
  target->AMMO_IN_CLIP = target->CLIP_SIZE;
  UpdateBulletText();
  return target;
}

CarriedWeapons WeaponManager::Carried() const {
  CarriedWeapons out;
  for (auto& w : weapons)
    if (w) out.items.push_back({w->Name(), w->AMMO_IN_CLIP, w->HAS_AMMO});
  out.current = current_weapon();
  return out;
}

void WeaponManager::TakeOver(const CarriedWeapons& carried) {
  if (carried.items.empty()) return;
  std::vector<Ref<Weapon>> taken;
  int current = 0;
  for (size_t i = 0; i < carried.items.size(); ++i) {
    const CarriedWeapons::Item& item = carried.items[i];
    Weapon* w = WeaponNamed(item.name);
    if (!w) {
      LogLine("WeaponManager: this character has no weapon named \"" + item.name + "\" to carry on");
      continue;
    }
    // The template's reserve stays the one a later refill goes back to.
    w->CaptureStartingReserve();
    w->AMMO_IN_CLIP = item.clip;
    w->HAS_AMMO = item.reserve;
    if (static_cast<int>(i) == carried.current) current = static_cast<int>(taken.size());
    taken.push_back(w);
  }
  if (taken.empty()) return;
  for (auto& w : weapons) Show(w.Get(), false);
  weapons = std::move(taken);
  if (IsMine())
    current_local_weapon = current;
  else
    current_network_weapon = current;
  Show(weapons[current].Get(), true);
  UpdateBulletText();
}

int WeaponManager::current_weapon() const {
  return IsMine() ? current_local_weapon : current_network_weapon;
}

// The range test covers an empty inventory too, so callers must expect nullptr.
Weapon* WeaponManager::CurrentWeapon() const {
  int slot = current_weapon();
  if (slot < 0 || slot >= static_cast<int>(weapons.size())) return nullptr;
  return weapons[slot].Get();
}

// Taking a pointer to member lets the motion getters below share one null check.
float WeaponManager::CurrentValue(float Weapon::*field) const {
  Weapon* w = CurrentWeapon();
  return w ? w->*field : 0;
}
float WeaponManager::MOTION_TYPE_MOVEMENT_DIRECTIONAL() const {
  return CurrentValue(&Weapon::MOTION_TYPE_MOVEMENT_DIRECTIONAL);
}
float WeaponManager::MOTION_TYPE_MOVEMENT_BASE() const {
  return CurrentValue(&Weapon::MOTION_TYPE_MOVEMENT_BASE);
}
float WeaponManager::MOTION_TYPE_ATTACK() const {
  return CurrentValue(&Weapon::MOTION_TYPE_ATTACK);
}
float WeaponManager::MOTION_TYPE_RELOAD() const {
  return CurrentValue(&Weapon::MOTION_TYPE_RELOAD);
}
bool WeaponManager::IS_RELOADING() const {
  Weapon* w = CurrentWeapon();
  return w && w->IsReloading();
}

}  // namespace fray
