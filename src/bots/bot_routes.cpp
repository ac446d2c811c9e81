#include "bots/bot_routes.h"

#include "bots/bot_senses.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"

namespace fray::bots {

namespace {

constexpr float MAX_LINK = 48;

}  // namespace

void Routes::Update(World& world) {
  if (graphScene_ != world.ActiveSceneName()) Build(world);
}

void Routes::Build(World& w) {
  graphScene_ = w.ActiveSceneName();
  std::vector<Vector3> points;
  for (BotWaypoint* p : w.FindObjectsOfType<BotWaypoint>()) points.push_back(p->GetEntity().Position());
  Vector3 up(0, WAYPOINT_RAY_HEIGHT, 0);
  graph_.Build(points, MAX_LINK,
               [&](Vector3 a, Vector3 b) { return bots::Clear(w, a + up, b + up, nullptr, nullptr); });
  Clear();
}

void Routes::Clear() {
  route_.clear();
  step_ = 0;
}

void Routes::ChooseGoal(World& w, Entity& self, const Target& target) {
  Clear();
  if (graph_.Size() == 0) return;
  Random& random = w.GetRandom();
  Vector3 up(0, WAYPOINT_RAY_HEIGHT, 0);
  int start = graph_.Nearest(self.Position(), [&](Vector3 p, Vector3 wp) {
    return bots::Clear(w, p + up, wp + up, &self, nullptr);
  });
  int goal = -1;
  if (target.entity && target.lostAt >= 0) {
    goal = graph_.Nearest(target.entity->Position());
  } else if (random.Value() < 0.55f) {
    // Fights happen in the middle of a map: more often than not, head there.
    std::vector<int> middle;
    for (int i = 0; i < graph_.Size(); ++i)
      if (Flat(graph_.Point(i)).Magnitude() < 30) middle.push_back(i);
    if (!middle.empty()) goal = middle[random.Range(0, static_cast<int>(middle.size()))];
  }
  if (goal < 0) goal = random.Range(0, graph_.Size());
  route_ = graph_.Route(start, goal);
  if (route_.size() <= 1 && !graph_.Links(start).empty()) {
    const auto& links = graph_.Links(start);
    route_ = {start, links[random.Range(0, static_cast<int>(links.size()))]};
  }
}

void Routes::RouteTo(World& w, Entity& self, Vector3 goal) {
  Clear();
  if (graph_.Size() == 0) return;
  Vector3 up(0, WAYPOINT_RAY_HEIGHT, 0);
  int start = graph_.Nearest(self.Position(), [&](Vector3 p, Vector3 wp) {
    return bots::Clear(w, p + up, wp + up, &self, nullptr);
  });
  route_ = graph_.Route(start, graph_.Nearest(goal));
}

void Routes::ChooseGoalWhenDone(World& w, Entity& self, const Target& target) {
  float now = w.Time();
  if (graph_.Size() > 0 && !HasWaypoint() && now >= nextGoalAt_) {
    ChooseGoal(w, self, target);
    nextGoalAt_ = now + 0.5f;
  }
}

void Routes::WanderWhenDone(World& w, Vector3 from) {
  if (graph_.Size() > 0 && !HasWaypoint()) {
    route_ = graph_.Route(graph_.Nearest(from), w.GetRandom().Range(0, graph_.Size()));
    step_ = 0;
  }
}

void Routes::Advance(Vector3 position, float reached) {
  while (HasWaypoint() && Vector3::Distance(Flat(position), Flat(Waypoint())) < reached) ++step_;
}

}  // namespace fray::bots
