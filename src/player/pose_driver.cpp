#include "player/pose_driver.h"

#include <cmath>

#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/math/mathf.h"
#include "platform/net/network_view.h"
#include "platform/render/render_system.h"
#include "player/v_look_sync.h"

namespace fray {

void PoseTuning::Fields(FieldVisitor& v) {
  v("strideDegrees", strideDegrees);
  v("strideRate", strideRate);
  v("armSwingDegrees", armSwingDegrees);
  v("crouchDrop", crouchDrop);
  v("crouchKneeDegrees", crouchKneeDegrees);
  v("aimArmDegrees", aimArmDegrees);
  v("recoilDistance", recoilDistance);
  v("recoilRate", recoilRate);
  v("deathFallSeconds", deathFallSeconds);
  v("flinchSeconds", flinchSeconds);
  v("flinchDegrees", flinchDegrees);
  v("throwSeconds", throwSeconds);
}

PoseOffsets ComputePose(const PoseInputs& in, const PoseTuning& tune, float phase, const PoseTimers& timers) {
  PoseOffsets o;
  float amount = Mathf::Clamp01(in.speed);
  float swing = std::sin(phase) * tune.strideDegrees * amount;
  // Legs swing opposite each other, in the walking direction: forward and back for "v", sideways for "h".
  float forward = std::fabs(in.v) >= std::fabs(in.h) ? (in.v < 0 ? -1.0f : 1.0f) : 0.0f;
  // Reached with a sideways lead only when |h| exceeds |v|, so h is not zero here. A tie counts as
  // forward or backward.
  float side = forward == 0 ? Mathf::Sign(in.h) : 0.0f;
  if (amount > 0 && forward == 0 && side == 0) forward = 1;
  o.leftLegEuler = {swing * forward, 0, swing * side * 0.5f};
  o.rightLegEuler = {-swing * forward, 0, -swing * side * 0.5f};
  // The factor forward keeps the arms still when walking sideways. Each arm swings against the leg
  // on its own side.
  float armSwing = std::sin(phase) * tune.armSwingDegrees * amount * forward;
  o.leftArmEuler = {-armSwing, 0, 0};
  o.rightArmEuler = {armSwing, 0, 0};
  // A slight bob at each step.
  o.modelPosition.y = -std::fabs(std::sin(phase)) * 0.04f * amount;

  // Subtracts from the stride instead of replacing it, so a crouched character still walks.
  // Negative x brings the legs forward.
  if (in.crouching) {
    o.modelPosition.y -= tune.crouchDrop;
    o.leftLegEuler.x -= tune.crouchKneeDegrees;
    o.rightLegEuler.x -= tune.crouchKneeDegrees * 0.6f;
    o.torsoEuler.x += 15;
  }

  bool raised = in.aiming || in.attack;
  if (raised) {
    // Raised arms point the weapon where the player looks, up or down.
    o.rightArmEuler = {tune.aimArmDegrees + in.lookPitch, 0, 0};
    o.leftArmEuler = {tune.aimArmDegrees + in.lookPitch, 0, -25};
    o.headEuler.x = 5;
  }
  // The kick runs between 1 and 0. With recoilRate 14 it falls from 1 at time 0 to 0 after 1/28 s,
  // then rises again.
  if (in.attack) {
    // The weapon kicks back and returns, recoilRate times a second.
    float kick = 0.5f + 0.5f * std::cos(timers.attack * tune.recoilRate * 2 * Mathf::PI);
    o.weaponPosition.z = -tune.recoilDistance * kick;
    o.weaponEuler.x = -6 * kick;
  }
  // Replaces both arms and the weapon angle, so reloading wins over aiming and over the kick's
  // tilt. The kick's backward shift in z stays.
  if (in.reload) {
    o.rightArmEuler = {-35, 0, 0};
    o.leftArmEuler = {-50 + 10 * std::sin(timers.reload * 6), 0, -30};
    o.weaponEuler.x = 35;
    o.weaponPosition.y = -0.08f;
  }
  // Replaces the right arm only. With throwSeconds 1.2 the wind-up lasts until 0.66 s and the
  // swing until 0.96 s; after 1.2 s the clamp holds 360, which fmod turns into 0, the hanging arm.
  if (in.throwing && tune.throwSeconds > 0) {
    // Wind up behind the head, swing over the top, then let the arm come back down.
    float t = timers.throwing / tune.throwSeconds;
    float angle;
    if (t < 0.55f) {
      angle = Mathf::Lerp(0, 150, t / 0.55f);
    } else if (t < 0.8f) {
      angle = Mathf::Lerp(150, 270, (t - 0.55f) / 0.25f);
    } else {
      angle = Mathf::Lerp(270, 360, Mathf::Clamp01((t - 0.8f) / 0.2f));
    }
    o.rightArmEuler = {std::fmod(angle, 360.0f), 0, 0};
  }
  // The weapon hangs from the right arm but keeps pointing forward however the arm turns, pitched with the
  // look while it is raised.
  o.weaponEuler.x -= o.rightArmEuler.x;
  if (raised && !in.reload && !in.throwing) o.weaponEuler.x += in.lookPitch;
  // Fades linearly from full strength at the hit. With the default tuning, 0.125 s after it k is
  // 0.5, so the torso leans by -6 degrees and the head by -4.8.
  if (in.sinceDamaged < tune.flinchSeconds && tune.flinchSeconds > 0) {
    float k = 1 - in.sinceDamaged / tune.flinchSeconds;
    o.torsoEuler.x -= tune.flinchDegrees * k;
    o.headEuler.x -= tune.flinchDegrees * 0.8f * k;
  }
  if (in.death) {
    // A fall time of zero or less puts the body down at once and avoids the division.
    float k = tune.deathFallSeconds > 0 ? Mathf::Clamp01(timers.death / tune.deathFallSeconds) : 1;
    // Smoothstep: the fall starts and ends gently, for example k 0.25 gives about 0.16 and k 0.5
    // gives 0.5.
    float ease = k * k * (3 - 2 * k);
    o.modelEuler.x = -90 * ease;  // falls on its back
    // Blending from the values computed above lets the body fall out of its current pose without a
    // jump.
    o.modelPosition.y = Mathf::Lerp(o.modelPosition.y, 0.15f, ease);
    o.leftArmEuler = {Mathf::Lerp(o.leftArmEuler.x, -30, ease), 0, -40 * ease};
    o.rightArmEuler = {Mathf::Lerp(o.rightArmEuler.x, -30, ease), 0, 40 * ease};
    o.leftLegEuler = {Mathf::Lerp(o.leftLegEuler.x, 0, ease), 0, -10 * ease};
    o.rightLegEuler = {Mathf::Lerp(o.rightLegEuler.x, 0, ease), 0, 10 * ease};
  }
  return o;
}

namespace {

// Depth first, without testing the root itself. Dead children are skipped with everything below
// them, and of several equal names the first one met wins. An empty name finds nothing, which
// leaves that part unbound.
Entity* FindBelow(Entity& root, const std::string& name) {
  if (name.empty()) return nullptr;
  for (Entity* c : root.Children()) {
    if (!c->IsAlive()) continue;
    if (c->Name() == name) return c;
    if (Entity* e = FindBelow(*c, name)) return e;
  }
  return nullptr;
}

}  // namespace

// Bound parts, phase and timers are not listed, because Bind and ApplyPose build them at run time.
void PoseDriver::Fields(FieldVisitor& v) {
  v("modelName", modelName);
  v("torsoName", torsoName);
  v("headName", headName);
  v("leftArmName", leftArmName);
  v("rightArmName", rightArmName);
  v("leftLegName", leftLegName);
  v("rightLegName", rightLegName);
  v("weaponHolderName", weaponHolderName);
  v("throwLayer", throwLayer);
  v("tuning", tuning);
}

void PoseDriver::Start() {
  // ApplyPose may have bound the parts already; binding again would record posed transforms as
  // rest.
  if (!bound_) Bind();
}

void PoseDriver::Bind() {
  auto bind = [&](Part& p, const std::string& name) {
    p = Part{};
    if (Entity* e = FindBelow(GetEntity(), name)) {
      p.entity = e;
      p.restPosition = e->LocalPosition();
      p.restRotation = e->LocalRotation();
    }
  };
  bind(model_, modelName);
  bind(torso_, torsoName);
  bind(head_, headName);
  bind(leftArm_, leftArmName);
  bind(rightArm_, rightArmName);
  bind(leftLeg_, leftLegName);
  bind(rightLeg_, rightLegName);
  bind(weapon_, weaponHolderName);
  view_ = GetComponent<net::NetworkView>();
  bound_ = true;
}

// Starts from the rest transform on every call, so offsets never add up from frame to frame.
void PoseDriver::Pose(Part& p, Vector3 offsetPosition, Vector3 offsetEuler) {
  Entity* e = p.entity.Get();
  if (!e) return;
  Vector3 pos = p.restPosition + offsetPosition;
  Quaternion rot = p.restRotation * Quaternion::Euler(offsetEuler);
  // Skips the write when the part is within a millionth of a unit of its place.
  if ((e->LocalPosition() - pos).SqrMagnitude() > 1e-12f) e->SetLocalPosition(pos);
  e->SetLocalRotation(rot);
}

bool PoseDriver::PoseWanted() const {
  // The own character keeps its pose (its muzzles are under the weapon holder) and its states (a throw
  // waits on one).
  if (const RenderSystem* render = GetWorld().FindSystem<RenderSystem>(); render && !render->Seen()) {
    const net::NetworkView* view = view_.Get();
    if (view && !view->IsMine()) return false;
  }
  return true;
}

void PoseDriver::ApplyPose(Animator& animator, float dt) {
  if (!bound_) Bind();
  PoseInputs in;
  // A parameter the animator lacks reads as 0 or false, which leaves that part of the pose off.
  auto f = [&](const char* n) { return animator.HasParameter(n) ? animator.GetFloat(n) : 0.0f; };
  auto b = [&](const char* n) { return animator.HasParameter(n) && animator.GetBool(n); };
  in.h = f("h");
  in.v = f("v");
  in.speed = f("bSpeed");
  in.crouching = b("crouching");
  in.aiming = b("aiming");
  in.attack = b("attack");
  in.reload = b("reload");
  in.death = b("death");
  // The range check comes first, so an animator with fewer layers is not asked about one it lacks.
  in.throwing = b("throw") || (throwLayer >= 0 && throwLayer < animator.LayerCount() &&
                               animator.IsInState(throwLayer, "Throw"));
  if (auto* look = GetComponent<V_LookSync>()) in.lookPitch = look->BendAngle();
  if (animator.HasParameter("Damaged")) {
    float t = animator.LastTriggerTime("Damaged");
    // A negative trigger time leaves sinceDamaged at its huge default, so there is no flinch.
    if (t >= 0) in.sinceDamaged = GetWorld().Time() - t;
  }
  // At full speed and strideRate 9 a frame of 0.02 s adds 0.18 radians, and a full cycle takes
  // about 0.7 s. The phase stands still at speed 0, and the wrap keeps it small so that float
  // precision holds.
  phase_ = std::fmod(phase_ + dt * tuning.strideRate * Mathf::Clamp01(in.speed), 2 * Mathf::PI);
  // Each timer returns to 0 when its flag drops, so the next death, throw, attack or reload starts
  // from its beginning. ComputePose needs them already advanced.
  timers_.death = in.death ? timers_.death + dt : 0;
  timers_.throwing = in.throwing ? timers_.throwing + dt : 0;
  timers_.attack = in.attack ? timers_.attack + dt : 0;
  timers_.reload = in.reload ? timers_.reload + dt : 0;
  inputs_ = in;
  pose_ = ComputePose(in, tuning, phase_, timers_);
  Pose(model_, pose_.modelPosition, pose_.modelEuler);
  Pose(torso_, {}, pose_.torsoEuler);
  Pose(head_, {}, pose_.headEuler);
  Pose(leftArm_, {}, pose_.leftArmEuler);
  Pose(rightArm_, {}, pose_.rightArmEuler);
  Pose(leftLeg_, {}, pose_.leftLegEuler);
  Pose(rightLeg_, {}, pose_.rightLegEuler);
  Pose(weapon_, pose_.weaponPosition, pose_.weaponEuler);
}

}  // namespace fray
