#include "match/match_components.h"

#include "match/game_manager.h"
#include "match/match_mode.h"
#include "match/network_vocabulary.h"
#include "match/player_manager.h"
#include "platform/core/component_registry.h"
#include "platform/net/protocol.h"

namespace fray {

void RegisterMatchComponents() {
  using R = ComponentRegistry;
  R::Add<GameManager>("GameManager");
  R::Add<PlayerManager>("PlayerManager");
  R::Add<MatchMode>("MatchMode");
  // The game's RPCs travel as their place in the catalogue, which every client of this version shares.
  std::vector<std::string> names;
  for (const RpcSpec& rpc : RpcCatalogue()) names.emplace_back(rpc.name);
  net::SetRpcNames(std::move(names));
}

}  // namespace fray
