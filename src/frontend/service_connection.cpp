/*
 * Starts the world's network connection, through its own `connect` function when one is set and
 * with default settings otherwise. True means the attempt has started, not that the client is
 * connected.
 */
#include "frontend/service_connection.h"

#include "platform/core/application.h"
#include "platform/core/world.h"
#include "platform/net/network_client.h"

namespace fray {

bool ConnectToService(World& world, std::string& error) {
  ServiceConnection& service = world.State<ServiceConnection>();
  if (service.connect) return service.connect(error);
  auto& client = world.System<net::NetworkClient>();
  if (client.Connecting()) {
    error = "a connection is under way";
    return false;
  }
  if (!client.Connect(net::ConnectionSettings{}, Application::Version())) {
    error = "no network socket";
    return false;
  }
  return true;
}

}  // namespace fray
