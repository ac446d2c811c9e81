#include "platform/audio/sound_source.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/audio_system.h"
#include "platform/core/world.h"

namespace fray {

uint64_t SoundSource::NextVoiceId() {
  return GetWorld().System<AudioSystem>().NextVoiceId();
}

void SoundSource::OnEnable() {
  hasLastPosition_ = false;
  if (playOnAwake) Play();
}

void SoundSource::OnDisable() {
  playing_ = false;
  time_ = 0;
  oneShots_.clear();
}

void SoundSource::Play() {
  if (!clip || !IsActiveAndEnabled()) return;
  playing_ = true;
  time_ = 0;
  mainId_ = NextVoiceId();
  startedFrame_ = GetWorld().FrameCount();
}

void SoundSource::Stop() {
  playing_ = false;
  time_ = 0;
}

void SoundSource::PlayOneShot(const AudioClipPtr& oneShot, float volumeScale) {
  if (!oneShot || !IsActiveAndEnabled()) return;
  oneShots_.push_back(
      {NextVoiceId(), oneShot, 0, std::max(volumeScale, 0.0f), false, GetWorld().FrameCount()});
}

std::vector<SoundSource::Voice> SoundSource::Voices() const {
  std::vector<Voice> out;
  if (playing_ && clip) out.push_back({mainId_, clip, time_, 1, loop, startedFrame_});
  out.insert(out.end(), oneShots_.begin(), oneShots_.end());
  return out;
}

void SoundSource::Update() {
  Advance(GetWorld().DeltaTime());
}

void SoundSource::Advance(float dt) {
  float step = std::max(dt, 0.0f) * std::max(pitch, 0.0f);
  int64_t frame = GetWorld().FrameCount();
  // A clip started during this frame has not sounded yet; it begins advancing next frame.
  if (playing_ && clip && startedFrame_ != frame) {
    time_ += step;
    float length = clip->Length();
    if (time_ >= length) {
      if (loop && length > 0) {
        time_ = std::fmod(time_, length);
      } else {
        playing_ = false;
        time_ = 0;
      }
    }
  }
  for (Voice& v : oneShots_)
    if (v.startedFrame != frame) v.time += step;
  std::erase_if(oneShots_, [](const Voice& v) { return v.time >= v.clip->Length(); });
}

}  // namespace fray
