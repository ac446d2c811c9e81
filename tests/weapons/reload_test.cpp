#include "weapons/combat_fixture.h"

namespace fray::test {

using Reload = CombatFixture;

// One starting state and its outcome. A reload moves the smaller of the room in the clip and the
// reserve: a clip of 10 holding 3 ends at 8 and 0 with a reserve of 5, and at 10 and 13 with a
// reserve of 20.
struct ReloadCase {
  int clip, left, reserve;
  int clipAfter, reserveAfter;
  bool starts;
};

TEST_F(Reload, AManualReloadFillsTheClipFromTheReserve) {
  const ReloadCase cases[] = {
      {10, 3, 5, 8, 0, true},
      {10, 3, 20, 10, 13, true},
      {10, 0, 0, 0, 0, false},
  };
  for (const ReloadCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + " left, " + std::to_string(c.reserve) + " in reserve");
    Weapon* w = WeaponOf(0, 0, "Revolver");
    WeaponManager* wm = Wm(0, 0);
    w->CLIP_SIZE = c.clip;
    w->AMMO_IN_CLIP = c.left;
    w->HAS_AMMO = c.reserve;
    w->RELOAD_RATE = 1;
    // The log keeps the lines of earlier cases, so a start shows as growth of the count.
    int started = LogCount(0, "StartReload");
    cluster->InputOf(0).SetButton("Reload", true);
    Step(0.1);
    cluster->InputOf(0).SetButton("Reload", false);
    EXPECT_EQ(LogCount(0, "StartReload"), started + (c.starts ? 1 : 0));
    EXPECT_EQ(wm->reload, c.starts);
    Step(0.75);  // 0.85 s: not yet filled
    EXPECT_EQ(w->AMMO_IN_CLIP, c.left);
    Step(0.05);  // 0.9 s after the start
    EXPECT_EQ(w->AMMO_IN_CLIP, c.clipAfter);
    EXPECT_EQ(w->HAS_AMMO, c.reserveAfter);
    EXPECT_EQ(wm->reload, c.starts) << "the flag stays up 0.1 s after the clip is filled";
    Step(0.15);
    EXPECT_FALSE(wm->reload);
    if (c.starts) {
      EXPECT_EQ(Gui(0)->bullets_text->text,
                std::to_string(c.clipAfter) + "/" + std::to_string(c.reserveAfter));
    }
    Step(0.5);
  }
}

TEST_F(Reload, ASecondReloadWaitsForTheFirstAndASwitchFillsTheNewWeapon) {
  Weapon* revolver = WeaponOf(0, 0, "Revolver");
  revolver->AMMO_IN_CLIP = 1;
  revolver->HAS_AMMO = 30;
  revolver->RELOAD_RATE = 1;
  cluster->InputOf(0).SetButton("Reload", true);
  Step(0.5);  // held: asked every frame, started once
  cluster->InputOf(0).SetButton("Reload", false);
  EXPECT_EQ(LogCount(0, "StartReload"), 1);
  Weapon* carbine = WeaponOf(0, 0, "Carbine");
  {
    World::Scope scope(W(0));
    Wm(0, 0)->ChangeWeapon(1);
  }
  carbine->AMMO_IN_CLIP = 10;
  carbine->HAS_AMMO = 50;
  // Brings the reload to 1.0 s, past the 0.9 s at which it fills. The rounds go to the weapon in
  // hand at that moment, from that weapon's own reserve, so the revolver keeps its single round.
  Step(0.5);
  EXPECT_EQ(revolver->AMMO_IN_CLIP, 1);
  EXPECT_EQ(carbine->AMMO_IN_CLIP, carbine->CLIP_SIZE);
  EXPECT_EQ(carbine->HAS_AMMO, 50 - (carbine->CLIP_SIZE - 10));
}

TEST_F(Reload, AnEmptyClipReloadsByItselfOnceTheAttackCycleIsOver) {
  Face(0, 1, 30, "Sniper");
  Weapon* sniper = WeaponOf(0, 0, "Sniper");
  sniper->AMMO_IN_CLIP = 1;
  // The shot empties the clip, so the reserve has to cover a whole clip for the sums at the end to
  // hold.
  sniper->HAS_AMMO = 10;
  sniper->ATTACK_RATE = 1;
  Fire(0, 0.05, 0);
  ASSERT_EQ(sniper->AMMO_IN_CLIP, 0);
  // With the 0.05 s of fire this makes 0.9 s, short of the 1 s cycle; the next 0.2 s crosses it.
  Step(0.85);
  EXPECT_EQ(LogCount(0, "StartReload"), 0) << "the cycle of the last shot is still running";
  Step(0.2);
  EXPECT_EQ(LogCount(0, "StartReload"), 1);
  Step(sniper->RELOAD_RATE);
  EXPECT_EQ(sniper->AMMO_IN_CLIP, sniper->CLIP_SIZE);
  EXPECT_EQ(sniper->HAS_AMMO, 10 - sniper->CLIP_SIZE);
}

TEST_F(Reload, TheLastGrenadeSwitchesToTheCrateWeaponOrToTheFirstSlot) {
  for (bool crate : {false, true}) {
    SCOPED_TRACE(crate ? "with a crate weapon" : "without");
    WeaponManager* wm = Wm(0, 0);
    {
      World::Scope scope(W(0));
      if (crate) wm->AddWeaponToInventory("Shotgun");
      wm->WeaponNamed("Grenades")->AMMO_IN_CLIP = 1;  // the first round threw the last one
      wm->ChangeWeapon(2);
    }
    Weapon* grenades = wm->CurrentWeapon();
    ASSERT_EQ(grenades->type, WeaponType::Grenade);
    // Each world against its own count before this throw.
    int thrown = LogCount(0, "GrenadeThrow A");
    int seen = LogCount(1, "GrenadeThrow A");
    cluster->InputOf(0).SetButton("Fire", true);
    Step(1.0);
    EXPECT_EQ(LogCount(0, "GrenadeThrow A"), thrown) << "released at 1.1 s";
    EXPECT_TRUE(wm->animator->GetBool("throw"));
    Step(0.2);
    EXPECT_EQ(LogCount(0, "GrenadeThrow A"), thrown + 1);
    EXPECT_EQ(grenades->AMMO_IN_CLIP, 1) << "the count settles 0.9 s after the release";
    Step(0.75);
    EXPECT_EQ(grenades->AMMO_IN_CLIP, 1);
    Step(0.1);
    EXPECT_EQ(grenades->AMMO_IN_CLIP, 0);
    EXPECT_EQ(wm->current_local_weapon, crate ? 3 : 0);
    EXPECT_TRUE(wm->CurrentWeapon()->GetEntity().ActiveSelf());
    EXPECT_FALSE(grenades->GetEntity().ActiveSelf());
    cluster->InputOf(0).SetButton("Fire", false);
    Step(0.3);
    EXPECT_EQ(LogCount(1, "GrenadeThrow A"), seen + 1) << "the others spawn their copy";
    EXPECT_EQ(LogCount(0, "GrenadeThrow A"), thrown + 1) << "exactly one grenade per throw";
  }
}

TEST_F(Reload, AHeldGrenadeThrowsOneEveryTwoSeconds) {
  WeaponManager* wm = Wm(0, 0);
  {
    World::Scope scope(W(0));
    wm->ChangeWeapon(2);
  }
  wm->CurrentWeapon()->AMMO_IN_CLIP = 3;
  // With the 0.3 s after the release of the button, 4.8 s pass. Two throws have settled by then,
  // at about 2.0 and 4.0 s, which leaves 1 grenade of 3.
  Fire(0, 4.5);
  EXPECT_EQ(LogCount(0, "GrenadeThrow A"), 2)
      << "released at 1.1 and about 3.1 s; a third throw is under way";
  EXPECT_EQ(wm->CurrentWeapon()->AMMO_IN_CLIP, 1);
  Step(1.5);
  EXPECT_EQ(LogCount(0, "GrenadeThrow A"), 3) << "a running throw finishes after the button is up";
  EXPECT_EQ(wm->current_local_weapon, 0) << "the last grenade went";
}

}  // namespace fray::test
