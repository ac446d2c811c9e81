#pragma once

namespace fray {

/// Registers the engine's physics bodies, colliders and wheels with the component registry; calling it again
/// is harmless.
void RegisterPhysicsComponents();

}  // namespace fray
