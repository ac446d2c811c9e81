/*
 * Translates the catalogue's enums into the network layer's and checks argument kinds against an
 * entry, so that SendRpc and CatalogueRpc can refuse a mismatch before it reaches the network.
 */
#include "match/rpc.h"

namespace fray::rpc_detail {

net::RpcTarget ToTarget(RpcTo to) {
  switch (to) {
    case RpcTo::All:
      return net::RpcTarget::ALL;
    case RpcTo::Others:
      return net::RpcTarget::OTHERS;
    case RpcTo::Master:
      return net::RpcTarget::MASTER;
  }
  return net::RpcTarget::ALL;
}

net::ValueType KindOf(RpcArg arg) {
  switch (arg) {
    case RpcArg::Float:
      return net::ValueType::FLOAT;
    case RpcArg::Int:
      return net::ValueType::INT;
    case RpcArg::String:
      return net::ValueType::STRING;
    case RpcArg::Vector:
      return net::ValueType::VECTOR3;
  }
  return net::ValueType::INT;
}

bool Matches(const RpcSpec* entry, std::string_view name, std::initializer_list<net::ValueType> kinds,
             const char* what) {
  if (!entry) {
    LogLine("RPC " + std::string(name) + " (" + what + "): not in the catalogue");
    return false;
  }
  // The counts are compared first, so the loop cannot index past `params`. "TakeDamage" expects
  // FLOAT, STRING; kinds of INT, STRING fail at the first pair.
  bool same = kinds.size() == entry->params.size();
  size_t i = 0;
  for (auto k : kinds) {
    if (!same) break;
    same = k == KindOf(entry->params[i++].second);
  }
  if (!same) LogLine("RPC " + std::string(name) + " (" + what + "): arguments do not match the catalogue");
  return same;
}

}  // namespace fray::rpc_detail
