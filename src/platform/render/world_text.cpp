#include "platform/render/world_text.h"

#include "platform/core/world.h"

namespace fray {}  // namespace fray
