#pragma once
#include <string>
#include <string_view>

#include "match/network_vocabulary.h"
#include "platform/core/entity.h"
#include "platform/core/log.h"
#include "platform/net/network_view.h"

namespace fray {

namespace rpc_detail {
net::RpcTarget ToTarget(RpcTo to);
net::ValueType KindOf(RpcArg arg);
/// True if `kinds` are the catalogue's parameter kinds of `entry`; logs the mismatch otherwise.
bool Matches(const RpcSpec* entry, std::string_view name, std::initializer_list<net::ValueType> kinds,
             const char* what);
}  // namespace rpc_detail

/// Sends a catalogue RPC on the network view of `on`'s entity, to the catalogue's target. Arguments that do
/// not match the catalogue are logged and nothing is sent.
template <class... A>
void SendRpc(Component& on, std::string_view name, const A&... args) {
  const RpcSpec* entry = FindRpc(name);
  if (!rpc_detail::Matches(entry, name, {net::KindOf<A>()...}, "send")) return;
  auto* view = on.GetComponent<net::NetworkView>();
  if (!view) {
    LogLine("RPC " + std::string(name) + ": \"" + on.GetEntity().Name() + "\" has no network view");
    return;
  }
  view->Rpc(std::string(name), rpc_detail::ToTarget(entry->target), args...);
}

/// Registers a handler of a catalogue RPC; a handler whose parameters differ from the catalogue is logged and
/// left out.
template <class C, class... A>
void CatalogueRpc(net::RpcRegistry& rpc, std::string_view name, void (C::*method)(A...)) {
  if (!rpc_detail::Matches(FindRpc(name), name, {net::KindOf<std::decay_t<A>>()...}, "handler")) return;
  rpc(std::string(name), method);
}

}  // namespace fray
