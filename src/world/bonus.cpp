#include "world/bonus.h"

#include "match/network_vocabulary.h"
#include "match/rpc.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/net/network_client.h"
#include "platform/physics/collider.h"
#include "world/bonus_manager.h"

namespace fray {

void Bonus::Fields(FieldVisitor& v) {
  v("type", type);
  v("visual_objects", visual_objects);
  v("got", got);
  v("spawn_point", spawn_point);
}

void Bonus::Awake() {
  auto* view = GetComponent<net::NetworkView>();
  if (!view) return;
  const net::ValueList& data = view->InstantiationData();
  // Starting at -1 makes an unset value fail the range test. Data of [2, 5] gives kind 2 at point
  // 5.
  int kind = -1;
  int point = -1;
  if (data.size() < 2 || !net::FromValue(data[0], kind) || !net::FromValue(data[1], point) || kind < 0 ||
      kind >= BONUS_TYPE_COUNT || point < 0) {
    // A bad record from another client: the bonus stays hidden and inert here.
    LogLine("Bonus " + std::to_string(view->ViewId()) + " from actor " + std::to_string(view->Creator()) +
            ": instantiation data is not [kind 0-4, point index]");
    return;
  }
  type = static_cast<BonusType>(kind);
  spawn_point = point;
  valid_ = true;
  ShowVisual(true);
}

void Bonus::Start() {
  if (!valid_) return;
  BonusManager* m = BonusManager::Instance();
  // Remembers whether the point was really registered, so OnDestroy releases only what this bonus
  // took.
  counted_ = m && m->AddBonus(spawn_point);
  if (!counted_) {
    // On no point of this map: nothing to take here.
    valid_ = false;
    ShowVisual(false);
  }
}

void Bonus::OnDestroy() {
  if (!counted_) return;
  counted_ = false;
  if (BonusManager* m = BonusManager::Instance()) m->DeleteBonus(spawn_point);
}

void Bonus::Rpcs(net::RpcRegistry& rpc) {
  CatalogueRpc(rpc, "PickUp", &Bonus::PickUp);
}

void Bonus::ShowVisual(bool shown) {
  size_t i = static_cast<size_t>(type);
  if (i < visual_objects.size() && visual_objects[i]) visual_objects[i]->SetActive(shown);
}

void Bonus::OnTriggerEnter(Collider& other) {
  if (got || !valid_) return;
  Entity& e = other.GetEntity();
  if (!e.CompareTag(Vocabulary::TAG_PLAYER)) return;
  auto* view = e.GetComponent<net::NetworkView>();
  if (!view || !view->IsMine()) return;
  // A bonus that gives this player nothing stays where it is for someone it helps; the HUD says why.
  BonusManager* m = BonusManager::Instance();
  if (!m || !m->UseBonus(type)) return;
  got = true;
  SendRpc(*this, "PickUp");
}

void Bonus::PickUp() {
  got = true;
  ShowVisual(false);
  auto& net = GetWorld().System<net::NetworkClient>();
  // Every receiver hides the bonus, but only the master client destroys it.
  if (net.IsMasterClient()) net.Destroy(GetEntity());
}

}  // namespace fray
