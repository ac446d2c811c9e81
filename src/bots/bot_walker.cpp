#include "bots/bot_walker.h"

#include <algorithm>
#include <cmath>

#include "bots/bot_senses.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/input/input.h"

namespace fray::bots {

namespace {
// At or below this the controller walks backwards.
constexpr float BACKWARDS = -0.2f;
}  // namespace

void Walker::Reset(Vector3 position, float now) {
  lastPos_ = position;
  lastMoveCheck_ = now;
}

bool Walker::Walk(World& w, Entity& self, Entity& camera, const Entity* enemy, std::optional<Vector3> goal,
                  bool lookHeld) {
  Input& input = w.System<Input>();
  Random& random = w.GetRandom();
  float now = w.Time();
  Vector3 forward = Flat(camera.Forward()).Normalized();
  Vector3 right(forward.z, 0, -forward.x);
  float h = 0, v = 0;
  if (enemy) {
    if (now >= nextStrafe_) {
      strafe_ = random.Value() < 0.5f ? -1.0f : 1.0f;
      if (random.Value() < 0.25f) strafe_ = 0;
      nextStrafe_ = now + random.Range(0.6f, 1.8f);
    }
    float d = Vector3::Distance(self.Position(), enemy->Position());
    h = strafe_;
    v = d > 25 ? 1.0f : (d < 6 ? -0.5f : 0.0f);
  } else if (goal) {
    Vector3 dir = Flat(*goal - self.Position()).Normalized();
    h = Vector3::Dot(dir, right);
    v = Vector3::Dot(dir, forward);
    float m = std::max(std::abs(h), std::abs(v));
    if (m > 1e-3f) {
      h /= m;
      v /= m;
    }
    // Walking backwards toward a goal behind the camera would keep the body facing away; turn first, unless
    // the camera stays on an enemy while the bot goes on (a flag carrier shooting back).
    if (v < 0.1f && !lookHeld) v = 0.1f;
    // Walking backwards, the controller turns the sideways input round with the body.
    if (v <= BACKWARDS) h = -h;
  }
  input.SetAxis("Horizontal", h);
  input.SetAxis("Vertical", v);

  // Stuck against something: jump, and after a few tries go somewhere else.
  bool giveUp = false;
  if (now - lastMoveCheck_ >= 1.0f) {
    bool wantsToMove = h != 0 || v > 0.2f;
    if (wantsToMove && Vector3::Distance(Flat(self.Position()), Flat(lastPos_)) < 0.6f) {
      stuckFor_ += now - lastMoveCheck_;
      input.TapButton("Jump");
      if (stuckFor_ >= 3) {
        stuckFor_ = 0;
        giveUp = true;
      }
    } else {
      stuckFor_ = 0;
    }
    lastPos_ = self.Position();
    lastMoveCheck_ = now;
  }
  return giveUp;
}

}  // namespace fray::bots
