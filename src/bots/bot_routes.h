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

/// Where a bot is heading across a map: the waypoint graph of the scene it plays in and the route it
/// follows through it, on foot or in a car.
class Routes {
 public:
  /// Builds the graph again when the world shows another scene than the one it was built for.
  void Update(World& world);
  /// A new goal for a bot on foot: where it last saw its target, the middle of the map more often than not,
  /// or anywhere.
  void ChooseGoal(World& world, Entity& self, const Target& target);
  /// A route from the waypoint nearest the bot to the one nearest `goal` (a team match's objective).
  void RouteTo(World& world, Entity& self, Vector3 goal);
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

 private:
  void Build(World& world);

  WaypointGraph graph_;
  std::string graphScene_;
  std::vector<int> route_;
  int step_ = 0;
  float nextGoalAt_ = 0;
};

}  // namespace bots
}  // namespace fray
