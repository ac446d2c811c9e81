#pragma once
// What the main menu tells a player whose connection ended during a match (match/lost_match.h holds what
// the match manager saw of it).
#include <string>

#include "platform/net/transport.h"

namespace fray {

/// The line shown when the room server of the match ran inside another player's game and went with it.
inline constexpr const char* HOST_LEFT_TEXT = "The host left the game";

/// Why a connection ended, for a player, in the player's language: the server's own reason when it gave
/// one (a kick), else the cause (server gone, timed out).
std::string DisconnectReasonText(net::DisconnectCause cause, const std::string& reason);

}  // namespace fray
