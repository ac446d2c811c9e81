#pragma once
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/render/material.h"

namespace fray {

class Picker;
class SelectCamo;

/// The character, primary and secondary pickers: each stores its choice and shows the showcase entity
/// named like it.
class CharacterSelect : public Component {
 public:
  Ref<Picker> characterDropdown;
  Ref<Picker> primaryWeaponDropdown;
  Ref<Picker> secondaryWeaponDropdown;
  std::vector<Ref<Entity>> characters;
  std::vector<Ref<Entity>> primaryWeapons;
  std::vector<Ref<Entity>> secondaryWeapons;

  void Fields(FieldVisitor& v) override;
  void Start() override;
  void ApplySavedCharacter();
  void ApplySavedPrimary();
  void ApplySavedSecondary();
  void OnCharacterDropdown();
  void OnPrimaryDropdown();
  void OnSecondaryDropdown();
};

/// The weapon showcase: shows the picked weapon, and adds every weapon once per visit to the camo menu's
/// gun picker ("Flame Thrower" also to the primary picker, "Blaster" to the secondary one).
class SelectWeapon : public Component {
 public:
  std::vector<Ref<Entity>> allWeapons;
  Ref<Entity> curWeapon;
  Ref<Picker> weaponDropdown;
  Ref<SelectCamo> selectCamo;
  Ref<CharacterSelect> characterSelect;
  /// Lower-cased names already added to the other pickers.
  std::vector<std::string> addedNames;

  void Fields(FieldVisitor& v) override;
  void Start() override;
  void OnWeaponSelect();
  void ResetGuns();
  void ApplyWeapon();
  void ApplySavedWeapon();

 private:
  void ShowSelected();
  void AddingPass();
};

/// The camo menu: a gun picker and a camo picker ("Default" first), showcase guns painted with the chosen
/// camo, and the showcase character's guns repainted through their ApplyCamoInGame.
class SelectCamo : public Component {
 public:
  std::vector<MaterialPtr> allCamos;
  MaterialPtr curCamo;
  Ref<Entity> allGuns;
  Ref<Entity> allGunsOnCharacter;
  Ref<Picker> gunDropdown;
  Ref<Picker> camosDropdown;

  void Fields(FieldVisitor& v) override;
  void Start() override;
  void OnGunSelect();
  void OnCamoSelect();
  void ResetGuns();
  void ApplyCamo();
  void ApplyCamoToWeaponOnCharacter(std::string gun);
};

}  // namespace fray
