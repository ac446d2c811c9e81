#pragma once
#include <array>
#include <map>
#include <optional>
#include <vector>

#include "match/capture_the_flag.h"
#include "match/mode_state.h"
#include "match/teams.h"
#include "match/territory_control.h"
#include "platform/math/vector3.h"

namespace fray {

class Entity;
class World;
struct BotStats;

namespace bots {

/// What a bot knows of a team match when it picks where to go.
struct ObjectiveView {
  GameModeKind mode = GameModeKind::Normal;
  Team team = Team::None;
  int actor = 0;
  Vector3 position{};
  const ModeState* state = nullptr;
  FlagBases bases;
  std::array<ControlZone, CONTROL_POINTS> zones{};
  std::map<int, Vector3> players;  // actor → where its character is
  std::map<int, Team> teams;       // actor → team, of everyone in the room
};

/// Where the mode sends a bot, or nothing outside team modes. Capture The Flag: a carrier goes home; the
/// own flag's carrier is chased by the guard and the two of the team nearest it, the others going on for the
/// enemy flag (when both flags are out, a bot nearer its own carrier on the way home than to the enemy's
/// escorts it, and everyone else chases); a dropped own flag is returned; one player in four of each team
/// (the fourth, eighth... by actor number) guards the base; the others go for the enemy flag, or escort a
/// teammate who has it. Territory Control: the nearest point the team does not hold, else the held point the
/// enemy is taking, else a held point to guard.
std::optional<Vector3> ChooseObjective(const ObjectiveView& v);
/// True when ChooseObjective sends the bot along with a teammate who carries the enemy flag.
bool Escorts(const ObjectiveView& v);
/// Whether a flag carrier at `self` on its way to `way` turns to fight an enemy at `enemy`: only one ahead of
/// it (within 70 degrees of its way). One behind it is run from, not fought walking backwards.
bool CarrierFights(Vector3 self, Vector3 way, Vector3 enemy);

/// The bot's side of the team modes: the goal it reads from its client's MatchMode, and its captures.
class Objective {
 public:
  /// Reads the match as the bot's client shows it; the goal stays until the next update.
  void Update(World& world, Entity& self, BotStats& stats);
  const std::optional<Vector3>& Goal() const { return goal_; }
  bool Active() const { return active_; }
  /// The objective comes before a fight: carrying a flag, or standing in a point's zone.
  bool Urgent() const { return urgent_; }
  /// Carrying the enemy flag.
  bool Carrying() const { return carrying_; }
  /// Going along with a teammate who carries the enemy flag.
  bool Escorting() const { return escorting_; }
  /// Halfway between the flag bases, where the ways between them meet.
  Vector3 Middle() const { return middle_; }
  /// Across the map, square to the line between the flag bases (flat, of length 1).
  Vector3 Across() const { return across_; }
  /// Where the enemies' characters are, as the compass shows them.
  const std::vector<Vector3>& Enemies() const { return enemies_; }
  /// Where the enemies come back to life: their team's spawn points.
  const std::vector<Vector3>& EnemySpawns() const { return enemySpawns_; }

 private:
  std::optional<Vector3> goal_;
  bool active_ = false;
  bool urgent_ = false;
  bool carrying_ = false;
  bool escorting_ = false;
  Vector3 middle_{};
  Vector3 across_{};
  std::vector<Vector3> enemies_;
  std::vector<Vector3> enemySpawns_;
  int round_ = 0;
  int captures_ = 0;  // this round's, as the master counts them
};

}  // namespace bots
}  // namespace fray
