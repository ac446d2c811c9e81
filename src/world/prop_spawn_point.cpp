/*
 * At start, the master client alone creates the named template over the network at this entity's
 * position and rotation.
 */
#include "world/prop_spawn_point.h"

#include "platform/core/world.h"
#include "platform/net/network_client.h"

namespace fray {

void PropSpawnPoint::Start() {
  auto& net = GetWorld().System<net::NetworkClient>();
  if (prop.Empty() || !net.IsMasterClient()) return;
  Entity& e = GetEntity();
  net.Instantiate(prop.name, e.Position(), e.Rotation(), 0, {}, true);
}

}  // namespace fray
