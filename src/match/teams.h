#pragma once
#include <string>
#include <string_view>

#include "platform/math/color.h"

namespace fray {

namespace net {
struct NetworkPlayer;
}

/// The two sides of a team match; None outside team modes and before the master placed a player.
enum class Team : int { None = 0, Red = 1, Blue = 2 };

/// The room's "GameMode", read once at match start: anything but the two team modes plays as "Normal".
enum class GameModeKind { Normal, CaptureTheFlag, TerritoryControl };

GameModeKind ParseGameMode(std::string_view roomMode);
bool IsTeamMode(GameModeKind mode);

/// "Red", "Blue", or "" for None: the values of the player property "Team".
std::string_view TeamName(Team team);
/// The team a "Team" value names; None for anything else.
Team ParseTeam(std::string_view name);
/// 0 for Red, 1 for Blue: the index of a team in per-team arrays (None has none; callers check first).
int TeamIndex(Team team);
Team TeamAt(int index);
Team Opponent(Team team);
/// The colour a team reads as on the HUD, name tags and the character's band.
Color TeamColor(Team team);
/// The same as `<color=...>` markup for chat and HUD lines.
std::string TeamMarkupColor(Team team);

/// The team a joining player goes to: the one with fewer players; on a tie the one with the lower score; then
/// Red.
Team ChooseTeam(int redPlayers, int bluePlayers, int redScore, int blueScore);

/// Whether a hit hurts: in a team mode a teammate's bullets, explosions and vehicles do not, one's own
/// explosions do; outside team modes and from an unknown source, every hit does.
bool DamageHurts(GameModeKind mode, Team attacker, Team victim, bool selfInflicted);

/// The player property that holds a player's team.
inline constexpr const char* TEAM_KEY = "Team";
/// A player's "Team" property, None when missing or not a team.
Team PlayerTeam(const net::NetworkPlayer& player);

}  // namespace fray
