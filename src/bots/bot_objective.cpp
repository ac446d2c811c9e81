#include "bots/bot_objective.h"

#include <algorithm>
#include <limits>

#include "bots/bot_senses.h"
#include "bots/bot_stats.h"
#include "match/game_manager.h"
#include "match/match_mode.h"
#include "match/network_vocabulary.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/net/network_client.h"

namespace fray::bots {

namespace {
// A carrier this near its base needs no escort; an escort's spot is this near the carrier.
constexpr float ESCORT_HOME = 15;
constexpr float ESCORT_NEAR = 4;
// The cosine of the widest angle off its way at which a carrier turns to an enemy (70 degrees).
constexpr float CARRIER_FIGHTS_AHEAD = 0.34f;
// How many of a team, the nearest, chase the carrier of its flag (its guard chases too).
constexpr int CHASERS = 2;

// Bots of one team spread round a spot instead of standing in one another.
Vector3 Spread(Vector3 at, int actor, float radius) {
  float k = static_cast<float>(actor % 5) - 2;
  return at + Vector3(k * radius * 0.5f, 0, static_cast<float>((actor / 5) % 3 - 1) * radius * 0.5f);
}

// The fourth, eighth... of a team by actor number: each team keeps a guard once it has four players, and
// every bot of it agrees on which one.
bool Guards(const ObjectiveView& v) {
  int rank = 0;
  for (const auto& [actor, team] : v.teams)
    if (team == v.team && actor < v.actor) ++rank;
  return rank % 4 == 3;
}

// Whether the bot is among the CHASERS of its team nearest `carrier` (ties to the lower actor): the rest go on
// attacking, so a team that lost its flag still threatens the other's, and every bot of it agrees on who.
bool Chases(const ObjectiveView& v, Vector3 carrier) {
  auto mine = v.players.find(v.actor);
  if (mine == v.players.end()) return true;
  float d = Vector3::Distance(Flat(mine->second), Flat(carrier));
  int nearer = 0;
  for (const auto& [actor, at] : v.players) {
    auto team = v.teams.find(actor);
    if (actor == v.actor || team == v.teams.end() || team->second != v.team) continue;
    float e = Vector3::Distance(Flat(at), Flat(carrier));
    if (e < d || (e == d && actor < v.actor)) ++nearer;
  }
  return nearer < CHASERS;
}

std::optional<Vector3> FlagObjective(const ObjectiveView& v) {
  const ModeState& s = *v.state;
  int own = TeamIndex(v.team), enemy = 1 - own;
  const FlagState& ownFlag = s.flags[own];
  const FlagState& enemyFlag = s.flags[enemy];
  Vector3 home = v.bases.base[own];
  if (enemyFlag.status == FlagStatus::Carried && enemyFlag.carrier == v.actor) return home;
  auto at = [&](const FlagState& f) {
    auto it = v.players.find(f.carrier);
    return it != v.players.end() ? it->second : f.position;
  };
  if (ownFlag.status == FlagStatus::Carried) {
    // Both flags out: a teammate nearer its own carrier than the enemy's goes along with it until it is home;
    // alone, a carrier is the whole enemy team's target.
    if (enemyFlag.status == FlagStatus::Carried && !Guards(v)) {
      Vector3 ours = at(enemyFlag), theirs = at(ownFlag);
      if (Vector3::Distance(Flat(ours), Flat(home)) > ESCORT_HOME &&
          Vector3::Distance(Flat(v.position), Flat(ours)) < Vector3::Distance(Flat(v.position), Flat(theirs)))
        return Spread(ours, v.actor, 3);
    }
    if (enemyFlag.status != FlagStatus::Carried && !Guards(v) && !Chases(v, at(ownFlag)))
      return enemyFlag.status == FlagStatus::Home ? v.bases.base[enemy] : enemyFlag.position;
    return at(ownFlag);
  }
  if (ownFlag.status == FlagStatus::Dropped) return ownFlag.position;
  if (Guards(v)) return Spread(home, v.actor, 4);
  // A teammate has the enemy flag: escort it home, shooting at whoever comes for it.
  if (enemyFlag.status == FlagStatus::Carried) {
    return Spread(at(enemyFlag), v.actor, 3);
  }
  return enemyFlag.status == FlagStatus::Home ? v.bases.base[enemy] : enemyFlag.position;
}

std::optional<Vector3> PointObjective(const ObjectiveView& v) {
  const ModeState& s = *v.state;
  int best = -1;
  float bestD = std::numeric_limits<float>::max();
  for (int i = 0; i < CONTROL_POINTS; ++i) {
    if (v.zones[i].radius <= 0 || s.points[i].owner == v.team) continue;
    float d = (v.zones[i].center - v.position).SqrMagnitude();
    if (d < bestD) best = i, bestD = d;
  }
  if (best < 0) {
    float most = 0;
    for (int i = 0; i < CONTROL_POINTS; ++i)
      if (v.zones[i].radius > 0 && s.points[i].capturing == Opponent(v.team) && s.points[i].progress >= most)
        best = i, most = s.points[i].progress;
  }
  if (best < 0) best = v.actor % CONTROL_POINTS;
  if (v.zones[best].radius <= 0) return std::nullopt;
  return Spread(v.zones[best].center, v.actor, v.zones[best].radius * 0.6f);
}
}  // namespace

bool Escorts(const ObjectiveView& v) {
  if (v.mode != GameModeKind::CaptureTheFlag || v.team == Team::None || !v.state) return false;
  const FlagState& enemyFlag = v.state->flags[1 - TeamIndex(v.team)];
  if (enemyFlag.status != FlagStatus::Carried || enemyFlag.carrier == v.actor) return false;
  auto goal = ChooseObjective(v);
  auto it = v.players.find(enemyFlag.carrier);
  Vector3 carrier = it != v.players.end() ? it->second : enemyFlag.position;
  return goal && Vector3::Distance(Flat(*goal), Flat(carrier)) < ESCORT_NEAR;
}

bool CarrierFights(Vector3 self, Vector3 way, Vector3 enemy) {
  Vector3 to = Flat(way - self), at = Flat(enemy - self);
  if (to.SqrMagnitude() < 1e-6f || at.SqrMagnitude() < 1e-6f) return true;
  return Vector3::Dot(to.Normalized(), at.Normalized()) >= CARRIER_FIGHTS_AHEAD;
}

std::optional<Vector3> ChooseObjective(const ObjectiveView& v) {
  if (!v.state || !IsTeamMode(v.mode) || v.team == Team::None || v.state->phase != RoundPhase::Playing)
    return std::nullopt;
  return v.mode == GameModeKind::CaptureTheFlag ? FlagObjective(v) : PointObjective(v);
}

void Objective::Update(World& w, Entity& self, BotStats& stats) {
  goal_.reset();
  urgent_ = false;
  carrying_ = false;
  escorting_ = false;
  enemies_.clear();
  enemySpawns_.clear();
  MatchMode* mode = w.GetInstance<MatchMode>();
  active_ = mode && mode->TeamPlay();
  if (!active_) return;
  auto& net = w.System<net::NetworkClient>();
  const ModeState& s = mode->State();
  ObjectiveView v;
  v.mode = mode->Mode();
  v.team = mode->LocalTeam();
  v.actor = net.LocalActor();
  v.position = self.Position();
  v.state = &s;
  v.bases = mode->Bases();
  v.zones = mode->Zones();
  for (Entity* e : w.FindAllWithTag(Vocabulary::TAG_PLAYER))
    if (auto* view = e->GetComponent<net::NetworkView>()) v.players[view->Owner()] = e->Position();
  for (const net::NetworkPlayer* p : net.Players()) v.teams[p->actor] = mode->TeamOf(p->actor);
  goal_ = ChooseObjective(v);
  escorting_ = Escorts(v);
  middle_ = (v.bases.base[0] + v.bases.base[1]) * 0.5f;
  Vector3 along = Flat(v.bases.base[1] - v.bases.base[0]);
  across_ = along.SqrMagnitude() > 1e-6f ? Vector3(along.z, 0, -along.x).Normalized() : Vector3{};
  if (GameManager* gm = GameManager::Instance(); gm && v.team != Team::None)
    for (Entity* p : mode->SpawnPointsFor(Opponent(v.team), gm->spawn_points)) enemySpawns_.push_back(p->Position());
  for (const FlagState& f : s.flags) carrying_ |= f.status == FlagStatus::Carried && f.carrier == v.actor;
  urgent_ = carrying_;
  for (const auto& [actor, at] : v.players)
    if (auto it = v.teams.find(actor); it != v.teams.end() && it->second == Opponent(v.team)) enemies_.push_back(at);
  if (v.mode == GameModeKind::TerritoryControl)
    for (const ControlZone& z : v.zones) urgent_ |= z.radius > 0 && z.Contains(v.position);
  // Captures count across rounds; the master's tally starts again with each round.
  auto it = s.captures.find(v.actor);
  int now = it == s.captures.end() ? 0 : it->second;
  if (s.round != round_) {
    round_ = s.round;
    captures_ = 0;
  }
  if (now > captures_) stats.captures += now - captures_;
  captures_ = now;
}

}  // namespace fray::bots
