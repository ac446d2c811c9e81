#pragma once
// What the main menu tells a player whose connection ended during a match: why, and the room a Rejoin
// button takes them back to. Whoever sees the connection end fills it (the match manager, or a part of its
// own, such as the host's own server going away), and the menu shows it once when it starts.
#include <string>

#include "platform/net/protocol.h"
#include "platform/net/transport.h"

namespace fray {

class World;

/// `world.State<DisconnectNotice>()`; survives scene loads.
struct DisconnectNotice {
  bool pending = false;
  /// The line shown, in the player's language.
  std::string message;
  /// The room to go back to; empty offers no Rejoin.
  std::string room;
  /// That room's properties, so it can be made again when the server lost it.
  net::PropertyTable roomProps;
};

/// Why a connection ended, for a player, in the player's language: the server's own reason when it gave
/// one (a kick), else the cause (server gone, timed out).
std::string DisconnectReasonText(net::DisconnectCause cause, const std::string& reason);

/// Fills the world's notice: the connection to the room server ended while in `room`.
void NoteLostMatch(World& world, net::DisconnectCause cause, const std::string& reason,
                   const std::string& room, const net::PropertyTable& roomProps);

}  // namespace fray
