#include "hud/name_tag_sight.h"

#include <algorithm>

#include "match/match_mode.h"
#include "match/network_vocabulary.h"
#include "match/player_manager.h"
#include "platform/core/world.h"
#include "platform/math/mathf.h"
#include "platform/net/network_view.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/render_system.h"
#include "platform/render/world_text.h"

namespace fray {

namespace {
// The body is looked at twice: the tag over the head and the chest, so a head behind a ledge still counts.
constexpr float CHEST_HEIGHT = 1.2f;
// Moving bodies passed on one ray at most (a crowd, a car and its driver).
constexpr int BODIES_PASSED = 4;
}  // namespace

bool NameTagSight::Shown(bool teamPlay, bool teammate, bool inSight) {
  return inSight || (teamPlay && teammate);
}

float NameTagSight::Fade(float alpha, bool shown, float dt, float perSecond) {
  return Mathf::MoveTowards(alpha, shown ? 1.0f : 0.0f, perSecond * dt);
}

bool NameTagSight::InSight(World& w, Vector3 eye, const std::vector<Vector3>& points) {
  for (Vector3 to : points) {
    Vector3 from = eye;
    bool blocked = false;
    for (int tries = 0; tries <= BODIES_PASSED; ++tries) {
      Vector3 d = to - from;
      float left = d.Magnitude();
      if (left < 1e-3f) break;
      Vector3 dir = d * (1.0f / left);
      RaycastHit hit;
      if (!Physics::Raycast(w, from, dir, left, hit)) break;
      // A fixed collider hides; a body is passed, just beyond where the ray met it.
      if (!hit.rigidbody || tries == BODIES_PASSED) {
        blocked = true;
        break;
      }
      from = hit.point + dir * 0.05f;
    }
    if (!blocked) return true;
  }
  return false;
}

void NameTagSight::Fields(FieldVisitor& v) {
  v("lookEvery", lookEvery);
  v("fadePerSecond", fadePerSecond);
}

void NameTagSight::LateUpdate() {
  World& w = GetWorld();
  if (const RenderSystem* rs = w.FindSystem<RenderSystem>(); rs && !rs->Seen()) return;
  Camera* cam = Camera::Main(w);
  if (!cam) return;
  bool look = w.Time() >= lookAt_;
  if (look) lookAt_ = w.Time() + lookEvery;
  const MatchMode* mode = MatchMode::Instance();
  bool teamPlay = mode && mode->TeamPlay();
  Team mine = teamPlay ? mode->LocalTeam() : Team::None;
  Vector3 eye = cam->GetEntity().Position();
  std::vector<std::pair<int, bool>> now;
  for (Entity* player : w.FindAllWithTag(Vocabulary::TAG_PLAYER)) {
    auto* view = player->GetComponent<net::NetworkView>();
    auto* pm = player->GetComponent<PlayerManager>();
    if (!view || view->IsMine() || !pm || !pm->nick_name) continue;
    auto* tag = pm->nick_name->GetComponentInChildren<WorldText>(true);
    if (!tag) continue;
    bool shown = true;
    auto last =
        std::find_if(shown_.begin(), shown_.end(), [&](const auto& s) { return s.first == view->viewID; });
    if (look || last == shown_.end()) {
      bool teammate = teamPlay && mine != Team::None && mode->TeamOf(view->Owner()) == mine;
      // A teammate shown through walls needs no ray.
      bool sight =
          Shown(teamPlay, teammate, false) ||
          InSight(w, eye, {tag->GetEntity().Position(), player->Position() + Vector3(0, CHEST_HEIGHT, 0)});
      shown = Shown(teamPlay, teammate, sight);
      // A player first met is not faded in from nothing when in sight.
      if (last == shown_.end()) tag->alpha = shown ? 1.0f : 0.0f;
    } else {
      shown = last->second;
    }
    now.emplace_back(view->viewID, shown);
    // A body on the ground until its player respawns carries no name.
    if (!pm->Alive()) shown = false;
    tag->alpha = Fade(tag->alpha, shown, w.DeltaTime(), fadePerSecond);
  }
  shown_ = std::move(now);
}

}  // namespace fray
