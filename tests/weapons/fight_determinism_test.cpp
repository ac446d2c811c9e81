// A scripted 20-second fight between two clients, run twice with one seed, ends in the same state.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "frontend/quick_match.h"
#include "harness/cluster.h"
#include "match/game_manager.h"
#include "match/player_manager.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "player/camera_rig.h"
#include "weapons/weapon_manager.h"

namespace fray::test {
namespace {

struct FightResult {
  uint64_t hash[2];
  float hp[2];
  int shots[2];
  int grenades;
};

Entity* OwnPlayer(World& w) {
  GameManager* gm = w.GetInstance<GameManager>();
  return gm ? gm->player.Get() : nullptr;
}

FightResult Fight(uint64_t seed) {
  ClusterOptions o;
  o.clients = 2;
  o.contentDir = FRAY_CONTENT_DIR;
  o.seed = seed;
  Cluster cluster(o);
  const char* names[2] = {"A", "B"};
  for (int i = 0; i < 2; ++i) {
    cluster.Net(i).SetNickname(names[i]);
    World::Scope scope(cluster.Client(i));
    auto& q = cluster.Client(i).CreateEntity("QuickMatch").AddComponent<QuickMatch>();
    q.roomName = "Fight";
    q.create = i == 0;
    if (i == 0) {
      EXPECT_TRUE(cluster.StepUntil([&] { return cluster.Net(0).InRoom(); }));
    }
  }
  EXPECT_TRUE(cluster.StepUntil([&] {
    for (int i = 0; i < 2; ++i)
      if (!OwnPlayer(cluster.Client(i)) || cluster.Client(i).FindAllWithTag("Player").size() < 2)
        return false;
    return true;
  }));
  // Face to face, 12 units apart, high above the city; each camera looks at the other's chest.
  const Vector3 spot[2] = {Vector3(0, 300, 0), Vector3(12, 300, 0)};
  for (int i = 0; i < 2; ++i) {
    World& w = cluster.Client(i);
    Entity* me = OwnPlayer(w);
    me->GetComponent<Rigidbody>()->SetKinematic(true);
    me->SetPosition(spot[i]);
    for (auto* rig : w.FindObjectsOfType<FreeLookCam>()) rig->SetEnabled(false);
    for (auto* orbit : w.FindObjectsOfType<CameraOrbitMy>()) orbit->SetEnabled(false);
    World::Scope scope(w);
    auto* wm = me->GetComponent<WeaponManager>();
    wm->AddWeaponToInventory(i == 0 ? "Carbine" : "Shotgun");
    // Light hits and some spread, so the fight lasts and the random source decides part of it.
    Weapon* gun = wm->CurrentWeapon();
    gun->damage = 2;
    gun->random = 0.012f;
  }
  int shots[2] = {0, 0};
  double start = cluster.Now();
  cluster.script = [&](int i, World& w) {
    double t = cluster.Now() - start;
    Entity* me = OwnPlayer(w);
    Camera* cam = Camera::Main(w);
    if (!me || !cam) return;
    Vector3 eye = spot[i] + Vector3(0, 1.5f, -2);
    Vector3 target = spot[1 - i] + Vector3(0, 1.1f, 0);
    cam->GetEntity().SetPositionAndRotation(eye, Quaternion::LookRotation(target - eye, Vector3::Up()));
    Input& in = w.System<Input>();
    auto* wm = me->GetComponent<WeaponManager>();
    // Bursts of fire, a reload, a switch to the grenades and back, all at scripted times.
    double phase = std::fmod(t + i * 0.7, 4.0);
    bool fire = phase < 1.6 || (t > 9 && t < 12.5);
    in.SetButton("Fire", fire);
    in.SetButton("Reload", phase > 3.0 && phase < 3.2);
    if (i == 0 && t > 9.0 && t < 9.02) wm->ChangeWeapon(2);
    if (i == 0 && t > 12.5 && t < 12.52) wm->ChangeWeapon(3);
    if (i == 1 && t > 15 && t < 15.02) wm->ChangeWeapon(0);
    if (Weapon* cur = wm->CurrentWeapon(); cur && cur->IsAttacking()) ++shots[i];
  };
  cluster.Step(20);
  FightResult r{};
  for (int i = 0; i < 2; ++i) {
    r.hash[i] = cluster.Client(i).StateHash();
    r.hp[i] = OwnPlayer(cluster.Client(i))->GetComponent<PlayerManager>()->current_hp;
    r.shots[i] = shots[i];
  }
  r.grenades = cluster.Client(1).GetLog().Count("GrenadeThrow A");
  return r;
}

TEST(FightDeterminism, TheSameScriptWithTheSameSeedEndsInTheSameState) {
  FightResult first = Fight(7);
  FightResult second = Fight(7);
  // A real fight: both were hit, both fired, a grenade went out.
  EXPECT_LT(first.hp[0], 100);
  EXPECT_LT(first.hp[1], 100);
  EXPECT_GT(first.shots[0], 0);
  EXPECT_GT(first.shots[1], 0);
  EXPECT_GE(first.grenades, 1);
  FightResult other = Fight(8);
  EXPECT_TRUE(other.hash[0] != first.hash[0] || other.hash[1] != first.hash[1])
      << "the hash tells a run with another seed apart";
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(first.hp[i], second.hp[i]);
    EXPECT_EQ(first.hash[i], second.hash[i]) << "client " << i;
  }
}

}  // namespace
}  // namespace fray::test
