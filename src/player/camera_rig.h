#pragma once
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/reflection.h"

namespace fray {

class Entity;
class PlayerMyController;

/// When a follower moves with its target.
enum class FollowUpdateType { Auto, FixedUpdate, LateUpdate };
FRAY_ENUM_NAMES(FollowUpdateType, "Auto", "FixedUpdate", "LateUpdate")

/// A rig that follows a target entity, in the physics step or late in the frame.
class AbstractTargetFollower : public Component {
 public:
  Ref<Entity> target;
  bool autoTargetPlayer = true;
  FollowUpdateType updateType = FollowUpdateType::Auto;

  void SetTarget(Entity* newTarget);
  /// Targets the entity tagged "Player", when there is one.
  void FindAndTargetPlayer();
  virtual void FollowTarget(float deltaTime) = 0;

  void Fields(FieldVisitor& v) override;
  void Start() override;
  void FixedUpdate() override;
  void LateUpdate() override;

 private:
  /// Retargets when the target is gone or inactive; true when there is one to follow.
  bool UpkeepTarget();
  /// True when the target moves with the physics step (a simulated body).
  bool TargetIsSimulated() const;
};

/// A follower with a camera under a pivot entity.
class PivotBasedCameraRig : public AbstractTargetFollower {
 public:
  Ref<Entity> cam;
  Ref<Entity> pivot;

  void Fields(FieldVisitor& v) override;
  void Awake() override;
};

/// The third-person camera: yaw from "Mouse X", pitch from the character's look angle, the pivot lowered
/// while crouching.
class FreeLookCam : public PivotBasedCameraRig {
 public:
  float moveSpeed = 1;
  float turnSpeed = 1.5f;
  float turnSmoothing = 0.1f;
  float lookAngle = 0;
  float smoothX = 0;
  float smoothXvelocity = 0;
  Ref<PlayerMyController> z;

  static constexpr float PIVOT_HEIGHT = 1.75f, PIVOT_HEIGHT_CROUCHING = 1.1f;

  void FollowTarget(float deltaTime) override;
  /// The look step of one frame.
  void HandleRotationMovement();

  void Fields(FieldVisitor& v) override;
  void Update() override;
};

/// Holds the camera's distance offset, pulled in while aiming; its entity (the camera) sits that far behind
/// its parent, the pivot, late in each frame.
class CameraOrbitMy : public Component {
 public:
  float camera_PositionOffset_normal = 0;
  float camera_PositionOffset_aiming = 0;
  float cameraPositionOffset_current = 0;
  float speed_offsetChange = 15;

  void Fields(FieldVisitor& v) override;
  void LateUpdate() override;
};

}  // namespace fray
