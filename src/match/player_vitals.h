#pragma once
#include <string>

namespace fray {

/// Health and armor of a player, as the owning client keeps them.
struct Vitals {
  float current_hp = 100;
  float current_armor = 0;
  bool hasArmor = false;
  bool hasHelmet = false;
};

/// What a damage step asks of the scene beyond the numbers.
struct DamageOutcome {
  bool hideHelmet = false;
};

/// Armor soaks a hit while it exceeds it; otherwise the excess goes to health and the vest and helmet are
/// lost; the helmet also goes once armor is 50 or less.
DamageOutcome ApplyDamage(Vitals& v, float damage);
/// Adds health, kept within 0 to 100.
void AddHealth(Vitals& v, float count);
/// A HUD label of a value: truncated toward zero to a whole number.
std::string TruncatedLabel(float value);
/// The HUD's health label: truncated like the others, and never below 0 (a dead player's health may keep
/// falling, the label stays at 0).
std::string HealthLabel(float current_hp);

}  // namespace fray
