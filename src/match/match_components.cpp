#include "match/match_components.h"

#include "match/game_manager.h"
#include "match/player_manager.h"
#include "platform/core/component_registry.h"

namespace fray {

void RegisterMatchComponents() {
  using R = ComponentRegistry;
  R::Add<GameManager>("GameManager");
  R::Add<PlayerManager>("PlayerManager");
}

}  // namespace fray
