// Physics props in a three-client match: the fuse, the blast on every client, chains, removal.
#include <regex>

#include "match/rpc.h"
#include "platform/net/network_client.h"
#include "platform/physics/collider.h"
#include "weapons/combat_fixture.h"
#include "weapons/rocket.h"
#include "world/prop.h"

namespace fray::test {

class Props : public CombatFixture {
 protected:
  /// A static floor in every client's world, with its top face at `top`.
  void Floor(Vector3 top, float size = 40) {
    for (int i = 0; i < 3; ++i) {
      World::Scope scope(W(i));
      Entity& e = W(i).CreateEntity("Floor");
      e.SetPosition(top - Vector3(0, 0.5f, 0));
      e.AddComponent<BoxCollider>().size = {size, 1, size};
    }
  }
  /// The master client creates a prop as a room object; true once every client has its copy.
  Prop* Spawn(const std::string& name, Vector3 at) {
    int view = 0;
    {
      World::Scope scope(W(0));
      Entity* e = cluster->Net(0).Instantiate(name, at, Quaternion::Identity(), 0, {}, true);
      if (!e) return nullptr;
      view = e->GetComponent<net::NetworkView>()->ViewId();
    }
    spawned.push_back(view);
    EXPECT_TRUE(cluster->StepUntil([&] {
      for (int i = 0; i < 3; ++i)
        if (!PropOn(i, view)) return false;
      return true;
    }));
    return PropOn(0, view);
  }
  Prop* PropOn(int i, int view) {
    net::NetworkView* v = cluster->Net(i).FindView(view);
    return v ? v->GetComponent<Prop>() : nullptr;
  }
  /// Blast effects alive on client i within 1 unit of `at`.
  int BlastsNear(int i, Vector3 at) {
    int n = 0;
    for (Entity* e : Effects(i, "PropExplosion")) n += (e->Position() - at).Magnitude() < 1;
    return n;
  }
  std::vector<int> spawned;
};

TEST_F(Props, TwoPlayersShootOneBarrelAtOnceAndItExplodesOnce) {
  Vector3 spot = PlayerOf(0, 0)->Position() + Vector3(40, -20, 30);
  Floor(spot);
  Prop* barrel = Spawn("Prop_Barrel", spot + Vector3(0, 0.6f, 0));
  ASSERT_NE(barrel, nullptr);
  Step(1);  // settles; its pose reaches the others
  Vector3 at = barrel->GetEntity().Position();
  for (int shooter : {1, 2}) {
    Select(shooter, "Carbine");
    Weapon* carbine = WeaponOf(shooter, shooter, "Carbine");
    ASSERT_NE(carbine, nullptr);
    carbine->random = 0;
    Vector3 eye = PlayerOf(shooter, shooter)->Position() + Vector3(0, 4, 0);
    Aim(shooter, eye, at);
  }
  // Both fire in the same frame, once each.
  cluster->InputOf(1).SetButton("Fire", true);
  cluster->InputOf(2).SetButton("Fire", true);
  Step(0.02);
  cluster->InputOf(1).SetButton("Fire", false);
  cluster->InputOf(2).SetButton("Fire", false);
  for (int i : {1, 2}) EXPECT_FALSE(Effects(i, "HitSpark").empty()) << "a hit effect for the shot of " << i;
  Step(1.5);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(BlastsNear(i, at), 1) << "client " << i;
    EXPECT_EQ(PropOn(i, spawned[0]), nullptr) << "removed by its owner, client " << i;
  }
}

TEST_F(Props, AChainOfThreeGasTanksGoesOffInHalfSecondSteps) {
  Vector3 spot = PlayerOf(0, 0)->Position() + Vector3(40, -20, 30);
  Floor(spot);
  // Neighbours within the 7-unit blast, the first and the last beyond it: only a chain reaches the last.
  std::vector<Vector3> where;
  for (int k = 0; k < 3; ++k) {
    Prop* tank = Spawn("Prop_GasTank", spot + Vector3(5.0f * k, 0.8f, 0));
    ASSERT_NE(tank, nullptr);
    ASSERT_TRUE(tank->explode_setup.chain_reaction);
  }
  Step(1);
  for (int k = 0; k < 3; ++k) where.push_back(PropOn(0, spawned[k])->GetEntity().Position());
  ASSERT_GT((where[2] - where[0]).Magnitude(), 7.0f);
  {
    // Client B's shot, as a rifle sends it.
    World::Scope scope(W(1));
    SendRpc(*PropOn(1, spawned[0]), "TakeDamageProp");
  }
  double start = cluster->Now();
  std::vector<std::vector<double>> seen(3, std::vector<double>(3, -1));
  while (cluster->Now() - start < 3) {
    Step(0.02);
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k)
        if (seen[i][k] < 0 && BlastsNear(i, where[k]) > 0) seen[i][k] = cluster->Now() - start;
  }
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(NAMES[i]);
    for (int k = 0; k < 3; ++k) ASSERT_GE(seen[i][k], 0) << "tank " << k << " went off";
    for (int k = 1; k < 3; ++k) EXPECT_NEAR(seen[i][k] - seen[i][k - 1], 0.5, 0.08) << "tank " << k;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(PropOn(i, spawned[k]), nullptr);
  }
  // The owner's fuse starts when B's shot reaches it, so its first blast is half a second plus the trip.
  EXPECT_NEAR(seen[0][0], 0.5, 0.1);
}

TEST_F(Props, AKillByABarrelNamesExplosionAndCreditsNobody) {
  Vector3 spot = PlayerOf(0, 0)->Position() + Vector3(40, -20, 30);
  Floor(spot);
  Prop* barrel = Spawn("Prop_Barrel", spot + Vector3(0, 0.6f, 0));
  ASSERT_NE(barrel, nullptr);
  Step(1);
  Park(1, barrel->GetEntity().Position() + Vector3(0.5f, -0.4f, 0));
  Vitals(1, 1)->current_hp = 10;
  Step(0.5);
  {
    World::Scope scope(W(0));
    barrel->TakeDamageProp();
  }
  Step(1.5);
  EXPECT_TRUE(Vitals(1, 1)->death);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(NAMES[i]);
    bool announced = false;
    for (const std::string& line : ChatLines(i))
      announced |=
          std::regex_replace(line, std::regex("</?color[^>]*>"), "") == "B  was killed by Explosion ";
    EXPECT_TRUE(announced);
    for (int of = 0; of < 3; ++of) EXPECT_EQ(Kills(i, of), 0) << NAMES[of];
    EXPECT_EQ(Deaths(i, 1), 1);
  }
}

// A barrel's blast is full within its own full-damage distance (1 m, closer than a rocket's 3 m) and falls
// off as damage / distance beyond it.
TEST_F(Props, ABarrelsBlastFallsOffBeyondItsOwnFullDamageDistance) {
  Vector3 spot = PlayerOf(0, 0)->Position() + Vector3(40, -20, 30);
  Floor(spot);
  Prop* barrel = Spawn("Prop_Barrel", spot + Vector3(0, 0.6f, 0));
  ASSERT_NE(barrel, nullptr);
  Step(1);
  Vector3 at = barrel->GetEntity().Position();
  // Level with the barrel's middle, 2.5 m away: inside a rocket's full-damage distance, outside the barrel's.
  Park(1, at + Vector3(2.5f, 0, 0));
  PlayerManager* victim = Vitals(1, 1);
  victim->current_hp = 100;
  victim->current_armor = 0;
  Step(0.2);
  float distance = (PlayerOf(1, 1)->Position() - at).Magnitude();
  ASSERT_GT(distance, Prop::FULL_DAMAGE_DISTANCE);
  ASSERT_LT(distance, Rocket::FULL_DAMAGE_DISTANCE);
  float damage = barrel->explode_setup.damage;
  {
    World::Scope scope(W(0));
    barrel->TakeDamageProp();
  }
  Step(1.5);
  EXPECT_FALSE(victim->death);
  EXPECT_NEAR(100 - victim->current_hp, damage / distance, 0.5f);
}

TEST_F(Props, AHeldPropCannotBeRemoved) {
  Vector3 eye = PlayerOf(1, 1)->Position() + Vector3(0, 4, 0);
  Vector3 spot = eye + Vector3(6, -2, 0);
  Floor(spot, 6);
  Prop* crate = Spawn("Prop_Crate", spot + Vector3(0, 0.5f, 0));
  ASSERT_NE(crate, nullptr);
  Step(1);
  Vector3 at = crate->GetEntity().Position();
  Aim(1, eye, at);
  Aim(0, at + Vector3(0, 0, -5), at);
  auto pressRemove = [&](int i) {
    cluster->InputOf(i).SetButton("Remove", true);
    Step(0.02);
    cluster->InputOf(i).SetButton("Remove", false);
    Step(0.5);
  };
  // The owner (A) holds it: neither A itself nor B, which learns it from A's stream, can remove it.
  crate->local_take = true;
  Step(0.5);
  ASSERT_TRUE(PropOn(1, spawned[0])->take);
  pressRemove(0);
  ASSERT_NE(PropOn(0, spawned[0]), nullptr) << "the holder's own remove action does nothing";
  pressRemove(1);
  for (int i = 0; i < 3; ++i) EXPECT_NE(PropOn(i, spawned[0]), nullptr) << "client " << i;
  // Let go: B's request reaches the owner, which removes it everywhere.
  PropOn(0, spawned[0])->local_take = false;
  Step(0.5);
  ASSERT_FALSE(PropOn(1, spawned[0])->take);
  pressRemove(1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PropOn(i, spawned[0]), nullptr) << "client " << i;
}

TEST_F(Props, OnlyTheOwnerCanSetAPropOff) {
  Vector3 spot = PlayerOf(0, 0)->Position() + Vector3(40, -20, 30);
  Floor(spot);
  Prop* barrel = Spawn("Prop_Barrel", spot + Vector3(0, 0.6f, 0));
  ASSERT_NE(barrel, nullptr);
  Step(1);
  {
    // C claims the fuse has started, which only the owner may say.
    World::Scope scope(W(2));
    SendRpc(*PropOn(2, spawned[0]), "PropExplode");
  }
  Step(1.5);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(PropOn(i, spawned[0]), nullptr) << "client " << i;
    EXPECT_FALSE(PropOn(i, spawned[0])->explode_setup.explode) << "client " << i;
  }
}

TEST_F(Props, TheOwnerSimulatesAndTheOthersKeepThePropKinematic) {
  Vector3 spot = PlayerOf(0, 0)->Position() + Vector3(40, -20, 30);
  Floor(spot);
  Prop* ball = Spawn("Prop_Ball", spot + Vector3(0, 3, 0));
  ASSERT_NE(ball, nullptr);
  Step(0.5);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PropOn(i, spawned[0])->body->isKinematic, i != 0) << "client " << i;
  // The owner's kinematic wish travels in its stream and holds on the owner.
  ball->SetKinematic(true);
  Step(0.5);
  EXPECT_TRUE(ball->body->isKinematic);
  EXPECT_TRUE(PropOn(1, spawned[0])->is_kinematic);
}

TEST_F(Props, APlayerLeavingFreesAPropTheOwnerDoesNotHoldItself) {
  Vector3 spot = PlayerOf(0, 0)->Position() + Vector3(40, -20, 30);
  Floor(spot);
  Prop* free = Spawn("Prop_Crate", spot + Vector3(-3, 0.5f, 0));
  Prop* mine = Spawn("Prop_Crate", spot + Vector3(3, 0.5f, 0));
  ASSERT_TRUE(free && mine);
  // Both marked as held by another client; the owner itself holds the second one too.
  free->take = true;
  mine->take = true;
  mine->local_take = true;
  cluster->Net(2).LeaveRoom();
  ASSERT_TRUE(cluster->StepUntil([&] { return cluster->Net(0).Players().size() == 2; }));
  Step(0.1);
  EXPECT_FALSE(free->take) << "the holder may have been the leaving player";
  EXPECT_TRUE(mine->take) << "the owner holds it itself";
}

}  // namespace fray::test
