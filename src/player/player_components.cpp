#include "player/player_components.h"

#include "platform/core/component_registry.h"
#include "player/camera_rig.h"
#include "player/player_my_controller.h"
#include "player/pose_driver.h"
#include "player/v_look_sync.h"

namespace fray {

void RegisterPlayerComponents() {
  using R = ComponentRegistry;
  R::Add<PoseDriver>("PoseDriver");
  R::Add<PlayerMyController>("PlayerMyController");
  R::Add<V_LookSync>("V_LookSync");
  R::Add<FreeLookCam>("FreeLookCam");
  R::Add<CameraOrbitMy>("CameraOrbitMy");
}

}  // namespace fray
