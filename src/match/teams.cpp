#include "match/teams.h"

#include <variant>

#include "platform/net/network_client.h"

namespace fray {

GameModeKind ParseGameMode(std::string_view roomMode) {
  if (roomMode == "Capture The Flag") return GameModeKind::CaptureTheFlag;
  if (roomMode == "Territory Control") return GameModeKind::TerritoryControl;
  return GameModeKind::Normal;
}

bool IsTeamMode(GameModeKind mode) {
  return mode != GameModeKind::Normal;
}

std::string_view TeamName(Team team) {
  switch (team) {
    case Team::Red:
      return "Red";
    case Team::Blue:
      return "Blue";
    case Team::None:
      break;
  }
  return "";
}

Team ParseTeam(std::string_view name) {
  if (name == "Red") return Team::Red;
  if (name == "Blue") return Team::Blue;
  return Team::None;
}

int TeamIndex(Team team) {
  return team == Team::Blue ? 1 : 0;
}

Team TeamAt(int index) {
  return index == 1 ? Team::Blue : Team::Red;
}

Team Opponent(Team team) {
  if (team == Team::Red) return Team::Blue;
  if (team == Team::Blue) return Team::Red;
  return Team::None;
}

Color TeamColor(Team team) {
  switch (team) {
    case Team::Red:
      return {0.95f, 0.22f, 0.18f, 1};
    case Team::Blue:
      return {0.2f, 0.5f, 1.0f, 1};
    case Team::None:
      break;
  }
  return {0.85f, 0.85f, 0.85f, 1};
}

std::string TeamMarkupColor(Team team) {
  switch (team) {
    case Team::Red:
      return "#F2382E";
    case Team::Blue:
      return "#3380FF";
    case Team::None:
      break;
  }
  return "#D9D9D9";
}

Team ChooseTeam(int redPlayers, int bluePlayers, int redScore, int blueScore) {
  if (redPlayers != bluePlayers) return redPlayers < bluePlayers ? Team::Red : Team::Blue;
  if (redScore != blueScore) return redScore < blueScore ? Team::Red : Team::Blue;
  return Team::Red;
}

bool DamageHurts(GameModeKind mode, Team attacker, Team victim, bool selfInflicted) {
  if (selfInflicted || !IsTeamMode(mode)) return true;
  if (attacker == Team::None || victim == Team::None) return true;
  return attacker != victim;
}

Team PlayerTeam(const net::NetworkPlayer& player) {
  if (const net::Value* v = net::FindProperty(player.props, TEAM_KEY))
    if (auto* text = std::get_if<std::string>(v)) return ParseTeam(*text);
  return Team::None;
}

}  // namespace fray
