#include "frontend/room_map.h"

#include <algorithm>

#include "match/network_vocabulary.h"
#include "platform/core/world.h"

namespace fray {

bool IsMapScene(World& world, const std::string& scene) {
  if (scene.empty() || scene == Vocabulary::SCENE_MAIN_MENU) return false;
  std::vector<std::string> scenes = world.SceneNames();
  return std::find(scenes.begin(), scenes.end(), scene) != scenes.end();
}

}  // namespace fray
