#include <gtest/gtest.h>

#include "game/game_components.h"
#include "platform/core/component_registry.h"
#include "platform/platform_components.h"

int main(int argc, char** argv) {
  fray::RegisterPlatformComponents();
  fray::RegisterGameComponents();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
