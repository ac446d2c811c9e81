#include "frontend/loadout.h"

#include <algorithm>
#include <cctype>

#include "platform/core/world.h"
#include "platform/render/mesh_renderer.h"
#include "platform/ui/ui.h"
#include "weapons/weapon_camo.h"

namespace fray {

namespace {

std::string LowerName(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A name that matches nothing hides the whole showcase.
void ShowOnly(const std::vector<Ref<Entity>>& showcase, const std::string& name) {
  for (const Ref<Entity>& e : showcase)
    if (e) e->SetActive(e->Name() == name);
}

// Sets the renderers on `e` itself (mesh and skinned alike).
void PaintOne(Entity& e, const MaterialPtr& m) {
  for (Renderer* r : e.GetComponents<Renderer>()) r->material = m;
}

// Paints `e` and every active descendant.
void PaintActive(Entity& e, const MaterialPtr& m) {
  // An inactive child is skipped along with everything below it, so a part hidden now keeps its
  // old material when it is shown later.
  PaintOne(e, m);
  for (Entity* child : e.Children())
    if (child->ActiveSelf()) PaintActive(*child, m);
}

MaterialPtr DefaultOf(Entity& gun) {
  auto* d = gun.GetComponent<GetDefaultCamo>();
  return d ? d->DefaultMat : nullptr;
}

// Pairs a preference key with the name used when nothing is stored. Changing a key drops the
// choices already saved under it.
struct Slot {
  const char* key;
  const char* fallback;
};
constexpr Slot CHARACTER{"curCharacter", "ScavGirl"};
constexpr Slot PRIMARY{"curPrimaryWeapon", "Carbine"};
constexpr Slot SECONDARY{"curSecondaryWeapon", "Revolver"};

// Stores first and then shows what the preference holds, so the showcase follows the saved value
// rather than the picker.
void OnSlotChanged(World& w, const Slot& slot, Picker* picker, const std::vector<Ref<Entity>>& showcase) {
  if (!picker) return;
  w.GetPreferences().SetString(slot.key, picker->SelectedText());
  ShowOnly(showcase, w.GetPreferences().GetString(slot.key, slot.fallback));
}

// The showcase is updated before the picker is checked, so a scene without a picker still shows
// the saved choice.
void ApplySavedSlot(World& w, const Slot& slot, Picker* picker, const std::vector<Ref<Entity>>& showcase) {
  std::string v = w.GetPreferences().GetString(slot.key, slot.fallback);
  ShowOnly(showcase, v);
  if (!picker) return;
  // Options have to be in place by now: a stored name that is added to the picker later is
  // replaced by the first option below.
  int index = picker->IndexOf(v);
  if (index >= 0) {
    picker->SetValueWithoutNotify(index);
    return;
  }
  // A stored choice no option carries: the first option becomes the choice.
  picker->SetValueWithoutNotify(0);
  // Called by hand because the setter above does not notify. The picker must already be at 0,
  // since the text to store is read from it.
  OnSlotChanged(w, slot, picker, showcase);
}

}  // namespace

void CharacterSelect::Fields(FieldVisitor& v) {
  v("characterDropdown", characterDropdown);
  v("primaryWeaponDropdown", primaryWeaponDropdown);
  v("secondaryWeaponDropdown", secondaryWeaponDropdown);
  v("characters", characters);
  v("primaryWeapons", primaryWeapons);
  v("secondaryWeapons", secondaryWeapons);
}

void CharacterSelect::Start() {
  ApplySavedCharacter();
  ApplySavedPrimary();
  ApplySavedSecondary();
}

void CharacterSelect::ApplySavedCharacter() {
  ApplySavedSlot(GetWorld(), CHARACTER, characterDropdown.Get(), characters);
}
void CharacterSelect::ApplySavedPrimary() {
  ApplySavedSlot(GetWorld(), PRIMARY, primaryWeaponDropdown.Get(), primaryWeapons);
}
void CharacterSelect::ApplySavedSecondary() {
  ApplySavedSlot(GetWorld(), SECONDARY, secondaryWeaponDropdown.Get(), secondaryWeapons);
}
void CharacterSelect::OnCharacterDropdown() {
  OnSlotChanged(GetWorld(), CHARACTER, characterDropdown.Get(), characters);
}
void CharacterSelect::OnPrimaryDropdown() {
  OnSlotChanged(GetWorld(), PRIMARY, primaryWeaponDropdown.Get(), primaryWeapons);
}
void CharacterSelect::OnSecondaryDropdown() {
  OnSlotChanged(GetWorld(), SECONDARY, secondaryWeaponDropdown.Get(), secondaryWeapons);
}

void SelectWeapon::Fields(FieldVisitor& v) {
  v("allWeapons", allWeapons);
  v("curWeapon", curWeapon);
  v("weaponDropdown", weaponDropdown);
  v("selectCamo", selectCamo);
  v("characterSelect", characterSelect);
  v("addedNames", addedNames);
}

void SelectWeapon::Start() {
  OnWeaponSelect();
  AddingPass();
}

void SelectWeapon::ShowSelected() {
  std::string selected = weaponDropdown ? weaponDropdown->SelectedText() : std::string();
  for (const Ref<Entity>& e : allWeapons) {
    if (!e) continue;
    bool shown = e->Name() == selected;
    e->SetActive(shown);
    // When no name matches, all weapons are hidden but curWeapon keeps its previous value.
    if (shown) curWeapon = e;
  }
}

void SelectWeapon::OnWeaponSelect() {
  ShowSelected();
  ApplyWeapon();
}

void SelectWeapon::ApplyWeapon() {
  AddingPass();
}

void SelectWeapon::AddingPass() {
  for (const Ref<Entity>& e : allWeapons) {
    if (!e) continue;
    const std::string& w = e->Name();
    std::string lower = LowerName(w);
    if (std::find(addedNames.begin(), addedNames.end(), lower) != addedNames.end()) continue;
    addedNames.push_back(lower);
    if (selectCamo && selectCamo->gunDropdown) selectCamo->gunDropdown->AddOption(w);
    if (!characterSelect) continue;
    if (w == "Flame Thrower" && characterSelect->primaryWeaponDropdown)
      characterSelect->primaryWeaponDropdown->AddOption(w);
    if (w == "Blaster" && characterSelect->secondaryWeaponDropdown)
      characterSelect->secondaryWeaponDropdown->AddOption(w);
  }
}

void SelectWeapon::ResetGuns() {
  ShowSelected();
  OnWeaponSelect();
}

void SelectWeapon::ApplySavedWeapon() {
  std::string stored = GetWorld().GetPreferences().GetString("CurWeapon", "");
  for (const Ref<Entity>& e : allWeapons) {
    if (!e) continue;
    if (LowerName(e->Name()) == stored) {
      e->SetActive(true);
      if (weaponDropdown) {
        int index = weaponDropdown->IndexOf(e->Name());
        if (index >= 0) weaponDropdown->SetValue(index);
      }
    } else {
      e->SetActive(false);
    }
  }
}

void SelectCamo::Fields(FieldVisitor& v) {
  v("allCamos", allCamos);
  v("curCamo", curCamo);
  v("allGuns", allGuns);
  v("allGunsOnCharacter", allGunsOnCharacter);
  v("gunDropdown", gunDropdown);
  v("camosDropdown", camosDropdown);
}

void SelectCamo::Start() {
  Preferences& prefs = GetWorld().GetPreferences();
  // Seeds each gun with "default" on the first run only. Without allGuns the flag is still set,
  // and OnGunSelect then relies on its own "default" fallback.
  if (prefs.GetInt("FirstTime", 0) != 1) {
    if (allGuns)
      for (Entity* g : allGuns->Children()) {
        prefs.SetString("CurCamo" + g->Name(), "default");
        prefs.Flush();
      }
    prefs.SetInt("FirstTime", 1);
  }
  OnGunSelect();
}

void SelectCamo::OnGunSelect() {
  if (!allGuns || !gunDropdown) return;
  std::string s = gunDropdown->SelectedText();
  Preferences& prefs = GetWorld().GetPreferences();
  for (Entity* g : allGuns->Children()) {
    if (g->Name() != s) {
      g->SetActive(false);
      continue;
    }
    g->SetActive(true);
    std::string stored = prefs.GetString("CurCamo" + g->Name(), "default");
    for (const MaterialPtr& m : allCamos) {
      if (!m) continue;
      if (LowerName(m->name) == stored) {
        GetWorld().GetLog().Write("CUR CAMMO " + stored);
        PaintActive(*g, m);
        if (camosDropdown) {
          int index = camosDropdown->IndexOf(m->name);
          if (index >= 0) camosDropdown->SetValueWithoutNotify(index);
        }
      }
      if (stored == "default") {
        PaintActive(*g, DefaultOf(*g));
        if (camosDropdown) camosDropdown->SetValueWithoutNotify(0);
      }
    }
  }
}

void SelectCamo::OnCamoSelect() {
  if (!allGuns || !gunDropdown || !camosDropdown) return;
  std::string s = gunDropdown->SelectedText();
  std::string t = camosDropdown->SelectedText();
  for (Entity* g : allGuns->Children()) {
    if (g->Name() != s) continue;
    MaterialPtr fallback = DefaultOf(*g);
    for (Entity* p : g->Children()) {
      for (const MaterialPtr& m : allCamos) {
        if (!m) continue;
        if (m->name == t && t != "Default") {
          PaintOne(*p, m);
          // ApplyCamo saves whatever curCamo holds, so it must be set before the call.
          curCamo = m;
          ApplyCamo();
        } else if (t == "Default") {
          PaintOne(*p, fallback);
          curCamo = fallback;
          ApplyCamo();
        }
      }
    }
  }
}

void SelectCamo::ApplyCamo() {
  if (!allGuns || !gunDropdown || !curCamo) return;
  std::string s = gunDropdown->SelectedText();
  Preferences& prefs = GetWorld().GetPreferences();
  for (Entity* g : allGuns->Children()) {
    if (g->Name() != s) continue;
    std::string name = LowerName(curCamo->name);
    GetWorld().GetLog().Write("applying " + name);
    prefs.SetString("CurCamo" + g->Name(), name);
    prefs.Flush();
    ApplyCamoToWeaponOnCharacter(g->Name());
  }
}

void SelectCamo::ApplyCamoToWeaponOnCharacter(std::string gun) {
  if (!allGunsOnCharacter) return;
  for (Entity* child : allGunsOnCharacter->Children())
    if (child->Name() == gun)
      if (auto* apply = child->GetComponent<ApplyCamoInGame>()) apply->ApplyCamo();
}

// Repainting is left to OnGunSelect, which goes by the stored camo rather than curCamo.
void SelectCamo::ResetGuns() {
  if (!allGuns || !gunDropdown) return;
  std::string s = gunDropdown->SelectedText();
  for (Entity* g : allGuns->Children()) g->SetActive(g->Name() == s);
  OnGunSelect();
}

}  // namespace fray
