#pragma once
#include <memory>
#include <string>

#include "app/launch_options.h"
#include "platform/net/network_client.h"
#include "platform/net/server/embedded_server.h"

namespace fray {

class World;

/// Connection settings: content/config.json, then the user's settings file, then `--server HOST:PORT`.
/// A broken file is reported in the log and skipped.
net::ConnectionSettings LoadConnectionSettings(World& world, const std::string& serverFlag);

/// The user's settings file: $FRAY_SETTINGS_PATH, else next to the preferences (settings.json).
std::string UserSettingsPath();

/// The client's side of the networking service for one run: connects the world's network client, hosting
/// the room server on a thread of its own first when no server was named and the port on this machine is
/// free (so a second client on the machine joins the first one's rooms). A quick match connects at once;
/// otherwise the main menu connects through the world's ServiceConnection, which this sets up.
class ClientNetworking {
 public:
  ClientNetworking(World& world, const LaunchOptions& options);
  ~ClientNetworking();
  /// Starts connecting with the configured settings, hosting first when that is this machine and nobody
  /// serves there; false with `error` when the attempt cannot start.
  bool Connect(std::string& error);
  /// True when this process hosts the room server.
  bool Hosting() const { return server_.Running(); }
  /// "host:port" of the room server it connects to.
  std::string ServerAddress() const { return settings_.host + ":" + std::to_string(settings_.port); }
  /// The settings it connects with.
  const net::ConnectionSettings& Settings() const { return settings_; }

 private:
  World& world_;
  net::ConnectionSettings settings_;
  bool mayHost_ = false;
  net::EmbeddedServer server_;
};

}  // namespace fray
