// Where a player spawns, the protection a fresh player has, and how its death by its own grenade counts.
#include <set>

#include "hud/chat_format.h"
#include "match/match_fixture.h"
#include "match/spawn_choice.h"
#include "platform/core/random.h"
#include "platform/input/input.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/mesh_renderer.h"
#include "weapons/rocket.h"

namespace fray::test {

// Farthest from the nearest living enemy first; among the points that tie, the ones nearest another person
// of the room; what still ties is chosen at random.
TEST(SpawnChoice, TheFarthestPointFromTheNearestLivingEnemyThenNearestAPerson) {
  const std::vector<Vector3> line = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}};
  struct Case {
    const char* what;
    std::vector<Vector3> enemies;
    std::vector<Vector3> people;
    std::set<int> allowed;
  } cases[] = {
      {"one enemy at the first point: the last", {{0, 0, 0}}, {}, {3}},
      {"one at each end: the nearest enemy decides, the middle two tie",
       {{-5, 0, 0}, {35, 0, 0}},
       {},
       {1, 2}},
      {"within a metre counts as a tie", {{0, 0, 0}, {30.5f, 0, 0}}, {}, {1, 2}},
      {"no enemy: every point", {}, {}, {0, 1, 2, 3}},
      {"a tie goes to the point nearer a person", {{-5, 0, 0}, {35, 0, 0}}, {{25, 0, 0}}, {2}},
      {"the nearest of several people counts", {{-5, 0, 0}, {35, 0, 0}}, {{9, 0, 0}, {60, 0, 0}}, {1}},
      {"no enemy: the point nearest the person", {}, {{31, 0, 0}}, {3}},
      {"a person just as near both keeps the tie", {}, {{5, 0, 0}}, {0, 1}},
      {"a person never outweighs an enemy", {{0, 0, 0}}, {{1, 0, 0}}, {3}},
  };
  Random random(42);
  for (auto& c : cases) {
    std::set<int> seen;
    for (int k = 0; k < 200; ++k) seen.insert(FarthestSpawnPoint(line, c.enemies, random, c.people));
    EXPECT_EQ(seen, c.allowed) << c.what;
  }
  EXPECT_EQ(FarthestSpawnPoint({}, {{0, 0, 0}}, random), -1);
}

class Spawning : public MatchFixture {
 protected:
  /// Client i's own player.
  Entity* Me(int i) { return PlayerOf(i, i); }
  void Place(int owner, Vector3 at) {
    Entity* me = Me(owner);
    ASSERT_NE(me, nullptr);
    me->SetPosition(at);
    if (auto* body = me->GetComponent<Rigidbody>()) body->SetVelocity({});
  }
  void Kill(int victim) {
    Lethal((victim + 1) % 3, victim);  // within what its weapons deal: a hit of 500 would be refused
    ASSERT_TRUE(cluster->StepUntil([&] { return Vitals(victim, victim)->death; }));
  }
  void Respawn(int i) {
    Step(2.1);
    Ref<Entity> body = Me(i);
    {
      World::Scope scope(W(i));
      Gui(i)->OnClickRespawnButton();
    }
    ASSERT_TRUE(cluster->StepUntil([&] { return Me(i) && Me(i) != body.Get() && !Vitals(i, i)->death; }));
  }
  int PointIndex(int i, Vector3 at) {
    auto& points = Gm(i)->spawn_points;
    for (size_t k = 0; k < points.size(); ++k)
      if ((points[k]->Position() - at).Magnitude() < 0.5f) return static_cast<int>(k);
    return -1;
  }
};

TEST_F(Spawning, ARespawnTakesThePointFarthestFromTheLivingEnemies) {
  StartMatch();
  auto& points = Gm(1)->spawn_points;
  ASSERT_GE(points.size(), 3u);
  // A and C stand on two spawn points; B respawns three times and never lands near them.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Place(0, points[round]->Position());
    Place(2, points[round + 1]->Position());
    Step(0.3);  // B's client sees where they are
    std::vector<Vector3> enemies = {Me(0)->Position(), Me(2)->Position()};
    Kill(1);
    Respawn(1);
    int chosen = PointIndex(1, Me(1)->Position());
    ASSERT_GE(chosen, 0) << "on a spawn point";
    auto nearest = [&](Vector3 p) {
      float d = 1e9f;
      for (Vector3 e : enemies) d = std::min(d, (p - e).Magnitude());
      return d;
    };
    float best = 0;
    for (auto& p : points) best = std::max(best, nearest(p->Position()));
    EXPECT_GE(nearest(points[chosen]->Position()), best - SPAWN_TIE_DISTANCE - 1.0f)
        << "point " << chosen << " is as far from A and C as any";
    EXPECT_GT(nearest(Me(1)->Position()), 20) << "nowhere near them";
    WaitOutSpawnProtection();
  }
}

TEST_F(Spawning, AFreshPlayerTakesNoDamageForTwoSecondsOrUntilItFires) {
  StartMatch();
  Kill(1);
  Respawn(1);
  PlayerManager* b = Vitals(1, 1);
  EXPECT_TRUE(b->SpawnProtected());
  // Everyone sees the shimmer: the renderers of B's copy on A change colour while it lasts.
  ASSERT_TRUE(cluster->StepUntil([&] { return Vitals(0, 1) && Vitals(0, 1)->SpawnProtected(); }, 0.5))
      << "A's copy of the fresh player is protected too";
  Entity* copy = PlayerOf(0, 1);
  Step(0.1);
  auto colours = [&] {
    std::vector<float> out;
    for (Renderer* r : copy->GetComponentsInChildren<Renderer>(true))
      out.insert(out.end(), {r->color.r, r->color.g, r->color.b});
    return out;
  };
  // A pulse: the colours change from frame to frame while it lasts.
  std::vector<float> shimmering = colours();
  Step(0.06);
  EXPECT_NE(colours(), shimmering);
  Hit(0, 1, 40, "A");
  Step(0.3);
  EXPECT_EQ(b->current_hp, 100) << "protected";
  EXPECT_EQ(Gui(1)->hp_text->text, "100");
  // Firing gives it up at once.
  {
    World::Scope scope(W(1));
    WeaponManager& wm = *Me(1)->GetComponent<WeaponManager>();
    W(1).System<Input>().SetButton("Fire", true);
    Step(0.1);
    W(1).System<Input>().SetButton("Fire", false);
    EXPECT_TRUE(wm.attack || wm.weapons[0]->AMMO_IN_CLIP < wm.weapons[0]->CLIP_SIZE) << "B fired";
  }
  EXPECT_FALSE(b->SpawnProtected());
  ASSERT_TRUE(cluster->StepUntil([&] { return !Vitals(0, 1)->SpawnProtected(); }, 1))
      << "A's copy sees the shot and the shimmer ends";
  std::vector<float> own = colours();
  Step(0.06);
  EXPECT_EQ(colours(), own) << "its own colours are back and stay";
  EXPECT_NE(own, shimmering);
  Hit(0, 1, 40, "A");
  Step(0.3);
  EXPECT_NEAR(b->current_hp, 60, 1e-3f);

  // Without firing it ends after two seconds.
  Kill(2);
  Respawn(2);
  Hit(0, 2, 40, "A");
  Step(0.5);
  EXPECT_EQ(Vitals(2, 2)->current_hp, 100);
  ASSERT_TRUE(cluster->StepUntil([&] { return !Vitals(2, 2)->SpawnProtected(); }, 2.0));
  Hit(0, 2, 40, "A");
  Step(0.3);
  EXPECT_NEAR(Vitals(2, 2)->current_hp, 60, 1e-3f);
}

TEST_F(Spawning, LeavingAVehicleIsNoSpawnAndGivesNoProtection) {
  StartMatch();
  // A player made as the seat protocol makes one has no spawn mark.
  Entity* fresh = nullptr;
  {
    World::Scope scope(W(1));
    cluster->Net(1).Destroy(*Me(1));
    fresh = cluster->Net(1).Instantiate(Gm(1)->PlayerTemplateName(), {0, 1, 0}, Quaternion::Identity(), 0);
    Gm(1)->player = fresh;
  }
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(fresh->GetComponent<PlayerManager>()->SpawnProtected());
}

TEST_F(Spawning, KilledByOwnGrenadeIsADeathAndNoKill) {
  StartMatch();
  {
    World::Scope scope(W(1));
    Entity* me = Me(1);
    me->GetComponent<WeaponManager>()->GrenadeThrow(me->Position() + Vector3(0, 0.5f, 0), Vector3(90, 0, 0),
                                                    "B");
  }
  ASSERT_TRUE(cluster->StepUntil([&] { return Vitals(1, 1)->death; }, 5)) << "the grenade at B's feet";
  Step(0.5);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CountLine(i, ChatFormat::KillLine("B", "B")), 1) << NAMES[i];
    EXPECT_EQ(Kills(i, 1), 0) << NAMES[i];
    EXPECT_EQ(Deaths(i, 1), 1) << NAMES[i];
  }
  EXPECT_EQ(Gui(1)->hp_text->text, "0") << "never below 0 on the HUD";
}

}  // namespace fray::test
