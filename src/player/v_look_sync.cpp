#include "player/v_look_sync.h"

#include <cmath>

#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/math/mathf.h"
#include "player/player_my_controller.h"

namespace fray {

void V_LookSync::Fields(FieldVisitor& v) {
  v("upperBodyChain", upperBodyChain);
  v("v_look_angel_network", v_look_angel_network);
  v("aimingWeightControl_network", aimingWeightControl_network);
}

bool V_LookSync::IsMine() const {
  auto* view = GetComponent<net::NetworkView>();
  return view && view->IsMine();
}

void V_LookSync::Awake() {
  player_controller = GetComponent<PlayerMyController>();
}

void V_LookSync::Update() {
  float t = SMOOTHING * GetWorld().DeltaTime();
  v_look_angel_lerp = Mathf::Lerp(v_look_angel_lerp, v_look_angel_network, t);
  aimingWeightControl_lerp = Mathf::Lerp(aimingWeightControl_lerp, aimingWeightControl_network, t);
}

float V_LookSync::BendAngle() const {
  if (IsMine())
    return player_controller ? player_controller->V_LookAngle * player_controller->aimingWeightControl : 0;
  return v_look_angel_lerp * aimingWeightControl_lerp;
}

void V_LookSync::LateUpdate() {
  // Runs after the animator posed the body, so the bend shows on top of the animation.
  if (IsMine()) {
    if (player_controller)
      PlayerMyController::BendUpperBody(upperBodyChain, GetEntity(), player_controller->V_LookAngle,
                                        player_controller->aimingWeightControl);
  } else {
    PlayerMyController::BendUpperBody(upperBodyChain, GetEntity(), v_look_angel_lerp,
                                      aimingWeightControl_lerp);
  }
}

namespace {

// Rounded in double, so the float is exactly the one the stream codec rebuilds from whole thousandths and
// travels as a short difference instead of four bytes.
float Rounded(float x, double steps) {
  return static_cast<float>(std::round(static_cast<double>(x) * steps) / steps);
}

}  // namespace

void V_LookSync::OnSerializeView(net::StateStream& stream) {
  if (stream.IsWriting()) {
    // Hundredths of a degree and thousandths of the weight: finer than the bend shows.
    stream.Write(player_controller ? Rounded(player_controller->V_LookAngle, LOOK_STEPS) : 0.0f);
    stream.Write(player_controller ? Rounded(player_controller->aimingWeightControl, WEIGHT_STEPS) : 0.0f);
  } else {
    v_look_angel_network = stream.Read<float>();
    aimingWeightControl_network = stream.Read<float>();
  }
}

}  // namespace fray
