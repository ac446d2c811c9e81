/*
 * Turns a vehicle's collision with this entity into a delayed network destruction. The client
 * owning the vehicle spawns the explosion at once and starts a sequence; after the wait, that
 * sequence restores the HUD if the local player was seated, destroys the vehicle and spawns a new
 * player. The doOnce flag is cleared for the whole wait, so further collisions are ignored until
 * the sequence ends.
 */
#include "weapons/if_hit_explode.h"

#include "match/game_manager.h"
#include "match/network_vocabulary.h"
#include "platform/core/world.h"
#include "platform/net/network_client.h"
#include "platform/net/network_view.h"
#include "platform/physics/collider.h"
#include "util/find_object.h"

namespace fray {

void IfHitExplode::OnCollisionEnter(const Collision& collision) {
  Entity* vehicle = collision.entity;
  if (!doOnce || !vehicle) return;
  bool tagged = vehicle->CompareTag(Vocabulary::TAG_VEHICLE) ||
                (collision.collider && collision.collider->GetEntity().CompareTag(Vocabulary::TAG_VEHICLE));
  if (!tagged) return;
  // Only the client that simulates the vehicle acts; a copy moved by another client's stream must not
  // blow it up a second time.
  auto* view = vehicle->GetComponentInChildren<net::NetworkView>(true);
  if (!view || !view->IsMine()) return;
  // A collision reported without contact points places the explosion at the vehicle's position
  // instead.
  Vector3 at = collision.contacts.empty() ? vehicle->Position() : collision.contacts.front().point;
  GetWorld().System<net::NetworkClient>().Instantiate("Explosion1", at, Quaternion::Identity());
  // Name and view ID are taken now because the vehicle may already be gone when the wait ends.
  StartSequence("Explode", Explode(Ref<Entity>(vehicle), vehicle->Name(), view->ViewId()));
  doOnce = false;
}

bool IfHitExplode::LocalPlayerSitsIn(int viewId) const {
  const net::NetworkPlayer* me = GetWorld().System<net::NetworkClient>().LocalPlayer();
  if (!me) return false;
  const net::Value* v = net::FindProperty(me->props, "curVehicleViewId");
  const int32_t* seat = v ? std::get_if<int32_t>(v) : nullptr;
  return seat && *seat == viewId;
}

void IfHitExplode::RestoreOnFootHud(const std::string& vehicleName) {
  World& world = GetWorld();
  Entity* canvas = world.FindWithTag(Vocabulary::TAG_PLAYER_CANVAS);
  auto show = [canvas](const char* name, bool active) {
    if (Entity* e = FindObject::Find(canvas, name)) e->SetActive(active);
  };
  auto showOnFoot = [&show] {
    for (const char* name :
         {"Aim", "Sit", "Fire", "Reload", "Jump", "NextWeapon", "Remove", "SpawnMenuButton"})
      show(name, true);
  };
  // The kind is recognised by a part of the entity's name, so a name with neither "Heli" nor
  // "Plane" changes nothing here.
  if (vehicleName.find("Heli") != std::string::npos) {
    show("HeliKeys", false);
    show("JoyStick", true);
    show("Leave Heli", false);
    show("Heli Controls", false);
    showOnFoot();
  }
  if (vehicleName.find("Plane") != std::string::npos) {
    if (Entity* controls = world.FindWithTag(Vocabulary::TAG_PLANE_CONTROLS)) world.Destroy(*controls);
    show("JoyStick", true);
    if (Entity* mobile = world.Find("MobileAircraftControls(Clone)")) world.Destroy(*mobile);
    show("PlaneKeys", false);
    show("Leave Plane", false);
    showOnFoot();
  }
}

Sequence IfHitExplode::Explode(Ref<Entity> vehicle, std::string name, int viewId) {
  co_await Wait(DELAY);
  World& world = GetWorld();
  auto& net = world.System<net::NetworkClient>();
  // An empty vehicle is simulated by a client whose player is on foot (or in another vehicle): that client
  // keeps its HUD and its player.
  bool seated = LocalPlayerSitsIn(viewId);
  if (seated) RestoreOnFootHud(name);
  // The Ref is tested because something else may have removed the vehicle during the wait.
  if (vehicle) net.Destroy(*vehicle);
  GameManager* gm = GameManager::Instance();
  if (seated && gm && !gm->spawn_points.empty()) {
    int index = world.GetRandom().Range(0, static_cast<int>(gm->spawn_points.size()));
    if (Entity* point = gm->spawn_points[index].Get())
      gm->player = net.Instantiate("MyPlayer", point->Position(), point->Rotation());
  }
  doOnce = true;
}

}  // namespace fray
