/*
 * Checks what other clients show of client 0's weapons: the rhythm of its fire, the weapon in hand
 * with its material, and the response to records that are wrong or too short. Two tests drive the
 * owner and watch its copies through the network; the last one hands self-made records straight to
 * a copy's OnSerializeView.
 */
#include <set>

#include "platform/render/material.h"
#include "platform/render/mesh_renderer.h"
#include "weapons/combat_fixture.h"

namespace fray::test {

using Replication = CombatFixture;

TEST_F(Replication, ARemotePlayerHoldingFirePlaysItsSoundOnceACycle) {
  Face(0, 1, 30, "Carbine");
  // Every client's copy of the weapon has the rate, as they would from one template.
  for (int i = 0; i < 3; ++i) WeaponOf(i, 0, "Carbine")->ATTACK_RATE = 0.5f;
  Weapon* carbine = WeaponOf(0, 0, "Carbine");
  // About ten shots are due in 5 s at this rate, so 500 rounds keep a reload from breaking the
  // rhythm.
  carbine->AMMO_IN_CLIP = 500;
  carbine->CLIP_SIZE = 500;
  WeaponManager* copy = Wm(1, 0);
  SoundSource* source = copy->fire_audio_source.Get();
  ASSERT_NE(source, nullptr);
  // A voice can be present over several frames; remembering its id makes it count as one start.
  std::set<uint64_t> seen;
  std::vector<float> starts;
  float attackSeconds = 0;
  int attackRuns = 0;
  bool wasAttack = false;
  cluster->InputOf(0).SetButton("Fire", true);
  for (int frame = 0; frame < 250; ++frame) {  // 5 s
    Step(0.02);
    for (const auto& voice : source->Voices())
      if (voice.clip == WeaponOf(1, 0, "Carbine")->fire_sound && seen.insert(voice.id).second)
        starts.push_back(W(1).Time());
    // A run is counted where the bool rises. It is down for about 0.05 s between cycles, long
    // enough for sampling every 0.02 s to see the gap.
    bool a = copy->animator->GetBool("attack");
    if (a) attackSeconds += 0.02f;
    if (a && !wasAttack) ++attackRuns;
    wasAttack = a;
  }
  cluster->InputOf(0).SetButton("Fire", false);
  ASSERT_GE(starts.size(), 9u);
  ASSERT_LE(starts.size(), 11u);
  for (size_t k = 1; k < starts.size(); ++k) EXPECT_NEAR(starts[k] - starts[k - 1], 0.5f, 0.05f);
  ASSERT_GT(attackRuns, 0);
  EXPECT_NEAR(attackSeconds / attackRuns, 0.45f, 0.03f) << "the attack bool is up 0.45 s of each cycle";
  Step(0.5);
  EXPECT_FALSE(copy->network_attack);
  EXPECT_FALSE(copy->animator->GetBool("attack"));
}

TEST_F(Replication, AWeaponSwitchShowsWithItsCamoOnTheOthersAtTheNextRecord) {
  Weapon* carbine = WeaponOf(0, 0, "Carbine");
  for (Renderer* r : carbine->GetEntity().GetComponentsInChildren<Renderer>(true))
    r->material = W(0).System<MaterialLibrary>().Find("Default");
  {
    World::Scope scope(W(0));
    Wm(0, 0)->ChangeWeapon(1);
  }
  // One record interval at the longest.
  ASSERT_TRUE(cluster->StepUntil([&] { return Wm(1, 0)->network_weapon == "Carbine"; }, 0.5));
  // The wait above ends as soon as client 1 has the name; this leaves time for client 2 to get it
  // and for both copies to show the weapon.
  Step(0.1);
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(NAMES[i]);
    WeaponManager* copy = Wm(i, 0);
    EXPECT_EQ(copy->current_network_weapon, 0) << "the stream alone decides what a copy shows";
    for (auto& w : copy->allWeapons)
      EXPECT_EQ(w->GetEntity().ActiveSelf(), w->Name() == "Carbine") << w->Name();
    for (Renderer* r : copy->WeaponNamed("Carbine")->GetEntity().GetComponentsInChildren<Renderer>(true))
      EXPECT_EQ(r->MaterialName(), "Default");
  }
}

TEST_F(Replication, ARecordNamingNoWeaponHidesAllAndIsLoggedOnce) {
  WeaponManager* copy = Wm(1, 0);
  World::Scope scope(W(1));
  for (int k = 0; k < 3; ++k) {
    net::ValueList record{net::ToValue(true), net::ToValue(std::string("Banana")),
                          net::ToValue(std::string())};
    net::StateStream stream(record, false);
    copy->OnSerializeView(stream);
  }
  for (auto& w : copy->allWeapons) EXPECT_FALSE(w->GetEntity().ActiveSelf()) << w->Name();
  EXPECT_EQ(W(1).GetLog().Count("no weapon named \"Banana\""), 1);
  // A short record changes nothing.
  net::ValueList shortRecord{net::ToValue(false)};
  net::StateStream stream(shortRecord, false);
  copy->OnSerializeView(stream);
  // The records above left network_attack true and this one carries false, so a flag that is still
  // true shows that not even the first value was taken over.
  EXPECT_FALSE(stream.Error().empty());
  EXPECT_TRUE(copy->network_attack);
}

}  // namespace fray::test
