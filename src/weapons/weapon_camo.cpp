/*
 * Dresses a weapon by giving one material to all renderers below its entity. When the entity
 * becomes active, menu weapons and the local player's own read their choice from the preferences,
 * while other copies stay at "default" until SendCamoOverNetwork paints what curCamo names. Both
 * routes end in Paint.
 */
#include "weapons/weapon_camo.h"

#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/render/mesh_renderer.h"
#include "weapons/weapon.h"

namespace fray {

void ApplyCamoInGame::Fields(FieldVisitor& v) {
  v("curCamo", curCamo);
  v("DefaultMat", DefaultMat);
}

void ApplyCamoInGame::OnEnable() {
  curCamo = "default";
  bool mine = false;
  if (auto* weapon = GetEntity().GetComponent<Weapon>())
    if (auto* view = weapon->owner_view.Get()) mine = view->IsMine();
  // Other players' copies wait for the owner's stream.
  if (GetWorld().ActiveSceneName() == "MainMenu" || mine) ApplyCamo();
}

void ApplyCamoInGame::GetDefaultMat() {
  auto& materials = GetWorld().System<MaterialLibrary>();
  DefaultMat = materials.Find(GetEntity().Name() == "Flame Thrower" ? "Sci-Fi Rifle" : "Default");
}

// A null name leaves curCamo as it was. With a name, curCamo changes only if there is at least one
// renderer to paint.
void ApplyCamoInGame::Paint(const MaterialPtr& m, const std::string* name) {
  for (Renderer* r : RenderersInChildren(GetEntity())) {
    r->material = m;
    if (name) curCamo = *name;
  }
}

void ApplyCamoInGame::ApplyCamo() {
  GetDefaultMat();
  Preferences& prefs = GetWorld().GetPreferences();
  // Each weapon has its own key, for example "CurCamoCarbine".
  std::string key = "CurCamo" + GetEntity().Name();
  GetWorld().GetLog().Write(prefs.GetString(key, ""));
  std::string stored = prefs.GetString(key, "default");
  if (stored != "default") {
    Paint(GetWorld().System<MaterialLibrary>().Find(stored), &stored);
  } else {
    std::string name = DefaultMat ? DefaultMat->name : std::string();
    Paint(DefaultMat, &name);
  }
}

void ApplyCamoInGame::SendCamoOverNetwork() {
  std::string name = curCamo;
  static const std::string suffix = " (Instance)";
  // Repeats until no suffix is left, so "Gold (Instance) (Instance)" becomes "Gold". Only the
  // local copy is trimmed.
  for (size_t at = name.find(suffix); at != std::string::npos; at = name.find(suffix))
    name.erase(at, suffix.size());
  Paint(GetWorld().System<MaterialLibrary>().Find(name), nullptr);
}

void GetDefaultCamo::Fields(FieldVisitor& v) {
  v("DefaultMat", DefaultMat);
}

void AllCamos::Fields(FieldVisitor& v) {
  v("allCamos", allCamos);
}

}  // namespace fray
