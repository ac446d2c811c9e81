// The one place that knows every engine folder: it sits above them, so none of them includes another to
// register it.
#include "platform/platform_components.h"

#include "platform/anim/anim_components.h"
#include "platform/audio/audio_components.h"
#include "platform/net/net_components.h"
#include "platform/physics/physics_components.h"
#include "platform/render/render_components.h"
#include "platform/ui/ui_components.h"

namespace fray {

void RegisterPlatformComponents() {
  RegisterPhysicsComponents();
  RegisterNetComponents();
  RegisterUiComponents();
  RegisterRenderComponents();
  RegisterAudioComponents();
  RegisterAnimComponents();
}

}  // namespace fray
