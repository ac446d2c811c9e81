#pragma once

namespace fray {

namespace net {
struct NetworkPlayer;
}

/// Reads and writes a network player's "Kills" and "Deaths" (0 when missing).
class PlayerProperties {
 public:
  static int GetKills(const net::NetworkPlayer& player);
  static void SetKills(const net::NetworkPlayer& player, int newScore);
  static void AddKills(const net::NetworkPlayer& player, int scoreToAddToCurrent);
  static int GetDeaths(const net::NetworkPlayer& player);
  static void SetDeaths(const net::NetworkPlayer& player, int newScore);
  static void AddDeaths(const net::NetworkPlayer& player, int scoreToAddToCurrent);
};

}  // namespace fray
