#include "platform/net/network_view.h"

#include <cmath>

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
  // A view with an ID outside 1 to 999 stays unbound, so IsMine() is false and OnDestroy skips it.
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
  // During the build the view is not bound yet, so the data comes from the client's own list.
  return c->building_ ? *c->building_ : none;
}

void NetworkView::SendRpc(const std::string& method, RpcTarget target, ValueList args) {
  Client()->SendRpc(*this, method, target, std::move(args));
}

void NetworkView::RequestOwnership() {
  NetworkClient* c = Client();
  // The net:: is needed because this method hides the message struct of the same name.
  if (c->InRoom() && bound_) c->Queue(net::RequestOwnership{viewID});
}

void NetworkView::TransferOwnership(int actor) {
  NetworkClient* c = Client();
  if (c->InRoom() && bound_) c->Queue(net::TransferOwnership{viewID, actor});
}

std::vector<StreamObserver*> NetworkView::Observed() const {
  const Entity& e = GetEntity();
  if (observedVersion_ != e.ComponentsVersion()) {
    observed_.clear();
    for (const auto& c : e.Components())
      if (auto* o = dynamic_cast<StreamObserver*>(c.get())) observed_.emplace_back(c.get(), o);
    observedVersion_ = e.ComponentsVersion();
  }
  // One destroyed in this frame is still in memory, and left out.
  std::vector<StreamObserver*> out;
  for (const auto& [c, o] : observed_)
    if (c->IsAlive()) out.push_back(o);
  return out;
}

float NetworkView::WriteRecord(ValueList& values) {
  values.clear();
  // Rounding first lets both ends derive the same float: 2.0004 s is sent as 2000 and becomes 2.0
  // on each side.
  auto ms = static_cast<int32_t>(std::lround(static_cast<double>(GetWorld().Time()) * 1000));
  float time = static_cast<float>(ms) / 1000;
  values.push_back(ms);
  StateStream stream(values, true, time);
  for (StreamObserver* o : Observed()) o->OnSerializeView(stream);
  return time;
}

bool NetworkView::ReadRecord(ValueList& values, std::string& error) {
  const int32_t* ms = values.empty() ? nullptr : std::get_if<int32_t>(&values[0]);
  if (!ms) {
    error = "the record does not start with its time";
    return false;
  }
  // Reading starts at value 1, since value 0 is the time.
  StateStream stream(values, false, static_cast<float>(*ms) / 1000, 1);
  for (StreamObserver* o : Observed()) {
    o->OnSerializeView(stream);
    if (!stream.Error().empty()) {
      error = stream.Error();
      return false;
    }
  }
  return true;
}

}  // namespace fray::net
