#include <gtest/gtest.h>

#include "match/player_vitals.h"

using namespace fray;

TEST(PlayerVitals, ArmorSoaksThenStripsAndTheHelmetGoesAt50) {
  struct Case {
    const char* what;
    Vitals before;
    float damage;
    Vitals after;
    bool helmetHidden;
  } cases[] = {
      {"armor 40, hit 30", {100, 40, true, true}, 30, {100, 10, true, false}, true},
      {"armor 70, hit 15", {100, 70, true, true}, 15, {100, 55, true, true}, false},
      {"armor 55, hit 10", {100, 55, true, true}, 10, {100, 45, true, false}, true},
      {"armor 70, hit 20: exactly 50", {100, 70, true, true}, 20, {100, 50, true, false}, true},
      {"armor 71, hit 20: 51 keeps it", {100, 71, true, true}, 20, {100, 51, true, true}, false},
      {"armor 30, hit 30", {100, 30, true, true}, 30, {100, 0, false, false}, true},
      {"armor 30, hit 100", {100, 30, true, false}, 100, {30, 0, false, false}, true},
      {"no armor, hit 35.7", {100, 0, false, false}, 35.7f, {64.3f, 0, false, false}, true},
      {"exactly lethal", {20, 0, false, false}, 20, {0, 0, false, false}, true},
      {"below zero", {10, 0, false, false}, 30, {-20, 0, false, false}, true},
  };
  for (auto& c : cases) {
    Vitals v = c.before;
    DamageOutcome out = ApplyDamage(v, c.damage);
    EXPECT_NEAR(v.current_hp, c.after.current_hp, 1e-4f) << c.what;
    EXPECT_FLOAT_EQ(v.current_armor, c.after.current_armor) << c.what;
    EXPECT_EQ(v.hasArmor, c.after.hasArmor) << c.what;
    EXPECT_EQ(v.hasHelmet, c.after.hasHelmet) << c.what;
    EXPECT_EQ(out.hideHelmet, c.helmetHidden) << c.what;
  }
}

TEST(PlayerVitals, LabelsTruncateAndHealthBonusIsCapped) {
  EXPECT_EQ(TruncatedLabel(64.3f), "64");
  EXPECT_EQ(TruncatedLabel(99.99f), "99");
  EXPECT_EQ(TruncatedLabel(-20.7f), "-20");
  // The health label never goes below 0, however far a dead player's health falls.
  for (auto [hp, shown] : {std::pair{64.3f, "64"}, {0.4f, "0"}, {0.0f, "0"}, {-0.5f, "0"}, {-3598.0f, "0"}})
    EXPECT_EQ(HealthLabel(hp), shown) << hp;
  Vitals v{80, 0, false, false};
  AddHealth(v, 50);
  EXPECT_FLOAT_EQ(v.current_hp, 100);
  v.current_hp = -30;
  AddHealth(v, 20);
  EXPECT_FLOAT_EQ(v.current_hp, 0);
}
