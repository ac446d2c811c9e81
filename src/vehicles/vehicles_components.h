#pragma once

namespace fray {

/// Registers seats, cars, aircraft and the chase camera and the methods their UI binds in content; calling it
/// again is harmless.
void RegisterVehiclesComponents();

}  // namespace fray
