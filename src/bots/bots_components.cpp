#include "bots/bots_components.h"

#include "bots/bot_brain.h"
#include "platform/core/component_registry.h"

namespace fray {

void RegisterBotsComponents() {
  using R = ComponentRegistry;
  R::Add<BotWaypoint>("BotWaypoint");
  R::Add<BotBrain>("BotBrain");
  R::Add<BotHitCounter>("BotHitCounter");
}

}  // namespace fray
