#include <gtest/gtest.h>

#include "match/network_vocabulary.h"
#include "match/propierties_keys.h"

using namespace fray;

TEST(NetworkVocabulary, CatalogueNamesArgumentsAndTargets) {
  auto sig = [](std::string_view name) {
    const RpcSpec* s = FindRpc(name);
    if (!s) return std::string("missing");
    const char* kinds[] = {"float", "int", "string", "vector"};
    const char* targets[] = {"All", "Others", "Master"};
    std::string out = std::string(targets[static_cast<int>(s->target)]) + "(";
    for (size_t i = 0; i < s->params.size(); ++i)
      out += (i ? ", " : "") + std::string(s->params[i].first) + ": " +
             kinds[static_cast<int>(s->params[i].second)];
    return out + ")";
  };
  struct Row {
    const char* name;
    const char* signature;
  } rows[] = {
      {"SpawnObjectMaster", "Master(name: string, position: vector)"},
      {"TakeDamage", "All(damage: float, fromPlayerId: string)"},
      {"Death", "Others()"},
      {"KillMessage", "All(killer: string, killed: string)"},
      {"ParticleHit", "All(pos: vector, normal: vector, type: int)"},
      {"RPGShoot", "Others(position: vector, rotation: vector, playerID: string)"},
      {"GrenadeLauncherShoot", "Others(position: vector, rotation: vector, playerID: string)"},
      {"BlasterShoot", "Others(position: vector, rotation: vector, playerID: string)"},
      {"GrenadeThrow", "Others(position: vector, rotation: vector, playerID: string)"},
      {"TakeDamageProp", "All()"},
      {"PropExplode", "Others()"},
      {"Remove", "Others()"},
      {"RPC_Destroy", "Others()"},
      {"PickUp", "All()"},
      {"PostMassage", "Others(message: string)"},
      {"carTaken", "All()"},
      {"carFree", "All()"},
      {"heliTaken", "All()"},
      {"heliFree", "All()"},
      {"planeTaken", "All()"},
      {"planeFree", "All()"},
      {"ModeDied", "Master(viewId: int, position: vector)"},
  };
  for (auto& r : rows) EXPECT_EQ(sig(r.name), r.signature) << r.name;
  EXPECT_EQ(RpcCatalogue().size(), std::size(rows));
  EXPECT_EQ(FindRpc("postMassage"), nullptr) << "names are case-sensitive";
  EXPECT_STREQ(PropiertiesKeys::MapKey, "Map");
  EXPECT_STREQ(PropiertiesKeys::GameMode, "GameMode");
  EXPECT_STREQ(PropiertiesKeys::Kills, "Kills");
  EXPECT_STREQ(PropiertiesKeys::Deaths, "Deaths");
}
