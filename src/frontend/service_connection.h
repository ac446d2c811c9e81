#pragma once
#include <functional>
#include <string>

namespace fray {

class World;

/// How the main menu reaches the networking service: `world.State<ServiceConnection>()`. The client
/// executable sets `connect` to connect with the configured settings (hosting the room server itself when
/// nobody serves on this machine); tests set their own. Unset, the built-in default settings are used.
struct ServiceConnection {
  /// Starts connecting the world's network client; false with a readable `error` when it cannot start.
  std::function<bool(std::string& error)> connect;
  /// Where `connect` goes ("127.0.0.1:29800"), for the menu's messages.
  std::string address = "127.0.0.1:29800";
  /// The room server of this connection runs inside another player's game on this machine (nobody gave an
  /// address and this copy did not host it): when it goes, its host has left the game.
  bool hostIsAnotherPlayer = false;
};

/// Starts connecting `world`'s network client through its ServiceConnection; false with `error` set when
/// it cannot start.
bool ConnectToService(World& world, std::string& error);

}  // namespace fray
