#pragma once

namespace fray {

namespace net {
struct NetworkPlayer;
}

/// The player property a dying player sets to its killer's actor number (0: no player) just before it sends
/// its `KillMessage`, so that two players of one nickname are credited apart.
inline constexpr const char* KILLER_ACTOR_KEY = "killerActor";

/// Reads and writes a network player's "Kills" and "Deaths" (0 when missing), and its killer's actor.
class PlayerProperties {
 public:
  static int GetKills(const net::NetworkPlayer& player);
  static void SetKills(const net::NetworkPlayer& player, int newScore);
  static void AddKills(const net::NetworkPlayer& player, int scoreToAddToCurrent);
  static int GetDeaths(const net::NetworkPlayer& player);
  static void SetDeaths(const net::NetworkPlayer& player, int newScore);
  static void AddDeaths(const net::NetworkPlayer& player, int scoreToAddToCurrent);
  static int GetKillerActor(const net::NetworkPlayer& player);
  static void SetKillerActor(const net::NetworkPlayer& player, int actor);
  /// Whether a bot plays this player (its "Bot" property is set).
  static bool IsBot(const net::NetworkPlayer& player);
};

}  // namespace fray
