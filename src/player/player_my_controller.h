#pragma once
#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/math/vector3.h"
#include "platform/net/network_view.h"

namespace fray {

class Entity;
class Rigidbody;
class CapsuleCollider;
class Animator;
class PlayerManager;
class WeaponManager;
class CameraOrbitMy;

/// The local player's movement: input, the run / crouch / aim toggles, camera-relative turning, the wanted
/// velocity computed late in each frame and applied in each physics step, jumping, the animation parameters,
/// the crouching capsule and the crouch flag on the state stream. On other clients only the crouch flag is
/// applied.
class PlayerMyController : public Component, public net::StreamObserver {
 public:
  Vector3 rotateDirection_current{0, 0, 1};
  Vector3 moveDirection_current;
  Vector3 rotateDirection_target;
  Vector3 cameraForward;
  float mouseXSens = 5;
  float mouseYSens = 5;
  float V_LookAngleThreshold = 50;
  std::vector<Ref<Entity>> upperBodyChain;
  float aimingWeightControl = 0;
  bool isGrounded = false;
  float h = 0, v = 0;
  float mouseY = 0;
  float V_LookAngle = 0;
  Ref<Rigidbody> rig;
  Ref<PlayerManager> player_manager;
  Ref<CameraOrbitMy> camera_orbit;
  Ref<Animator> animator;
  Ref<WeaponManager> weapon_manager;
  Ref<CapsuleCollider> capsule_collider;
  bool run = true;
  bool crouching = false;
  bool aiming = false;
  bool last_sit = false;
  bool IS_CROUCHING_Network = false;

  /// Capsule of a standing and of a crouching character (height, centre height).
  static constexpr float UPRIGHT_HEIGHT = 1.8f, UPRIGHT_CENTER = 0.92f;
  static constexpr float CROUCH_HEIGHT = 1.1f, CROUCH_CENTER = 0.58f;

  /// True while the scope's panel is shown or the aim is on.
  bool IS_AIMING() const;
  bool IS_MOVING() const { return h != 0 || v != 0; }
  bool IS_CROUCHING() const { return crouching; }
  /// Ground speed of the current gait, metres per second.
  float VELOCITY_MULTIPLER() const;
  /// Turning rate, degrees per second: slower while C is held.
  float ROTATION_SPEED_MULTIPLER() const;
  /// Locomotion speed for the animation: 0 standing, 0.5 walking, 1 running.
  float ANIMATOR_MOVE_SPEED() const;

  void UpdateCollider(bool sit);
  void Update_Animator();
  void LUpdate_CalculatePlayerMovement();
  void FUpdate_ApplyPlayerMovement();
  /// Moves the orbit camera's offset toward the aiming or the normal one.
  void LUpdate_CameraMovement();
  /// Bends the upper-body chain about the character's right axis by `angle` × `weight`, shared over the
  /// bones.
  static void BendUpperBody(const std::vector<Ref<Entity>>& chain, const Entity& character, float angle,
                            float weight);
  /// The bend with this controller's own look angle and aiming weight (V_LookSync applies it after the
  /// animation, on every copy).
  void LUpdate_VLookAngle();

  void Fields(FieldVisitor& fv) override;
  void Awake() override;
  void Update() override;
  void LateUpdate() override;
  void FixedUpdate() override;
  void OnCollisionStay(const Collision& collision) override;
  void OnSerializeView(net::StateStream& stream) override;

 private:
  bool IsMine() const;
  bool Dead() const;
};

}  // namespace fray
