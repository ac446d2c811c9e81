#pragma once
#include <string>

#include "platform/math/color.h"

namespace fray {

/// The texts and colours of chat and kill-feed lines.
struct ChatFormat {
  static std::string ChatLine(const std::string& nickname, const std::string& message) {
    return "<color=red>" + nickname + ":</color> " + message;
  }
  static std::string JoinLine(const std::string& nickname) { return nickname + " Connected"; }
  static std::string LeaveLine(const std::string& nickname) { return nickname + " Disconnected"; }
  static std::string KillLine(const std::string& killer, const std::string& killed) {
    return "<color=green>" + killed + "</color>  was killed by <color=red>" + killer + "</color> ";
  }
  /// A kill line of a team match: each name in its team's colour.
  static std::string TeamKillLine(const std::string& killer, const std::string& killerColor,
                                  const std::string& killed, const std::string& killedColor) {
    return "<color=" + killedColor + ">" + killed + "</color>  was killed by <color=" + killerColor + ">" +
           killer + "</color> ";
  }
  static constexpr Color WARNING_COLOR{1, 0, 0, 1};
  /// The "green message" is yellow.
  static constexpr Color GREEN_MESSAGE_COLOR{1, 235 / 255.0f, 4 / 255.0f, 1};
};

}  // namespace fray
