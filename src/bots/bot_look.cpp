#include "bots/bot_look.h"

#include <algorithm>

#include "bots/bot_senses.h"
#include "match/player_manager.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "player/camera_rig.h"
#include "player/player_my_controller.h"

namespace fray::bots {

AimLeft Look(World& w, Entity& self, Entity& camera, const AimSkill& skill, const Target& target,
             bool fighting, std::optional<Vector3> heading) {
  AimLeft left;
  Input& input = w.System<Input>();
  auto* controller = self.GetComponent<PlayerMyController>();
  auto* me = self.GetComponent<PlayerManager>();
  FreeLookCam* rig = me && me->camera ? me->camera->GetComponent<FreeLookCam>() : nullptr;
  if (!controller || !rig) return left;
  LookAngles wanted{rig->lookAngle, 0};
  if (fighting) {
    Vector3 chest = target.entity->Position() + Vector3(0, CHEST, 0);
    wanted = LookAnglesTo(camera.Position(), chest);
    left.distance = Vector3::Distance(camera.Position(), chest);
    float scale = AimErrorScale(skill, std::max(0.0f, w.Time() - target.seenAt));
    wanted.yaw += target.errorYaw * scale;
    wanted.pitch += target.errorPitch * scale;
  } else {
    Vector3 toward = heading ? *heading - self.Position() : Vector3();
    if (Flat(toward).Magnitude() > 0.5f) wanted.yaw = LookAnglesTo(Vector3(), Flat(toward)).yaw;
    wanted.pitch = 4;
  }
  float yawError = AngleDelta(rig->lookAngle, wanted.yaw);
  float pitchError = wanted.pitch - controller->V_LookAngle;
  float dt = w.DeltaTime();
  float yawStep = TurnStep(skill, yawError, dt);
  float pitchStep = TurnStep(skill, pitchError, dt);
  // The rig turns by the smoothed "Mouse X" times its turn speed each frame; the look angle moves by
  // "Mouse Y" times the controller's sensitivity, downwards for negative values.
  input.SetAxis("Mouse X", rig->turnSpeed > 0 ? yawStep / rig->turnSpeed : 0);
  input.SetAxis("Mouse Y", controller->mouseYSens > 0 ? -pitchStep / controller->mouseYSens : 0);
  left.yawError = yawError - yawStep;
  left.pitchError = pitchError - pitchStep;
  return left;
}

}  // namespace fray::bots
