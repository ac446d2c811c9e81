#include "platform/render/world_text.h"

#include "platform/core/world.h"

namespace fray {
FRAY_COMPONENT(WorldText);
}  // namespace fray
