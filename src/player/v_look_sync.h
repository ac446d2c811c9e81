#pragma once
#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/net/network_view.h"

namespace fray {

class Entity;
class PlayerMyController;

/// Sends the vertical look angle and the aiming weight to the other clients, smooths them there and bends
/// the upper body with them after the animation.
class V_LookSync : public Component, public net::StreamObserver {
 public:
  Ref<PlayerMyController> player_controller;
  std::vector<Ref<Entity>> upperBodyChain;
  float v_look_angel_network = 0;
  float v_look_angel_lerp = 0;
  float aimingWeightControl_network = 0;
  float aimingWeightControl_lerp = 0;

  /// Rate of the remote smoothing, per second.
  static constexpr float SMOOTHING = 9;
  /// Steps per degree of the look angle and per unit of the aiming weight in the stream.
  static constexpr double LOOK_STEPS = 100, WEIGHT_STEPS = 1000;

  /// Degrees of the bend on this copy: the controller's angle × weight on the owner, the smoothed ones
  /// elsewhere.
  float BendAngle() const;

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void Update() override;
  void LateUpdate() override;
  void OnSerializeView(net::StateStream& stream) override;

 private:
  bool IsMine() const;
};

}  // namespace fray
