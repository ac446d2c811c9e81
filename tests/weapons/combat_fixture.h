#pragma once
// Three clients in one match with their players held still where a test puts them, and the shooter's main
// camera aimed by hand, so that every ray of an attack goes where the test says.
#include <string>
#include <vector>

#include "match/match_fixture.h"
#include "platform/anim/animator.h"
#include "platform/audio/sound_source.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "player/camera_rig.h"
#include "player/player_my_controller.h"

namespace fray::test {

class CombatFixture : public MatchFixture {
 protected:
  void SetUp() override {
    StartMatch();
    // Far from the city's buildings and from each other, still.
    for (int i = 0; i < 3; ++i) Park(i, Vector3(40.0f * i, 300, 0));
    // The tests aim the cameras themselves.
    for (int i = 0; i < 3; ++i) {
      for (auto* rig : W(i).FindObjectsOfType<FreeLookCam>()) rig->SetEnabled(false);
      for (auto* orbit : W(i).FindObjectsOfType<CameraOrbitMy>()) orbit->SetEnabled(false);
    }
    Step(0.5);
  }

  /// Client `owner`'s player on its own client: held still at `at`.
  void Park(int owner, Vector3 at) {
    Entity* me = PlayerOf(owner, owner);
    ASSERT_NE(me, nullptr);
    if (auto* body = me->GetComponent<Rigidbody>()) body->SetKinematic(true);
    me->SetPosition(at);
  }
  WeaponManager* Wm(int viewer, int owner) {
    Entity* e = PlayerOf(viewer, owner);
    return e ? e->GetComponent<WeaponManager>() : nullptr;
  }
  /// The copy of `owner`'s weapon named `name` on client `viewer`.
  Weapon* WeaponOf(int viewer, int owner, const std::string& name) {
    WeaponManager* wm = Wm(viewer, owner);
    return wm ? wm->WeaponNamed(name) : nullptr;
  }
  Camera* MainCamera(int i) { return Camera::Main(W(i)); }
  /// Puts client i's main camera at `from`, looking at `at`.
  void Aim(int i, Vector3 from, Vector3 at) {
    Camera* cam = MainCamera(i);
    ASSERT_NE(cam, nullptr);
    cam->GetEntity().SetPositionAndRotation(from, Quaternion::LookRotation(at - from, Vector3::Up()));
  }
  /// Client `shooter` holds `weapon` (taken as from a crate) and aims from 4 units above its parking spot
  /// at the chest of `victim`'s copy, which its owner has put `distance` units along the shooter's +x.
  void Face(int shooter, int victim, float distance, const std::string& weapon) {
    Vector3 eye = PlayerOf(shooter, shooter)->Position() + Vector3(0, 4, 0);
    Park(victim, eye + Vector3(distance, -1.1f, 0));
    Step(0.5);  // the victim's pose reaches the shooter
    Select(shooter, weapon);
    Aim(shooter, eye, eye + Vector3(distance, 0, 0));
  }
  void Select(int i, const std::string& weapon) {
    World::Scope scope(W(i));
    Wm(i, i)->AddWeaponToInventory(weapon);
  }
  /// Holds "Fire" for `seconds`, then lets go and steps `after` more.
  void Fire(int i, double seconds, double after = 0.3) {
    cluster->InputOf(i).SetButton("Fire", true);
    Step(seconds);
    cluster->InputOf(i).SetButton("Fire", false);
    Step(after);
  }
  /// Hit effects of one kind ("BloodBurst" or "HitSpark") alive on client i.
  std::vector<Entity*> Effects(int i, const std::string& name) {
    std::vector<Entity*> out;
    for (Entity* e : W(i).AllEntities())
      if (e->Name() == name && !e->Parent()) out.push_back(e);
    return out;
  }
  int LogCount(int i, const std::string& line) {
    int n = 0;
    for (const auto& l : W(i).GetLog().Lines()) n += l == line;
    return n;
  }
};

}  // namespace fray::test
