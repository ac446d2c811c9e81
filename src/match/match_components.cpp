#include "match/match_components.h"

#include "match/game_manager.h"
#include "match/match_mode.h"
#include "match/player_manager.h"
#include "platform/core/component_registry.h"

namespace fray {

void RegisterMatchComponents() {
  using R = ComponentRegistry;
  R::Add<GameManager>("GameManager");
  R::Add<PlayerManager>("PlayerManager");
  R::Add<MatchMode>("MatchMode");
}

}  // namespace fray
