#include "match/network_vocabulary.h"

namespace fray {

const std::vector<RpcSpec>& RpcCatalogue() {
  using enum RpcArg;
  static const std::vector<RpcSpec> catalogue = {
      {"SpawnObjectMaster", {{"name", String}, {"position", Vector}}, RpcTo::Master},
      {"TakeDamage", {{"damage", Float}, {"fromPlayerId", String}}, RpcTo::All},
      {"Death", {}, RpcTo::Others},
      {"KillMessage", {{"killer", String}, {"killed", String}}, RpcTo::All},
      {"ParticleHit", {{"pos", Vector}, {"normal", Vector}, {"type", Int}}, RpcTo::All},
      {"RPGShoot", {{"position", Vector}, {"rotation", Vector}, {"playerID", String}}, RpcTo::Others},
      {"GrenadeLauncherShoot",
       {{"position", Vector}, {"rotation", Vector}, {"playerID", String}},
       RpcTo::Others},
      {"BlasterShoot", {{"position", Vector}, {"rotation", Vector}, {"playerID", String}}, RpcTo::Others},
      {"GrenadeThrow", {{"position", Vector}, {"rotation", Vector}, {"playerID", String}}, RpcTo::Others},
      {"TakeDamageProp", {}, RpcTo::All},
      {"PropExplode", {}, RpcTo::Others},
      {"Remove", {}, RpcTo::Others},
      {"RPC_Destroy", {}, RpcTo::Others},
      {"PickUp", {}, RpcTo::All},
      {"PostMassage", {{"message", String}}, RpcTo::Others},
      {"carTaken", {}, RpcTo::All},
      {"carFree", {}, RpcTo::All},
      {"heliTaken", {}, RpcTo::All},
      {"heliFree", {}, RpcTo::All},
      {"planeTaken", {}, RpcTo::All},
      {"planeFree", {}, RpcTo::All},
      {"ModeDied", {{"viewId", Int}, {"position", Vector}}, RpcTo::Master},
  };
  return catalogue;
}

const RpcSpec* FindRpc(std::string_view name) {
  // The comparison is exact and case-sensitive: "carTaken" is found, "CarTaken" gives nullptr.
  for (const auto& entry : RpcCatalogue())
    if (entry.name == name) return &entry;
  return nullptr;
}

}  // namespace fray
