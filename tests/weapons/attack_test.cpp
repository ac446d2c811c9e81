#include "match/player_vitals.h"
#include "platform/physics/collider.h"
#include "platform/render/render_system.h"
#include "weapons/combat_fixture.h"

namespace fray::test {

using Attack = CombatFixture;

// One rifle with the spread to give it. The Sniper gets a large 0.3 to show that its scope cancels
// spread, the Carbine gets 0 and so has nothing to cancel.
struct CentreCase {
  const char* weapon;
  float spread;
};

TEST_F(Attack, ScopedRiflesAndRiflesWithoutSpreadHitTheExactCentre) {
  for (CentreCase c : {CentreCase{"Sniper", 0.3f}, CentreCase{"Carbine", 0}}) {
    SCOPED_TRACE(c.weapon);
    Face(0, 1, 12, c.weapon);
    WeaponOf(0, 0, c.weapon)->random = c.spread;
    Ray centre = MainCamera(0)->ViewportPointToRay(Vector3(0.5f, 0.5f, 0));
    RaycastHit expected;
    // The expected point is cast before the shot, from the same camera and in the same world, so
    // it does not depend on what the weapon computes. The check on the entity rules out that
    // something else stands in the line of fire.
    ASSERT_TRUE(Physics::Raycast(W(0), centre, 1000, expected));
    ASSERT_EQ(expected.entity, PlayerOf(0, 1));
    // Blood from the previous case would spoil the count of exactly one burst below.
    for (Entity* e : Effects(0, "BloodBurst")) W(0).Destroy(*e);
    Fire(0, 0.05, 0);
    auto blood = Effects(0, "BloodBurst");
    ASSERT_EQ(blood.size(), 1u);
    EXPECT_LT((blood[0]->Position() - expected.point).Magnitude(), 1e-4f);
    // Two seconds outlast the 1.2 s hold of the sniper's cycle, so the next weapon starts fresh.
    Step(2);
  }
}

TEST_F(Attack, SpreadMovesARifleRayOffTheCentre) {
  Face(0, 1, 12, "Carbine");
  WeaponOf(0, 0, "Carbine")->random = 0.004f;  // still on the body at 12 units
  Ray centre = MainCamera(0)->ViewportPointToRay(Vector3(0.5f, 0.5f, 0));
  RaycastHit expected;
  ASSERT_TRUE(Physics::Raycast(W(0), centre, 1000, expected));
  int off = 0;
  for (int shot = 0; shot < 6; ++shot) {
    for (Entity* e : Effects(0, "BloodBurst")) W(0).Destroy(*e);
    Fire(0, 0.02, 0.15);
    auto blood = Effects(0, "BloodBurst");
    ASSERT_EQ(blood.size(), 1u) << "shot " << shot;
    // The comparison adds 1 for a hit more than a thousandth of a unit from the centre. That is
    // ten times the tolerance of the exact-centre test, so rounding does not count as spread.
    off += (blood[0]->Position() - expected.point).Magnitude() > 1e-3f;
  }
  // Spread is random and may land on the centre by chance, so one of the six shots is allowed to.
  EXPECT_GE(off, 5);
}

TEST_F(Attack, ARifleOnItsOwnShooterBleedsWithoutHarmButAShotgunPelletHurts) {
  Vector3 body = PlayerOf(0, 0)->Position() + Vector3(0, 1.1f, 0);
  for (const char* weapon : {"Carbine", "Shotgun"}) {
    Select(0, weapon);
    // With no spread, all three pellets fly along the aimed line and hit the body, which makes the
    // damage below exact.
    WeaponOf(0, 0, weapon)->random = 0;
  }
  Select(0, "Carbine");
  // The view starts six units to the side and looks back at the shooter's own body, 1.1 above its
  // position, so the ray meets the shooter first.
  Aim(0, body + Vector3(-6, 0, 0), body);
  Fire(0, 0.05);
  EXPECT_EQ(Effects(0, "BloodBurst").size(), 1u);
  EXPECT_EQ(Vitals(0, 0)->current_hp, 100);
  // Client 1's copy is checked as well, so damage that was sent out but not applied locally would
  // show.
  EXPECT_EQ(Vitals(1, 0)->current_hp, 100);

  Select(0, "Shotgun");
  Aim(0, body + Vector3(-6, 0, 0), body);
  Fire(0, 0.05);
  EXPECT_NEAR(Vitals(0, 0)->current_hp, 100 - 3 * WeaponOf(0, 0, "Shotgun")->damage, 1e-3f);
}

TEST_F(Attack, ThreePelletsOnOnePlayerAreThreeHitsThroughTheArmor) {
  {
    // Client 1 owns this player, so the armor is set in that world and not on client 0's copy.
    World::Scope scope(W(1));
    PlayerManager* b = Vitals(1, 1);
    b->current_armor = 40;
    b->hasArmor = true;
  }
  Face(0, 1, 10, "Shotgun");
  Weapon* gun = WeaponOf(0, 0, "Shotgun");
  gun->random = 0;
  gun->damage = 15;
  Fire(0, 0.05);
  // The namespace is needed because the fixture has a method of the same name, which hides the
  // type. The values repeat the state set above: 100 health and 40 armor.
  fray::Vitals expected{100, 40, true, false};
  // Three hits of 15, not one of 45: the armor left by one hit is what the next one meets.
  for (int i = 0; i < 3; ++i) ApplyDamage(expected, 15);
  EXPECT_NEAR(Vitals(1, 1)->current_hp, expected.current_hp, 1e-3f);
  EXPECT_NEAR(Vitals(1, 1)->current_armor, expected.current_armor, 1e-3f);
  EXPECT_EQ(Vitals(1, 1)->hasArmor, expected.hasArmor);
  EXPECT_EQ(Effects(0, "BloodBurst").size(), 3u);
  EXPECT_EQ(Effects(2, "BloodBurst").size(), 3u) << "hit effects reach every client";
}

TEST_F(Attack, AThrowerReachesSevenUnitsAndPlayersOnly) {
  struct Case {
    float distance;
    bool hurts;
  };
  for (Case c : {Case{9, false}, Case{5, true}}) {
    SCOPED_TRACE(c.distance);
    float before = Vitals(1, 1)->current_hp;
    Face(0, 1, c.distance, "Flame Thrower");
    Weapon* thrower = WeaponOf(0, 0, "Flame Thrower");
    thrower->random = 0;
    Fire(0, 0.05);
    EXPECT_NEAR(Vitals(1, 1)->current_hp, before - (c.hurts ? 3 * thrower->damage : 0), 1e-3f);
    EXPECT_EQ(Effects(0, "BloodBurst").size(), c.hurts ? 3u : 0u);
    Step(2);
  }
  // A wall within reach takes the flame without any effect; a rifle on the same wall makes sparks.
  Vector3 eye = PlayerOf(0, 0)->Position() + Vector3(0, 4, 0);
  {
    World::Scope scope(W(0));
    Entity& wall = W(0).CreateEntity("Wall");
    wall.SetPosition(eye + Vector3(0, 0, 4));
    wall.AddComponent<BoxCollider>().size = Vector3(4, 4, 0.5f);
  }
  Step(0.1);
  Aim(0, eye, eye + Vector3(0, 0, 4));
  Fire(0, 0.05);
  EXPECT_EQ(Effects(0, "HitSpark").size(), 0u);
  EXPECT_EQ(WeaponOf(0, 0, "Flame Thrower")->AMMO_IN_CLIP, WeaponOf(0, 0, "Flame Thrower")->CLIP_SIZE - 2)
      << "a miss still spends the shot";
  Select(0, "Carbine");
  Aim(0, eye, eye + Vector3(0, 0, 4));
  W(2).System<RenderSystem>().SetSeen(false);  // a bot's client: nobody looks at its sparks
  Fire(0, 0.05);
  EXPECT_EQ(Effects(0, "HitSpark").size(), 1u);
  EXPECT_EQ(Effects(1, "HitSpark").size(), 1u);
  EXPECT_EQ(Effects(2, "HitSpark").size(), 0u);
}

TEST_F(Attack, TheThrowerFlameBurnsWhileAttackingOnTheOwnerAndTheOthers) {
  Face(0, 1, 30, "Plasma Thrower");
  WeaponManager* mine = Wm(0, 0);
  WeaponManager* copy = Wm(1, 0);
  cluster->InputOf(0).SetButton("Fire", true);
  Step(0.2);
  // The flame goes out for the last 0.05 s of each cycle: count the frames it burns.
  int burning = 0, copyBurning = 0;
  // 50 frames of 0.02 s cover one second. At least 20 lit frames show that the flame burns, and
  // fewer than 50 show that it also goes out between cycles. The copy may fall a little lower, as
  // its flag arrives by stream.
  for (int frame = 0; frame < 50; ++frame) {
    Step(0.02);
    burning += mine->PlasmaThrowerFlame->ActiveSelf();
    copyBurning += copy->PlasmaThrowerFlame->ActiveSelf();
    // Both throwers have a flame object, so the other one must stay dark on either client.
    EXPECT_FALSE(mine->FlameThrowerFlame->ActiveSelf());
    EXPECT_FALSE(copy->FlameThrowerFlame->ActiveSelf());
  }
  EXPECT_GE(burning, 20);
  EXPECT_LT(burning, 50);
  EXPECT_GE(copyBurning, 15) << "a copy burns while the streamed attack flag is up, with its owner's weapon";
  cluster->InputOf(0).SetButton("Fire", false);
  Step(0.5);
  EXPECT_FALSE(mine->PlasmaThrowerFlame->ActiveSelf());
  EXPECT_FALSE(copy->PlasmaThrowerFlame->ActiveSelf());
}

TEST_F(Attack, AThrowerWhoDiesWithFireHeldGoesOut) {
  Face(0, 1, 30, "Plasma Thrower");
  WeaponManager* mine = Wm(0, 0);
  WeaponManager* copy = Wm(1, 0);
  // Fire is not released again in this test, so only the death can end the attack.
  cluster->InputOf(0).SetButton("Fire", true);
  Step(0.3);
  // Without a running attack before the death, the checks at the end would pass for nothing.
  ASSERT_TRUE(mine->attack);
  {
    World::Scope scope(W(0));
    Vitals(0, 0)->TakeDamage(1000, "");
  }
  ASSERT_TRUE(mine->player_manager->death);
  Step(0.5);
  EXPECT_FALSE(mine->attack);
  EXPECT_FALSE(mine->PlasmaThrowerFlame->ActiveSelf()) << "the dead owner's flame goes out";
  EXPECT_FALSE(copy->PlasmaThrowerFlame->ActiveSelf()) << "and so does every copy's";
}

TEST_F(Attack, ReleasingFireEndsTheAttackAndTheAimAtOnce) {
  Face(0, 1, 30, "Sniper");
  WeaponManager* wm = Wm(0, 0);
  cluster->InputOf(0).SetButton("Fire", true);
  Step(0.1);
  ASSERT_TRUE(wm->attack);
  ASSERT_TRUE(wm->player_controller->aiming);
  EXPECT_EQ(WeaponOf(0, 0, "Sniper")->AMMO_IN_CLIP, WeaponOf(0, 0, "Sniper")->CLIP_SIZE - 1);
  cluster->InputOf(0).SetButton("Fire", false);
  // A single frame of client 0's world, 0.02 s long, is run instead of stepping the whole cluster.
  // The attack has to end in that frame, not after some delay.
  W(0).Frame(1.0f / 50);
  EXPECT_FALSE(wm->attack) << "well before the 1.2 s hold of the sniper's cycle";
  EXPECT_FALSE(wm->network_attack);
  EXPECT_FALSE(wm->player_controller->aiming);
  EXPECT_FALSE(wm->animator->GetBool("attack"));
}

TEST_F(Attack, HeldFireRepeatsAtTheRateAndEveryKindSpendsOneShot) {
  Face(0, 1, 30, "Revolver");
  Weapon* revolver = WeaponOf(0, 0, "Revolver");
  revolver->ATTACK_RATE = 0.5f;
  // A clip of 20 is more than the shots fired here, so the weapon does not run empty and the count
  // reflects the rate alone.
  revolver->AMMO_IN_CLIP = revolver->CLIP_SIZE = 20;
  // With 0.5 s between shots, 2.05 s holds five of them, which leaves 20 - 5 = 15. The extra 0.05
  // s keeps the shot at 2 s from being lost to frame timing.
  Fire(0, 2.05, 0);
  EXPECT_EQ(revolver->AMMO_IN_CLIP, 15) << "at 0, 0.5, 1, 1.5 and 2 s";
  EXPECT_EQ(Gui(0)->bullets_text->text, "15/" + std::to_string(revolver->HAS_AMMO));
  // Projectile kinds spawn here and send the spawn to the others; one shot leaves an empty clip.
  for (const char* weapon : {"RPG", "Grenade Launcher", "Blaster"}) {
    SCOPED_TRACE(weapon);
    Select(0, weapon);
    Weapon* w = WeaponOf(0, 0, weapon);
    w->AMMO_IN_CLIP = 1;
    Aim(0, PlayerOf(0, 0)->Position() + Vector3(0, 4, 0), PlayerOf(0, 0)->Position() + Vector3(0, 4, 9));
    Fire(0, 0.05);
    EXPECT_EQ(w->AMMO_IN_CLIP, 0);
  }
  // Each projectile kind leaves from its own weapon's muzzle.
  WeaponManager* wm = Wm(0, 0);
  EXPECT_EQ(wm->rpg_point->Parent(), &WeaponOf(0, 0, "RPG")->GetEntity());
  EXPECT_EQ(wm->grenadelauncher_point->Parent(), &WeaponOf(0, 0, "Grenade Launcher")->GetEntity());
  EXPECT_EQ(wm->blaster_point->Parent(), &WeaponOf(0, 0, "Blaster")->GetEntity());
  for (const char* rpc : {"RPGShoot A", "GrenadeLauncherShoot A", "BlasterShoot A"}) {
    // Exactly one line on each client: the shooter handles its own shot once and does not get it a
    // second time from the network.
    EXPECT_EQ(LogCount(0, rpc), 1) << rpc;
    EXPECT_EQ(LogCount(1, rpc), 1) << rpc;
    EXPECT_EQ(LogCount(2, rpc), 1) << rpc;
  }
}

TEST_F(Attack, HeldFireWithGrenadesNeverAttacks) {
  WeaponManager* wm = Wm(0, 0);
  {
    World::Scope scope(W(0));
    wm->ChangeWeapon(2);
  }
  // Makes sure that index 2 really selected grenades; with another weapon the checks below would
  // mean something else.
  ASSERT_EQ(wm->CurrentWeapon()->type, WeaponType::Grenade);
  Fire(0, 0.5);
  EXPECT_FALSE(wm->attack);
  EXPECT_FALSE(wm->player_controller->aiming) << "grenades do not raise the weapon";
  EXPECT_EQ(wm->CurrentWeapon()->NEXT_ATTACK_EVENT, 0) << "no attack cycle started";
}

}  // namespace fray::test
