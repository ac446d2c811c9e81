/*
 * Checks how the loadout screens and the camo component turn stored preferences into pickers,
 * visible models and materials, and back. The loadout cases open the real panel in the main menu
 * scene, choose options as a player would and read the preferences and the showcase. The camo
 * cases build bare weapon entities instead and switch them on, which is the moment the camo is
 * applied. The active scene decides which rule holds: in the menu the stored camo counts, in a
 * match the name that arrives over the network.
 */
#include <gtest/gtest.h>

#include "frontend/loadout.h"
#include "platform/core/world.h"
#include "platform/render/mesh_renderer.h"
#include "platform/ui/ui.h"
#include "weapons/weapon_camo.h"

using namespace fray;

namespace {

// In the order of the gun picker's options, which are compared with this list as a whole.
const std::vector<std::string> ALL_WEAPONS = {
    "Revolver", "Blaster",          "Carbine",        "Sniper",        "Shotgun",
    "RPG",      "Grenade Launcher", "Plasma Thrower", "Flame Thrower", "Grenades"};

// The loadout screens as the main menu nests them, in a world whose active scene is the main menu.
struct Loadout {
  World w;
  // Declared after the world, so it is entered once the world exists and left before the world is
  // destroyed.
  World::Scope scope{w};
  Entity* panel = nullptr;
  // Kept apart from the constructor so that a case can store preferences first; the panel reads
  // them while it starts up. The few frames give its components time to start and fill the
  // pickers.
  void Open() {
    w.LoadSceneNow("MainMenu");
    panel = &w.InstantiateOrThrow("LoadoutPanel", {}, Quaternion::Identity());
    for (int i = 0; i < 3; ++i) w.Frame(0.02f);
  }
  // Finds an entity by a path below the panel, such as "Canvas/CamoTab/GunPicker", one name per
  // level. Inactive children are found too, which the checks for hidden models need. If siblings
  // share a name the last one is taken, and a name that is not found throws, ending the case with
  // the path in the message.
  Entity& At(const std::string& path) {
    Entity* e = panel;
    size_t start = 0;
    while (start <= path.size()) {
      size_t slash = path.find('/', start);
      std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      Entity* next = nullptr;
      for (Entity* c : e->Children())
        if (c->Name() == part) next = c;
      if (!next) throw std::runtime_error("no " + path);
      e = next;
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return *e;
  }
  // The entity at the path must carry a Picker.
  Picker& P(const std::string& path) { return *At(path).GetComponent<Picker>(); }
  std::string Material(const std::string& path) { return At(path).GetComponent<Renderer>()->MaterialName(); }
  Preferences& Prefs() { return w.GetPreferences(); }
  // Selects by the visible text and then runs a frame for the screens to follow. A failed ASSERT
  // leaves only this helper, so the case itself goes on with the old choice.
  void Choose(Picker& p, const std::string& option) {
    int i = p.IndexOf(option);
    ASSERT_GE(i, 0) << option;
    p.SetValue(i);
    w.Frame(0.02f);
  }
};

int Count(const Picker& p, const std::string& option) {
  return static_cast<int>(std::count(p.options.begin(), p.options.end(), option));
}

}  // namespace

TEST(Loadout, FirstStartShowsTheDefaultsAndMarksEveryGunDefault) {
  Loadout l;
  l.Open();
  EXPECT_EQ(l.P("Canvas/CharacterTab/CharacterPicker").SelectedText(), "ScavGirl");
  EXPECT_EQ(l.P("Canvas/CharacterTab/PrimaryPicker").SelectedText(), "Carbine");
  EXPECT_EQ(l.P("Canvas/CharacterTab/SecondaryPicker").SelectedText(), "Revolver");
  EXPECT_TRUE(l.At("Stage/Turntable/Characters/ScavGirl").ActiveSelf());
  EXPECT_FALSE(l.At("Stage/Turntable/Characters/Droid").ActiveSelf());
  EXPECT_TRUE(l.At("Stage/Turntable/CharacterGuns/Carbine").ActiveSelf());
  EXPECT_FALSE(l.At("Stage/Turntable/CharacterGuns/Sniper").ActiveSelf());
  for (const std::string& w : ALL_WEAPONS)
    EXPECT_EQ(l.Prefs().GetString("CurCamo" + w, "unset"), "default") << w;
  EXPECT_EQ(l.Prefs().GetInt("FirstTime"), 1);
  // Every weapon reaches the gun picker once; the extra primary and secondary are appended once.
  EXPECT_EQ(l.P("Canvas/CamoTab/GunPicker").options, ALL_WEAPONS);
  EXPECT_EQ(Count(l.P("Canvas/CharacterTab/PrimaryPicker"), "Flame Thrower"), 1);
  EXPECT_EQ(Count(l.P("Canvas/CharacterTab/SecondaryPicker"), "Blaster"), 1);
  // The showcase character's guns wear their stored (default) camo.
  EXPECT_EQ(l.Material("Stage/Turntable/CharacterGuns/Carbine"), "Default");
  // The stored word is "default" for every gun, but it stands for the gun's own default material,
  // which for this one is not called Default.
  EXPECT_EQ(l.Material("Stage/Turntable/CharacterGuns/Flame Thrower"), "Sci-Fi Rifle");
}

TEST(Loadout, AddingPassTwiceAddsEachWeaponOnce) {
  Loadout l;
  l.Open();
  // Opening the panel has already run the adding pass; both calls below go through it again, as
  // later use of the screen would.
  auto* sw = l.panel->GetComponent<SelectWeapon>();
  sw->ApplyWeapon();
  sw->OnWeaponSelect();
  EXPECT_EQ(Count(l.P("Canvas/CharacterTab/PrimaryPicker"), "Flame Thrower"), 1);
  EXPECT_EQ(Count(l.P("Canvas/CharacterTab/SecondaryPicker"), "Blaster"), 1);
  EXPECT_EQ(l.P("Canvas/CamoTab/GunPicker").OptionCount(), static_cast<int>(ALL_WEAPONS.size()));
}

// For each picker the choice must be stored and the old model hidden as well as the new one shown.
TEST(Loadout, PickersStoreTheirChoiceAndShowIt) {
  Loadout l;
  l.Open();
  l.Choose(l.P("Canvas/CharacterTab/CharacterPicker"), "Droid");
  l.Choose(l.P("Canvas/CharacterTab/PrimaryPicker"), "Flame Thrower");
  l.Choose(l.P("Canvas/CharacterTab/SecondaryPicker"), "Blaster");
  EXPECT_EQ(l.Prefs().GetString("curCharacter"), "Droid");
  EXPECT_EQ(l.Prefs().GetString("curPrimaryWeapon"), "Flame Thrower");
  EXPECT_EQ(l.Prefs().GetString("curSecondaryWeapon"), "Blaster");
  EXPECT_TRUE(l.At("Stage/Turntable/Characters/Droid").ActiveSelf());
  EXPECT_FALSE(l.At("Stage/Turntable/Characters/ScavGirl").ActiveSelf());
  EXPECT_TRUE(l.At("Stage/Turntable/CharacterGuns/Flame Thrower").ActiveSelf());
  EXPECT_FALSE(l.At("Stage/Turntable/CharacterGuns/Carbine").ActiveSelf());
  EXPECT_TRUE(l.At("Stage/Turntable/CharacterGuns/Blaster").ActiveSelf());
  EXPECT_FALSE(l.At("Stage/Turntable/CharacterGuns/Revolver").ActiveSelf());
}

TEST(Loadout, ReturningToTheMenuShowsStoredChoicesIncludingAppendedWeapons) {
  Loadout l;
  l.Prefs().SetString("curCharacter", "Trooper");
  // Flame Thrower and Blaster are not among the pickers' original options but are appended at
  // start, so the stored choice can only be found once that has happened.
  l.Prefs().SetString("curPrimaryWeapon", "Flame Thrower");
  l.Prefs().SetString("curSecondaryWeapon", "Blaster");
  l.Open();
  EXPECT_EQ(l.P("Canvas/CharacterTab/CharacterPicker").SelectedText(), "Trooper");
  EXPECT_EQ(l.P("Canvas/CharacterTab/PrimaryPicker").SelectedText(), "Flame Thrower");
  EXPECT_EQ(l.P("Canvas/CharacterTab/SecondaryPicker").SelectedText(), "Blaster");
  EXPECT_TRUE(l.At("Stage/Turntable/Characters/Trooper").ActiveSelf());
}

TEST(Loadout, StoredChoiceNoOptionCarriesFallsBackToTheFirstOption) {
  Loadout l;
  l.Prefs().SetString("curCharacter", "Nobody");
  l.Open();
  EXPECT_EQ(l.P("Canvas/CharacterTab/CharacterPicker").SelectedText(), "ScavGirl");
  // The fallback is also written back, so the unknown name does not survive in the preferences.
  EXPECT_EQ(l.Prefs().GetString("curCharacter"), "ScavGirl");
  EXPECT_TRUE(l.At("Stage/Turntable/Characters/ScavGirl").ActiveSelf());
}

TEST(Loadout, CamoIsStoredLowerCasedAndRepaintsShowcaseAndCharacter) {
  Loadout l;
  l.Open();
  Picker& gun = l.P("Canvas/CamoTab/GunPicker");
  Picker& camo = l.P("Canvas/CamoTab/CamoPicker");
  l.Choose(gun, "Carbine");
  l.Choose(camo, "Tiger");
  EXPECT_EQ(l.Prefs().GetString("CurCamoCarbine"), "tiger");
  EXPECT_TRUE(l.w.GetLog().Contains("applying tiger"));
  EXPECT_EQ(l.Material("Stage/CamoPedestal/Guns/Carbine/Model"), "Tiger");
  EXPECT_EQ(l.Material("Stage/Turntable/CharacterGuns/Carbine"), "Tiger");
  // Another gun keeps its own camo.
  EXPECT_EQ(l.Material("Stage/Turntable/CharacterGuns/Revolver"), "Default");

  // Coming back to the gun shows its stored camo in the picker and on the showcase.
  l.Choose(gun, "Sniper");
  // Sniper was never repainted. The camo picker must follow the gun, or it would go on showing
  // Tiger from the Carbine.
  EXPECT_EQ(camo.SelectedText(), "Default");
  l.Choose(gun, "Carbine");
  EXPECT_EQ(camo.SelectedText(), "Tiger");
  EXPECT_TRUE(l.w.GetLog().Contains("CUR CAMMO tiger"));

  // "Default" stores the lower-cased name of the gun's default material.
  l.Choose(camo, "Default");
  EXPECT_EQ(l.Prefs().GetString("CurCamoCarbine"), "default");
  EXPECT_EQ(l.Material("Stage/Turntable/CharacterGuns/Carbine"), "Default");
  l.Choose(gun, "Flame Thrower");
  // Going through Gold first makes the return to Default a real change of the picker's value.
  l.Choose(camo, "Gold");
  l.Choose(camo, "Default");
  // What is stored is the lower-cased material name, so for this gun "Default" becomes "sci-fi
  // rifle", not "default" as for the Carbine.
  EXPECT_EQ(l.Prefs().GetString("CurCamoFlame Thrower"), "sci-fi rifle");
  EXPECT_EQ(l.Material("Stage/Turntable/CharacterGuns/Flame Thrower"), "Sci-Fi Rifle");
}

TEST(Loadout, FirstTimeSetUpRunsOnce) {
  Loadout l;
  // This marks the set-up as done before the panel opens. Otherwise it would overwrite the stored
  // gold with "default".
  l.Prefs().SetInt("FirstTime", 1);
  l.Prefs().SetString("CurCamoSniper", "gold");
  l.Open();
  EXPECT_EQ(l.Prefs().GetString("CurCamoSniper"), "gold");
  // A gun with no stored camo gets no key, yet it still shows its default material.
  EXPECT_FALSE(l.Prefs().HasKey("CurCamoCarbine"));
  EXPECT_EQ(l.Material("Stage/Turntable/CharacterGuns/Carbine"), "Default");
}

namespace {
// A weapon entity with a given renderer set, in a world whose active scene is `scene`.
struct CamoCase {
  World w;
  World::Scope scope{w};
  explicit CamoCase(const std::string& scene) {
    // An empty name loads no scene.
    if (!scene.empty()) w.LoadSceneNow(scene);
  }
  // The entity is switched off before its components are added, so the camo component does not run
  // until the case calls SetActive(true). By then the preferences and the renderers are in place.
  Entity& Weapon(const std::string& name, bool mesh, bool skinned, bool child) {
    Entity& e = w.CreateEntity(name);
    e.SetActive(false);
    if (mesh) e.AddComponent<MeshRenderer>();
    if (skinned) e.AddComponent<SkinnedMeshRenderer>();
    // A renderer on a child shows whether the camo reaches the whole weapon and not just its root.
    if (child) w.CreateEntity("Part", &e).AddComponent<MeshRenderer>();
    e.AddComponent<ApplyCamoInGame>();
    return e;
  }
};
// One name for each renderer of the weapon and its children, so the length of the list also tells
// how many were found.
std::vector<std::string> Materials(Entity& e) {
  std::vector<std::string> out;
  for (Renderer* r : RenderersInChildren(e)) out.push_back(r->MaterialName());
  return out;
}
}  // namespace

TEST(ApplyCamoInGame, ShowcaseWeaponsWearTheStoredCamoWhenShown) {
  struct Case {
    const char* weapon;
    // Without a stored camo, or with "default", the gun gets its own default material and curCamo
    // takes that material's name. Other names are kept as stored, so "gold" stays lower-case while
    // the material is called Gold. An unknown name leaves the renderers with no material name.
    const char* stored;  // nullptr: none stored
    std::vector<std::string> materials;
    const char* curCamo;
  };
  std::vector<Case> cases = {
      {"Carbine", nullptr, {"Default", "Default", "Default"}, "Default"},
      {"Carbine", "default", {"Default", "Default", "Default"}, "Default"},
      {"Flame Thrower", nullptr, {"Sci-Fi Rifle", "Sci-Fi Rifle", "Sci-Fi Rifle"}, "Sci-Fi Rifle"},
      {"Carbine", "gold", {"Gold", "Gold", "Gold"}, "gold"},
      {"Carbine", "no such camo", {"", "", ""}, "no such camo"},
  };
  for (const Case& c : cases) {
    CamoCase t("MainMenu");
    if (c.stored) t.w.GetPreferences().SetString(std::string("CurCamo") + c.weapon, c.stored);
    Entity& gun = t.Weapon(c.weapon, true, true, true);
    gun.SetActive(true);
    EXPECT_EQ(Materials(gun), c.materials) << c.weapon << " " << (c.stored ? c.stored : "-");
    EXPECT_EQ(gun.GetComponent<ApplyCamoInGame>()->curCamo, c.curCamo) << c.weapon;
  }
}

TEST(ApplyCamoInGame, OthersCopiesWaitForTheStreamAndDropTheInstanceSuffix) {
  CamoCase t("SkiFi_City");
  t.w.GetPreferences().SetString("CurCamoCarbine", "gold");
  Entity& gun = t.Weapon("Carbine", true, false, false);
  // Metal is neither the default nor the stored camo, so it shows whether switching the weapon on
  // repainted it.
  gun.GetComponent<MeshRenderer>()->material = t.w.System<MaterialLibrary>().Find("Metal");
  gun.SetActive(true);
  auto* camo = gun.GetComponent<ApplyCamoInGame>();
  // In a match scene the local player's stored gold must not be used, since this weapon may belong
  // to someone else.
  EXPECT_EQ(camo->curCamo, "default");
  EXPECT_EQ(Materials(gun), std::vector<std::string>{"Metal"});
  // Copies of a material carry this suffix, and it can pile up; every one must go before the name
  // matches the library's "Neon".
  camo->curCamo = "Neon (Instance) (Instance)";
  camo->SendCamoOverNetwork();
  EXPECT_EQ(Materials(gun), std::vector<std::string>{"Neon"});
  // Showing it again resets the name until the next record.
  gun.SetActive(false);
  gun.SetActive(true);
  EXPECT_EQ(camo->curCamo, "default");
}

TEST(ApplyCamoInGame, WeaponWithoutRenderersKeepsDefault) {
  CamoCase t("MainMenu");
  t.w.GetPreferences().SetString("CurCamoCarbine", "gold");
  Entity& gun = t.Weapon("Carbine", false, false, false);
  gun.SetActive(true);
  // With no renderer to paint, the stored gold is not taken over, even in the menu.
  EXPECT_EQ(gun.GetComponent<ApplyCamoInGame>()->curCamo, "default");
}
