#pragma once
#include <cstdint>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/core/component.h"
#include "platform/math/vector3.h"

namespace fray {

/// A sound emitter on an entity: one clip that `Play` starts (looping or not), plus any number of one-shot
/// clips on top. Playback time advances with the world's frame time, so the state is the same with or without
/// a sound device. Disabling the component or its entity stops everything.
class SoundSource : public Component {
 public:
  AudioClipPtr clip;
  /// 0..1.
  float volume = 1;
  /// Playback speed and pitch; at or below 0 playback holds still.
  float pitch = 1;
  bool loop = false;
  /// Starts `clip` whenever the component becomes enabled and active.
  bool playOnAwake = false;
  /// Positioned in the world (false: heard the same everywhere, as music is).
  bool spatial = true;
  /// Full loudness up to this distance, then falling as minDistance / distance.
  float minDistance = 1;
  /// No further fall-off beyond this distance.
  float maxDistance = 500;
  /// Strength of the pitch shift from relative motion (0 none).
  float dopplerLevel = 1;

  void Fields(FieldVisitor& v) override {
    v("clip", clip);
    v("volume", volume);
    v("pitch", pitch);
    v("loop", loop);
    v("playOnAwake", playOnAwake);
    v("spatial", spatial);
    v("minDistance", minDistance);
    v("maxDistance", maxDistance);
    v("dopplerLevel", dopplerLevel);
  }

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

  /// Starts `clip` from its beginning (restarts it when playing); nothing when there is no clip or the
  /// component is not active and enabled.
  void Play();
  /// Stops `clip` (one-shots play on).
  void Stop();
  /// Plays `oneShot` once over whatever plays, at `volumeScale` × volume.
  void PlayOneShot(const AudioClipPtr& oneShot, float volumeScale = 1);
  /// True while `clip` plays.
  bool IsPlaying() const { return playing_; }
  /// Seconds into `clip`.
  float Time() const { return time_; }
  /// One-shots still sounding.
  int OneShotCount() const { return static_cast<int>(oneShots_.size()); }

  /// One sounding clip of this source.
  struct Voice {
    uint64_t id;
    AudioClipPtr clip;
    float time;
    float volumeScale;
    bool loop;
    int64_t startedFrame;
  };
  /// Every clip sounding now: the main one first, then one-shots.
  std::vector<Voice> Voices() const;

  /// Advances playback by `dt` seconds (what Update does with the frame time).
  void Advance(float dt);

 private:
  friend class AudioSystem;
  uint64_t NextVoiceId();
  bool playing_ = false;
  float time_ = 0;
  uint64_t mainId_ = 0;
  int64_t startedFrame_ = -1;
  std::vector<Voice> oneShots_;
  // Motion between frames, for the Doppler shift.
  Vector3 lastPosition_;
  bool hasLastPosition_ = false;
};

}  // namespace fray
