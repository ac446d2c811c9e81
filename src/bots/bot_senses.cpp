#include "bots/bot_senses.h"

#include <vector>

#include "match/match_mode.h"
#include "match/player_manager.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/physics/physics.h"

namespace fray::bots {

namespace {

// Half the angle of view a bot notices enemies in, degrees: the picture plus a glance aside.
constexpr float NOTICE_ANGLE = 75;
// Seconds a bot keeps an enemy it lost sight of in mind, heading for where it last saw it.
constexpr float MEMORY = 4;
constexpr float SENSE_INTERVAL = 0.1f;

bool SameOrInside(const Entity* hit, const Entity* wanted) {
  return hit && wanted && (hit == wanted || hit->IsChildOf(*wanted) || wanted->IsChildOf(*hit));
}

}  // namespace

bool Clear(World& world, Vector3 from, Vector3 to, const Entity* ignore, const Entity* wanted) {
  Vector3 d = to - from;
  float distance = d.Magnitude();
  if (distance < 1e-3f) return true;
  Vector3 dir = d * (1.0f / distance);
  RaycastHit hit;
  // Start a little out, so the ray does not begin inside the bot's own capsule when it looks past itself.
  Vector3 origin = from;
  for (int tries = 0; tries < 2; ++tries) {
    float left = Vector3::Distance(origin, to);
    if (!Physics::Raycast(world, origin, dir, left, hit)) return wanted == nullptr;
    if (SameOrInside(hit.entity, wanted)) return true;
    if (!ignore || !SameOrInside(hit.entity, ignore)) return wanted == nullptr && hit.distance > left - 0.5f;
    origin = hit.point + dir * 0.7f;
  }
  return false;
}

bool Senses::Update(World& world, Entity& self, Entity& camera, const AimSkill& skill, float engageRange) {
  if (world.Time() < nextSense_) return false;
  bool lost = Sense(world, self, camera, skill, engageRange);
  nextSense_ = world.Time() + SENSE_INTERVAL;
  return lost;
}

bool Senses::Sense(World& w, Entity& self, Entity& camera, const AimSkill& skill, float engageRange) {
  Vector3 eye = camera.Position();
  Vector3 look = camera.Forward();
  std::vector<Seen> seen;
  std::vector<Entity*> entities;
  bool keepSeen = false;
  MatchMode* mode = w.GetInstance<MatchMode>();
  for (PlayerManager* other : w.FindObjectsOfType<PlayerManager>()) {
    Entity& e = other->GetEntity();
    // A dead body is no enemy (a copy knows of the death from its RPC), and a freshly spawned one takes no
    // damage yet.
    if (&e == &self || !other->Alive() || other->SpawnProtected()) continue;
    auto* view = other->GetComponent<net::NetworkView>();
    if (!view || view->IsMine()) continue;
    // A teammate is no target: a team match gives no harm to one.
    if (mode && mode->TeamPlay() && mode->TeamOf(view->Owner()) == mode->LocalTeam()) continue;
    Vector3 chest = e.Position() + Vector3(0, CHEST, 0);
    bool inView = Vector3::Angle(look, chest - eye) <= NOTICE_ANGLE;
    bool visible = inView && Clear(w, eye, chest, &self, &e);
    if (visible && target.entity.Get() == &e) keepSeen = true;
    seen.push_back({static_cast<int>(entities.size()), e.Position(), visible});
    entities.push_back(&e);
  }
  float now = w.Time();
  if (keepSeen) {
    if (target.lostAt >= 0) {
      // Seen again: the aim settles anew but the reaction is that of someone who expected it.
      target.lostAt = -1;
      target.seenAt = now + skill.reactionMin * 0.5f;
    }
    return false;
  }
  if (auto best = NearestVisible(self.Position(), seen, engageRange)) {
    Random& r = w.GetRandom();
    target.entity = entities[*best];
    target.lostAt = -1;
    // The reaction is kept as a shift of the first-sight time, so `now - seenAt` counts from the reaction.
    target.seenAt = now + ReactionDelay(skill, r.Value());
    target.errorYaw = r.Range(-skill.errorDegrees, skill.errorDegrees);
    target.errorPitch = r.Range(-skill.errorDegrees, skill.errorDegrees) * 0.6f;
    return false;
  }
  bool lost = false;
  if (target.entity && target.lostAt < 0) {
    target.lostAt = now;
    lost = true;
  }
  if (target.entity && target.lostAt >= 0 && now - target.lostAt > MEMORY) target.entity = nullptr;
  return lost;
}

}  // namespace fray::bots
