// Projectiles spawned on every client from one RPC, each copy flying and exploding on its own.
#include <cmath>
#include <limits>
#include "match/player_manager.h"

#include "match/rpc.h"
#include "platform/net/network_client.h"
#include "platform/physics/collider.h"
#include "weapons/combat_fixture.h"
#include "weapons/destroy_time.h"
#include "weapons/rocket.h"

namespace fray::test {

class Projectile : public CombatFixture {
 protected:
  /// A static box of `size` centred at `at` in every client's world; `tag` and `trigger` as given.
  void Block(Vector3 at, Vector3 size, const std::string& tag = "", bool trigger = false) {
    for (int i = 0; i < 3; ++i) {
      World::Scope scope(W(i));
      Entity& e = W(i).CreateEntity("Block");
      if (!tag.empty()) e.SetTag(tag);
      e.SetPosition(at);
      auto& box = e.AddComponent<BoxCollider>();
      box.size = size;
      box.isTrigger = trigger;
    }
  }
  /// Client 0's player shoots `rpc` as an attack does: its own copy, then the RPC to the others.
  void Shoot(const std::string& rpc, Vector3 from, Vector3 euler) {
    World::Scope scope(W(0));
    WeaponManager* wm = Wm(0, 0);
    if (rpc == "RPGShoot") wm->RPGShoot(from, euler, "A");
    if (rpc == "GrenadeThrow") wm->GrenadeThrow(from, euler, "A");
    SendRpc(*wm, rpc, from, euler, std::string("A"));
  }
  std::vector<Rocket*> Projectiles(int i) { return W(i).FindObjectsOfType<Rocket>(); }
  PlayerManager* Own(int i) { return PlayerOf(i, i)->GetComponent<PlayerManager>(); }
};

TEST_F(Projectile, EveryClientFliesItsOwnCopyFromOneRpc) {
  Vector3 from = PlayerOf(0, 0)->Position() + Vector3(0, 10, 0);
  Shoot("RPGShoot", from, Vector3(0, 90, 0));
  Step(0.2);
  for (int i = 0; i < 3; ++i) {
    std::vector<Rocket*> copies = Projectiles(i);
    ASSERT_EQ(copies.size(), 1u) << "client " << i;
    EXPECT_EQ(copies[0]->GetEntity().Name(), "Rocket");
    EXPECT_EQ(copies[0]->from_player_id, "A");
    EXPECT_FALSE(copies[0]->explode);
    EXPECT_GT(copies[0]->GetEntity().Position().x, from.x + 2) << "flies along +x, client " << i;
  }
  // Nothing in the way: each copy goes off by itself at the end of its life and is gone 3 s later.
  Step(10);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Projectiles(i).size(), 1u);
    EXPECT_TRUE(Projectiles(i)[0]->explode) << "client " << i;
    EXPECT_FALSE(Projectiles(i)[0]->rocket->ActiveSelf()) << "the body is hidden";
  }
  Step(3.2);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Projectiles(i).empty()) << "client " << i;
}

TEST_F(Projectile, ABlastHurtsTheVictimOnItsOwnClientFromItsOwnCopy) {
  struct Case {
    float offset;    // the victim's distance beside the rocket's path, at the wall
    float expected;  // damage before armor at that distance, for the default rocket
  };
  for (Case c : {Case{2, 300}, Case{6, 50}}) {
    SCOPED_TRACE(c.offset);
    Vector3 start = PlayerOf(0, 0)->Position() + Vector3(0, 20 + 30 * c.offset, 0);
    Vector3 wallFace = start + Vector3(12, 0, 0);
    Block(wallFace + Vector3(0.5f, 0, 0), Vector3(1, 4, 4));
    Park(1, wallFace + Vector3(0, 0, c.offset));
    Own(1)->current_hp = 1000;  // survives either blast, so the loss is the damage
    Own(1)->hasArmor = false;
    Step(0.5);
    Shoot("RPGShoot", start, Vector3(0, 90, 0));
    Step(1.0);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(Projectiles(i).size(), 1u);
      EXPECT_TRUE(Projectiles(i)[0]->explode) << "client " << i << " saw its copy hit the wall";
      EXPECT_NEAR(Projectiles(i)[0]->GetEntity().Position().x, wallFace.x, 0.8f) << "client " << i;
    }
    Vector3 blast = Projectiles(1)[0]->GetEntity().Position();
    float distance = (PlayerOf(1, 1)->Position() - blast).Magnitude();
    float damage = 1000 - Own(1)->current_hp;
    EXPECT_NEAR(damage, Rocket::DamageAt(300, distance), 1e-2f) << "once, from the victim's own copy";
    EXPECT_NEAR(damage, c.expected, c.expected * 0.05f);
    EXPECT_EQ(Own(0)->current_hp, 100) << "the shooter was out of reach";
    Step(3.5);
  }
}

TEST(RocketDamage, FullWithinThreeUnitsThenDamageOverDistance) {
  struct Case {
    float distance, damage;
  };
  for (Case c : {Case{0, 300}, Case{2, 300}, Case{3, 300}, Case{4, 75}, Case{6, 50}, Case{8, 37.5f}})
    EXPECT_FLOAT_EQ(Rocket::DamageAt(300, c.distance), c.damage) << c.distance;
}

TEST_F(Projectile, ARocketFliesThroughCratesAndTriggersAndStopsAtTheWall) {
  Vector3 start = PlayerOf(0, 0)->Position() + Vector3(0, 30, 0);
  Block(start + Vector3(5, 0, 0), Vector3(1.8f, 1.6f, 1.8f), "PickUp", true);  // a crate's walk-in volume
  Block(start + Vector3(7, 0, 0), Vector3(1, 0.7f, 0.7f), "PickUp");           // a crate's solid body
  Block(start + Vector3(9, 0, 0), Vector3(2, 2, 2), "", true);                 // any other trigger
  Block(start + Vector3(14.5f, 0, 0), Vector3(1, 4, 4));
  Step(0.2);
  Shoot("RPGShoot", start, Vector3(0, 90, 0));
  Step(1.0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Projectiles(i).size(), 1u);
    EXPECT_TRUE(Projectiles(i)[0]->explode);
    EXPECT_NEAR(Projectiles(i)[0]->GetEntity().Position().x, start.x + 14, 0.8f) << "client " << i;
  }
}

TEST_F(Projectile, AGrenadeGoesOffAtItsFirstTouchOfTheGroundAndNeverByTime) {
  // High above everything: it falls and flies on for longer than any life time and stays live.
  Vector3 high = PlayerOf(0, 0)->Position() + Vector3(0, 2000, 0);
  Shoot("GrenadeThrow", high, Vector3(0, 90, 0));
  Step(0.5);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Projectiles(i).size(), 1u);
    EXPECT_TRUE(Projectiles(i)[0]->grenade);
  }
  Step(11.5);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Projectiles(i).size(), 1u);
    Vector3 at = Projectiles(i)[0]->GetEntity().Position();
    EXPECT_FALSE(Projectiles(i)[0]->explode) << "client " << i;
    EXPECT_LT(at.y, high.y - 100) << "it falls under gravity";
    EXPECT_GT(at.x, high.x + 100) << "it was launched along its forward axis";
  }
  for (int i = 0; i < 3; ++i) W(i).Destroy(Projectiles(i)[0]->GetEntity());
  Step(0.1);
  // Dropped over a floor, beside a crate's walk-in volume it passes through on the way.
  Vector3 floorTop = PlayerOf(0, 0)->Position() + Vector3(-30, 50, 0);
  Block(floorTop - Vector3(0, 0.5f, 0), Vector3(100, 1, 100));
  Block(floorTop + Vector3(1.5f, 1, 0), Vector3(1.8f, 1.6f, 1.8f), "PickUp", true);
  Step(0.2);
  Shoot("GrenadeThrow", floorTop + Vector3(0, 1.5f, 0), Vector3(0, 90, 0));
  Step(1.0);
  std::vector<Vector3> where;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Projectiles(i).size(), 1u);
    where.push_back(Projectiles(i)[0]->GetEntity().Position());
    EXPECT_TRUE(Projectiles(i)[0]->explode) << "client " << i;
    EXPECT_NEAR(where[i].y, floorTop.y, 0.6f) << "where it met the floor, client " << i;
  }
  Step(0.5);
  for (int i = 0; i < 3; ++i)
    EXPECT_LT((Projectiles(i)[0]->GetEntity().Position() - where[i]).Magnitude(), 1e-4f)
        << "it stays where it went off, client " << i;
}

TEST_F(Projectile, AFlierBendsSlowlyAboutItsRightAxis) {
  Shoot("RPGShoot", PlayerOf(0, 0)->Position() + Vector3(0, 10, 0), Vector3(0, 90, 0));
  Step(1.0);
  Rocket* r = Projectiles(1).at(0);
  Vector3 spin = r->body->AngularVelocity();
  float frames = 60;
  EXPECT_GT(spin.Magnitude(), 0.5f * frames * Rocket::BEND_PER_FRAME);
  EXPECT_LT(spin.Magnitude(), 1.5f * frames * Rocket::BEND_PER_FRAME);
  EXPECT_GT(Vector3::Dot(spin.Normalized(), r->GetEntity().Right()), 0.99f);
  EXPECT_NEAR(r->body->Velocity().Magnitude(), r->speed, 1e-3f);
}

TEST_F(Projectile, TheBlastPushesTheVictimOnItsOwnClient) {
  Vector3 start = PlayerOf(0, 0)->Position() + Vector3(0, 40, 0);
  Vector3 wallFace = start + Vector3(12, 0, 0);
  Block(wallFace + Vector3(0.5f, 0, 0), Vector3(1, 4, 4));
  // The victim stands on a floor beside the rocket's path, its feet at the height of the blast.
  Block(wallFace + Vector3(-3, -0.5f, 4), Vector3(6, 1, 6));
  Park(1, wallFace + Vector3(-0.6f, 0.05f, 2.5f));
  Own(1)->current_hp = 1000;
  PlayerOf(1, 1)->GetComponent<Rigidbody>()->SetKinematic(false);
  Step(0.5);
  Vector3 before = PlayerOf(1, 1)->Position();
  ASSERT_NEAR(before.y, start.y, 0.1f) << "standing on the floor";
  Shoot("RPGShoot", start, Vector3(0, 90, 0));
  Step(0.7);
  ASSERT_TRUE(Projectiles(1).at(0)->explode);
  EXPECT_NEAR(Own(1)->current_hp, 700, 1e-3f);
  Vector3 moved = PlayerOf(1, 1)->Position() - before;
  EXPECT_GT(moved.y, 0.5f) << "lifted by the blast";
  // Most of the sideways push is taken back by the movement controller in the step it still stands.
  EXPECT_GT(moved.z, 0.1f) << "thrown away from it";
}

TEST_F(Projectile, AThrownGrenadeLeavesTheThrowerUnharmed) {
  WeaponManager* wm = Wm(0, 0);
  {
    World::Scope scope(W(0));
    wm->ChangeWeapon(2);
  }
  ASSERT_EQ(wm->CurrentWeapon()->type, WeaponType::Grenade);
  Fire(0, 1.3, 0.5);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Projectiles(i).size(), 1u) << "client " << i;
    EXPECT_FALSE(Projectiles(i)[0]->explode) << "client " << i;
    EXPECT_GT((Projectiles(i)[0]->GetEntity().Position() - PlayerOf(i, 0)->Position()).Magnitude(), 5);
  }
  EXPECT_EQ(Own(0)->current_hp, 100);
}

TEST_F(Projectile, ASpawnThatIsNotFiniteIsDroppedWithALogLine) {
  // The wire refuses floats that are not finite, so only a local call (a broken camera) can bring them.
  float nan = std::numeric_limits<float>::quiet_NaN();
  Vector3 at = PlayerOf(0, 0)->Position() + Vector3(0, 10, 0);
  {
    World::Scope scope(W(0));
    Wm(0, 0)->RPGShoot(Vector3(nan, 0, 0), Vector3(0, 90, 0), "A");
    Wm(0, 0)->GrenadeThrow(at, Vector3(0, INFINITY, 0), "A");
  }
  Step(0.3);
  for (int i = 0; i < 1; ++i) {
    EXPECT_TRUE(Projectiles(i).empty());
    EXPECT_EQ(LogCount(i, "Rocket: dropped a spawn from A with a position or rotation that is not finite"),
              1);
    EXPECT_EQ(LogCount(i, "Grenade: dropped a spawn from A with a position or rotation that is not finite"),
              1);
  }
}

TEST_F(Projectile, DestroyTimeRemovesHereOrEverywhere) {
  Entity* shared = nullptr;
  {
    World::Scope scope(W(0));
    shared = W(0).System<net::NetworkClient>().Instantiate("Explosion1", PlayerOf(0, 0)->Position(),
                                                           Quaternion::Identity());
    Entity& local = W(0).CreateEntity("Smoke");
    local.AddComponent<DestroyTime>().time = 1;
  }
  ASSERT_NE(shared, nullptr);
  auto count = [&](int i, const std::string& name) {
    int n = 0;
    for (Entity* e : W(i).AllEntities()) n += e->Name() == name;
    return n;
  };
  Step(0.8);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(count(i, "Explosion1"), 1) << "client " << i;
  EXPECT_EQ(count(0, "Smoke"), 1);
  Step(0.4);
  EXPECT_EQ(count(0, "Smoke"), 0) << "a local removal after its time";
  EXPECT_EQ(count(1, "Explosion1"), 1);
  Step(2.2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(count(i, "Explosion1"), 0) << "removed everywhere, client " << i;
}

}  // namespace fray::test
