#pragma once
#include <string>
#include <string_view>

#include "platform/math/color.h"
#include "platform/ui/ui.h"

namespace fray {

/// The texts and colours of chat and kill-feed lines. Every text a player typed (a chat message, a
/// nickname) goes through `Typed` or `Nickname` before it meets markup, so it shows as typed and cannot
/// restyle the line or forge another's.
struct ChatFormat {
  /// Longest nickname shown, in characters.
  static constexpr size_t NICKNAME_CHARS = 24;

  /// A typed text without control characters (they could break or forge lines); UTF-8 is kept.
  static std::string Clean(std::string_view text, size_t maxChars = std::string::npos) {
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 || c == 0x7f) continue;
      bool starts = (c & 0xc0) != 0x80;  // a continuation byte belongs to the character before
      if (starts && chars == maxChars) break;
      if (starts) ++chars;
      out += static_cast<char>(c);
    }
    return out;
  }
  /// A nickname for plain labels (name tags): clean and clipped.
  static std::string PlainNickname(std::string_view nickname) { return Clean(nickname, NICKNAME_CHARS); }
  /// A nickname for markup labels: clean, clipped and escaped.
  static std::string Nickname(std::string_view nickname) { return EscapeRichText(PlainNickname(nickname)); }
  /// A typed message for markup labels: clean and escaped.
  static std::string Typed(std::string_view text) { return EscapeRichText(Clean(text)); }

  /// `nickname` and `message` as the players typed them; the line escapes both.
  static std::string ChatLine(const std::string& nickname, const std::string& message) {
    return "<color=red>" + Nickname(nickname) + ":</color> " + Typed(message);
  }
  static std::string JoinLine(const std::string& nickname) { return Nickname(nickname) + " Connected"; }
  static std::string LeaveLine(const std::string& nickname) { return Nickname(nickname) + " Disconnected"; }
  static std::string KillLine(const std::string& killer, const std::string& killed) {
    return "<color=green>" + Nickname(killed) + "</color>  was killed by <color=red>" + Nickname(killer) +
           "</color> ";
  }
  /// A kill line of a team match: each name in its team's colour.
  static std::string TeamKillLine(const std::string& killer, const std::string& killerColor,
                                  const std::string& killed, const std::string& killedColor) {
    return "<color=" + killedColor + ">" + Nickname(killed) +
           "</color>  was killed by <color=" + killerColor + ">" + Nickname(killer) + "</color> ";
  }
  static constexpr Color WARNING_COLOR{1, 0, 0, 1};
  /// The "green message" is yellow.
  static constexpr Color GREEN_MESSAGE_COLOR{1, 235 / 255.0f, 4 / 255.0f, 1};
};

}  // namespace fray
