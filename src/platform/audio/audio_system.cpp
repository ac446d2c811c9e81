#include "platform/audio/audio_system.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/sound_source.h"
#include "platform/core/world.h"
#include "platform/math/mathf.h"
#include "platform/render/camera.h"

namespace fray {

float DistanceGain(float distance, float minDistance, float maxDistance) {
  float lo = std::max(minDistance, 0.001f);
  float hi = std::max(maxDistance, lo);
  float d = std::min(std::max(distance, 0.0f), hi);
  return d <= lo ? 1.0f : lo / d;
}

float DopplerPitch(Vector3 listenerPosition, Vector3 listenerVelocity, Vector3 sourcePosition,
                   Vector3 sourceVelocity, float level) {
  constexpr float SPEED_OF_SOUND = 343.0f;
  if (level <= 0) return 1;
  Vector3 toListener = (listenerPosition - sourcePosition).Normalized();
  if (toListener.SqrMagnitude() == 0) return 1;
  // Speeds along the line from source to listener; kept below the speed of sound so the shift stays finite.
  float limit = 0.95f * SPEED_OF_SOUND / level;
  float vl = std::min(Vector3::Dot(listenerVelocity, toListener), limit);
  float vs = std::min(Vector3::Dot(sourceVelocity, toListener), limit);
  return (SPEED_OF_SOUND - level * vl) / (SPEED_OF_SOUND - level * vs);
}

void AudioSystem::SetVolume(float volume) {
  volume_ = Mathf::Clamp01(volume);
}

void AudioSystem::Render() {
  if (!heard_) {
    lastVoices_.clear();
    hasListener_ = false;
    return;
  }
  float dt = world_.DeltaTime();
  Camera* cam = Camera::Main(world_);
  Vector3 pos = cam ? cam->GetEntity().Position() : Vector3::Zero();
  listener_.rotation = cam ? cam->GetEntity().Rotation() : Quaternion::Identity();
  listener_.velocity = hasListener_ && dt > 0 ? (pos - lastListenerPosition_) / dt : Vector3::Zero();
  listener_.position = pos;
  listener_.volume = volume_;
  lastListenerPosition_ = pos;
  hasListener_ = true;

  lastVoices_.clear();
  for (SoundSource* s : world_.FindObjectsOfType<SoundSource>()) {
    if (!s->IsActiveAndEnabled()) continue;
    Vector3 p = s->GetEntity().Position();
    Vector3 v = s->hasLastPosition_ && dt > 0 ? (p - s->lastPosition_) / dt : Vector3::Zero();
    s->lastPosition_ = p;
    s->hasLastPosition_ = true;
    float gain = Mathf::Clamp01(s->volume) * volume_;
    float pitch = std::max(s->pitch, 0.0f);
    if (s->spatial) {
      gain *= DistanceGain(Vector3::Distance(p, pos), s->minDistance, s->maxDistance);
      pitch *= DopplerPitch(pos, listener_.velocity, p, v, s->dopplerLevel);
    }
    for (const SoundSource::Voice& voice : s->Voices()) {
      VoiceState vs;
      vs.id = voice.id;
      vs.clip = voice.clip;
      vs.time = voice.time;
      vs.gain = gain * voice.volumeScale;
      vs.pitch = pitch;
      vs.loop = voice.loop;
      vs.spatial = s->spatial;
      vs.position = p;
      lastVoices_.push_back(std::move(vs));
    }
  }
  if (device_) device_->Submit(listener_, lastVoices_);
}

}  // namespace fray
