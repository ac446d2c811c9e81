#include "platform/audio/audio_components.h"

#include "platform/audio/sound_source.h"
#include "platform/core/component_registry.h"

namespace fray {

void RegisterAudioComponents() {
  using R = ComponentRegistry;
  R::Add<SoundSource>("SoundSource");
}

}  // namespace fray
