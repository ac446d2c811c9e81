#pragma once
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/render/material.h"

namespace fray {

/// Puts a camo on a weapon entity and every renderer below it: the stored choice on the local player's
/// weapons and on the main menu's showcase weapons, the streamed name on other players' copies.
class ApplyCamoInGame : public Component {
 public:
  /// Name of the material the weapon wears now; "default" each time the entity becomes active.
  std::string curCamo = "default";
  /// The weapon's default material, looked up by GetDefaultMat.
  MaterialPtr DefaultMat;

  void Fields(FieldVisitor& v) override;
  void OnEnable() override;
  /// Paints the stored camo ("CurCamo" + weapon name), or the default material.
  void ApplyCamo();
  /// Looks up the default material: "Sci-Fi Rifle" for "Flame Thrower", "Default" for the others.
  void GetDefaultMat();
  /// Paints the material named by `curCamo` (without " (Instance)"), as received from the owner's stream.
  void SendCamoOverNetwork();

 private:
  void Paint(const MaterialPtr& m, const std::string* name);
};

/// Holds a showcase weapon's default material for the loadout screen.
class GetDefaultCamo : public Component {
 public:
  MaterialPtr DefaultMat;
  void Fields(FieldVisitor& v) override;
};

/// Holds the list of camo materials.
class AllCamos : public Component {
 public:
  std::vector<MaterialPtr> allCamos;
  void Fields(FieldVisitor& v) override;
};

}  // namespace fray
