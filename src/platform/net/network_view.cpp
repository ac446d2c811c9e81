#include "platform/net/network_view.h"

#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/net/network_client.h"

namespace fray::net {

NetworkClient* NetworkView::Client() const {
  return &GetWorld().System<NetworkClient>();
}

void NetworkView::Awake() {
  // Views of a networked instantiation are bound by the client after the build; the rest are scene views.
  NetworkClient* client = Client();
  if (client->building_) return;
  if (viewID <= 0 || viewID >= VIEW_ID_RANGE) {
    GetWorld().GetLog().Write("NetworkView on '" + GetEntity().Name() + "' has scene view ID " +
                              std::to_string(viewID) + ", outside 1.." + std::to_string(VIEW_ID_RANGE - 1));
    return;
  }
  sceneView_ = true;
  bound_ = true;
  client->RegisterView(*this);
}

void NetworkView::OnDestroy() {
  if (bound_) Client()->UnregisterView(*this);
}

bool NetworkView::IsMine() const {
  const NetworkClient* c = Client();
  if (!bound_ || !c->InRoom()) return false;
  return owner_ ? owner_ == c->LocalActor() : c->IsMasterClient();
}

const ValueList& NetworkView::InstantiationData() const {
  static const ValueList none;
  if (bound_) return data_;
  const NetworkClient* c = Client();
  return c->building_ ? *c->building_ : none;
}

void NetworkView::SendRpc(const std::string& method, RpcTarget target, ValueList args) {
  Client()->SendRpc(*this, method, target, std::move(args));
}

void NetworkView::RequestOwnership() {
  NetworkClient* c = Client();
  if (c->InRoom() && bound_) c->Queue(net::RequestOwnership{viewID});
}

void NetworkView::TransferOwnership(int actor) {
  NetworkClient* c = Client();
  if (c->InRoom() && bound_) c->Queue(net::TransferOwnership{viewID, actor});
}

std::vector<StreamObserver*> NetworkView::Observed() const {
  std::vector<StreamObserver*> out;
  for (const auto& c : GetEntity().Components())
    if (c->IsAlive())
      if (auto* o = dynamic_cast<StreamObserver*>(c.get())) out.push_back(o);
  return out;
}

}  // namespace fray::net
