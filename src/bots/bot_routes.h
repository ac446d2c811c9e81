#pragma once
#include <string>
#include <vector>

#include "bots/bot_navigation.h"
#include "platform/core/component.h"
#include "platform/math/vector3.h"

namespace fray {

class Entity;
class World;

/// Marks a point of a map scene that bots walk between; the links come from what stands in the way.
class BotWaypoint : public Component {
 public:
  void Fields(FieldVisitor&) override {}
};

namespace bots {

struct Target;

/// True when a character can walk straight from `from` to `to` (points on the ground): nothing fixed stands
/// in the way of its body from the knees up. Players, props and cars move on, so they are passed through.
bool Walkable(World& world, Vector3 from, Vector3 to);

/// What a route to an objective keeps away from: the enemies a player sees on the compass, and a bot's own
/// taste in ways (`flank`, a seed: bots of one team spread over the streets instead of filing down one).
struct RouteBias {
  std::vector<Vector3> enemies;
  /// Each metre of a leg passing within `ENEMY_RADIUS` of an enemy counts this many more.
  float enemyCost = 1;
  /// The enemy's spawn points, where enemies come back to life, and what each metre of a leg passing within
  /// `ENEMY_RADIUS` of one costs more.
  std::vector<Vector3> spawns;
  float spawnCost = 0;
  /// Each metre of a leg passing within `middleRadius` of `middle` counts `middleCost` more: a flag carrier
  /// and its escort go round by the outer streets, where the ways between the bases do not squeeze together.
  Vector3 middle{};
  float middleRadius = 0;
  float middleCost = 0;
  /// The side of the middle a bot keeps to (a flat direction; zero for none): each metre of a leg ending on
  /// the other side costs `sideCost` more, so carriers do not all file down one street.
  Vector3 side{};
  float sideCost = 0;
  /// Each metre of a leg ending where one of `enemies` within `EXPOSED_RANGE` has a clear line of sight
  /// counts this many more: a carrier keeps behind buildings instead of running down an open street in
  /// their sight.
  float exposedCost = 0;
  /// Looking again, a bot keeps the route it is on unless the new one is cheaper by more than this share:
  /// a carrier does not turn back and forth between two ways as the enemies move.
  float keepRoute = 0;
  unsigned flank = 0;
};

/// How far an enemy's line of sight counts against a route (about the reach of the bots' fire).
inline constexpr float EXPOSED_RANGE = 90;

/// Where a bot is heading across a map: the waypoint graph of the scene it plays in and the route it
/// follows through it, on foot or in a car.
class Routes {
 public:
  /// Builds the graph again when the world shows another scene than the one it was built for.
  void Update(World& world);
  /// A new goal for a bot on foot: where it last saw its target, the middle of the map more often than not,
  /// or anywhere.
  void ChooseGoal(World& world, Entity& self, const Target& target);
  /// A route from the nearest waypoint the bot can walk to, to the nearest one from which it can walk to
  /// `goal` (a team match's objective), round the links it found blocked. False when there is none.
  bool RouteTo(World& world, Entity& self, Vector3 goal, const RouteBias& bias = {});
  /// The bot got stuck on its way to the next waypoint: that leg is left out of its routes for a while.
  void BlockAhead(float now);
  /// Chooses a goal at most twice a second once the route is done.
  void ChooseGoalWhenDone(World& world, Entity& self, const Target& target);
  /// A route from the waypoint nearest `from` to one drawn at random, once the route is done.
  void WanderWhenDone(World& world, Vector3 from);
  /// Skips the waypoints within `reached` metres of `position` (on the ground plane).
  void Advance(Vector3 position, float reached);
  bool HasWaypoint() const { return step_ < static_cast<int>(route_.size()); }
  /// The next waypoint of the route; only while HasWaypoint().
  Vector3 Waypoint() const { return graph_.Point(route_[step_]); }
  void Clear();
  /// The graph of the scene last built for.
  const WaypointGraph& Graph() const { return graph_; }
  /// The waypoints of the route still ahead, the next first.
  std::vector<Vector3> Ahead() const;

 private:
  void Build(World& world);
  /// The nearest waypoint the bot can walk to from where it is, leaving out those it got stuck going to.
  int Start(World& world, Entity& self, float now) const;
  bool Usable(int a, int b, float now) const;
  float Weight(int a, int b, float now, const RouteBias& bias) const;
  /// Which waypoints an enemy of `bias` sees, for its exposed cost (all false without one).
  void LookFromEnemies(World& world, const RouteBias& bias);

  struct Blocked {
    int from = -1;  // -1: going to `to` from off the graph
    int to = -1;
    float until = 0;
  };

  WaypointGraph graph_;
  std::vector<Blocked> blocked_;
  std::string graphScene_;
  std::vector<int> route_;
  std::vector<bool> exposed_;  // by waypoint, for the route being made
  int step_ = 0;
  float nextGoalAt_ = 0;
};

}  // namespace bots
}  // namespace fray
