// The one place that knows every game folder: it sits above them, so no game folder includes the others to
// register them.
#include "game/game_components.h"

#include "bots/bots_components.h"
#include "frontend/frontend_components.h"
#include "hud/hud_components.h"
#include "match/match_components.h"
#include "player/player_components.h"
#include "util/util_components.h"
#include "vehicles/vehicles_components.h"
#include "weapons/weapons_components.h"
#include "world/world_components.h"

namespace fray {

void RegisterGameComponents() {
  RegisterMatchComponents();
  RegisterWeaponsComponents();
  RegisterWorldComponents();
  RegisterPlayerComponents();
  RegisterHudComponents();
  RegisterVehiclesComponents();
  RegisterUtilComponents();
  RegisterBotsComponents();
  RegisterFrontendComponents();
}

}  // namespace fray
