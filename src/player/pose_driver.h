#pragma once
#include <string>
#include <vector>

#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/math/quaternion.h"
#include "platform/math/vector3.h"

namespace fray {

class Entity;
namespace net {
class NetworkView;
}

/// The numbers a pose is made from, read from the animation parameters each frame.
struct PoseInputs {
  float h = 0, v = 0;         // locomotion direction ("h", "v")
  float speed = 0;            // locomotion speed 0..1 ("bSpeed": 0.5 walk, 1 run)
  bool crouching = false;     // "crouching"
  bool aiming = false;        // "aiming"
  bool attack = false;        // "attack"
  bool reload = false;        // "reload"
  bool throwing = false;      // "throw", or the layer state "Throw"
  bool death = false;         // "death"
  float sinceDamaged = 1e9f;  // seconds since the trigger "Damaged"
  float lookPitch = 0;        // degrees the raised arms follow the look down (V_LookSync's bend angle)
};

/// Local offsets of each part from its rest pose, in the part's parent axes.
struct PoseOffsets {
  Vector3 modelPosition;
  Vector3 modelEuler;  // the whole body (lean, crouch drop, fall)
  Vector3 torsoEuler;
  Vector3 headEuler;
  Vector3 leftArmEuler, rightArmEuler;
  Vector3 leftLegEuler, rightLegEuler;
  Vector3 weaponPosition;
  Vector3 weaponEuler;
};

/// Tunables of the procedural pose.
struct PoseTuning {
  float strideDegrees = 35;  // leg swing at full speed
  float strideRate = 9;      // radians of gait phase per second at full speed
  float armSwingDegrees = 25;
  float crouchDrop = 0.35f;  // how far the body sinks
  float crouchKneeDegrees = 55;
  float aimArmDegrees = -80;  // arms raised forward
  float recoilDistance = 0.06f;
  float recoilRate = 14;  // kicks per second while attacking
  float deathFallSeconds = 0.6f;
  float flinchSeconds = 0.25f;
  float flinchDegrees = 12;
  float throwSeconds = 1.2f;  // wind-up and release of a grenade
  void Fields(FieldVisitor& v);
};

/// Seconds since each timed pose began (0 while it is off).
struct PoseTimers {
  float death = 0, throwing = 0, attack = 0, reload = 0;
};

/// The pose of a character with gait phase `phase` (radians) and its timers: a pure function so that it can
/// be checked on values. Angles are degrees; a part hangs down from its entity's origin (shoulder, hip,
/// neck), and a positive x angle swings it backward.
PoseOffsets ComputePose(const PoseInputs& in, const PoseTuning& tune, float phase, const PoseTimers& timers);

/// Moves the named parts of a player character built from primitives (child entities found anywhere below
/// the entity) from the parameters of the character's animator: legs and arms swing with speed and
/// direction, the body sinks when crouching, arms rise when aiming, the weapon kicks while attacking and
/// dips while reloading, the right arm throws, the body flinches when damaged and the whole "Model" child
/// falls on death. Parts that are missing are left alone. In a world that is not seen another player's
/// copy is not posed.
class PoseDriver : public Component, public AnimatorPoseDriver {
 public:
  std::string modelName = "Model";
  std::string torsoName = "Torso";
  std::string headName = "Head";
  std::string leftArmName = "LeftArm";
  std::string rightArmName = "RightArm";
  std::string leftLegName = "LeftLeg";
  std::string rightLegName = "RightLeg";
  std::string weaponHolderName = "WeaponHolder";
  /// Name of the layer whose state "Throw" means a grenade throw (the bool "throw" also counts).
  int throwLayer = 5;
  PoseTuning tuning;

  /// Reads the animator and places the parts (the Animator calls it after it advanced).
  void ApplyPose(Animator& animator, float dt) override;
  /// False for another player's copy in a world nobody looks at: hits test the body's capsule, never its
  /// parts, and nothing else reads that copy's states.
  bool PoseWanted() const override;
  /// The inputs read at the latest Apply.
  const PoseInputs& LastInputs() const { return inputs_; }
  /// The offsets placed at the latest Apply.
  const PoseOffsets& LastPose() const { return pose_; }

  void Fields(FieldVisitor& v) override;
  void Start() override;

 private:
  struct Part {
    Ref<Entity> entity;
    Vector3 restPosition;
    Quaternion restRotation;
  };
  void Bind();
  static void Pose(Part& p, Vector3 offsetPosition, Vector3 offsetEuler);

  Part model_, torso_, head_, leftArm_, rightArm_, leftLeg_, rightLeg_, weapon_;
  bool bound_ = false;
  float phase_ = 0;
  PoseTimers timers_;
  PoseInputs inputs_;
  PoseOffsets pose_;
  Ref<net::NetworkView> view_;  // whose copy this is
};

}  // namespace fray
