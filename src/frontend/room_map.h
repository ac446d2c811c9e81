#pragma once
#include <string>

namespace fray {

class World;

/// True when `scene` is a map this game can enter: a scene of the build list other than the front end's.
/// A room's "Map" comes from another client, so every path into a room checks it before loading anything.
bool IsMapScene(World& world, const std::string& scene);

}  // namespace fray
