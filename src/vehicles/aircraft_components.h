#pragma once

namespace fray {

/// Registers the helicopter and plane components and their UI methods.
void RegisterAircraftComponents();

}  // namespace fray
