#pragma once
// A match that ended without the player asking: the connection to the room server went. The match manager
// writes down what it saw; the main menu, which the match falls back to, tells the player why and offers
// the way back. The match knows nothing of the menu, only of this record.
#include <string>

#include "platform/net/protocol.h"
#include "platform/net/transport.h"

namespace fray {

/// `world.State<LostMatch>()`; survives scene loads.
struct LostMatch {
  /// Set by the match manager, cleared by the main menu once it has told the player.
  bool pending = false;
  net::DisconnectCause cause = net::DisconnectCause::CLOSED;
  /// The server's own reason when it gave one (a kick), else the cause's name.
  std::string reason;
  /// The room the player was in, and its properties, so it can be made again when the server lost it.
  std::string room;
  net::PropertyTable roomProps;
};

}  // namespace fray
