#include "match/player_vitals.h"

#include <cmath>

#include "platform/math/mathf.h"

namespace fray {

DamageOutcome ApplyDamage(Vitals& v, float damage) {
  DamageOutcome out;
  if (v.current_armor > 0 && v.current_armor > damage) {
    v.current_armor -= damage;
  } else {
    // Armor 30 against damage 50 takes 20 health. Armor equal to the damage costs no health but is
    // used up.
    v.current_hp -= damage - v.current_armor;
    v.current_armor = 0;
    v.hasArmor = false;
    v.hasHelmet = false;
    out.hideHelmet = true;
  }
  if (v.current_armor <= 50) {
    v.hasHelmet = false;
    out.hideHelmet = true;
  }
  return out;
}

void AddHealth(Vitals& v, float count) {
  v.current_hp = Mathf::Clamp(v.current_hp + count, 0.0f, 100.0f);
}

std::string TruncatedLabel(float value) {
  return std::to_string(static_cast<long long>(std::trunc(value)));
}

std::string HealthLabel(float current_hp) {
  return TruncatedLabel(current_hp > 0 ? current_hp : 0);
}

}  // namespace fray
