#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/core/world_system.h"
#include "platform/math/quaternion.h"
#include "platform/math/vector3.h"

namespace fray {

class World;

/// Loudness of a positioned sound at `distance`: 1 up to `minDistance`, then minDistance / distance, held
/// from `maxDistance` on.
float DistanceGain(float distance, float minDistance, float maxDistance);

/// Pitch factor of the Doppler shift between a moving source and a moving listener (speed of sound 343 m/s),
/// scaled by `level` (0: none).
float DopplerPitch(Vector3 listenerPosition, Vector3 listenerVelocity, Vector3 sourcePosition,
                   Vector3 sourceVelocity, float level);

/// Where the world is heard from: the main camera, or the origin without one.
struct AudioListenerState {
  Vector3 position;
  Quaternion rotation;
  Vector3 velocity;
  /// Master volume 0..1.
  float volume = 1;
};

/// One clip to sound this frame, with loudness and pitch already worked out.
struct VoiceState {
  /// Stays the same while one play of a clip lasts; a new play gets a new id.
  uint64_t id = 0;
  AudioClipPtr clip;
  /// Seconds into the clip where it should be now.
  float time = 0;
  float gain = 1;
  float pitch = 1;
  bool loop = false;
  bool spatial = true;
  Vector3 position;
};

/// A sound output. Voices missing from a submission stop.
class AudioDevice {
 public:
  /// Stops every voice and closes the output.
  virtual ~AudioDevice() = default;
  /// Plays this frame's voices as heard by `listener`.
  virtual void Submit(const AudioListenerState& listener, const std::vector<VoiceState>& voices) = 0;
};

/// The world's sound service: at frame step 9 it works out every voice of the active sound sources and hands
/// them to the device (a silent one unless the client attached a real one).
class AudioSystem : public WorldSystem {
 public:
  /// Made by `world.System<AudioSystem>()`.
  explicit AudioSystem(World& world) : world_(world) {}
  /// Replaces the device; nullptr returns to silence.
  void SetDevice(std::unique_ptr<AudioDevice> device) { device_ = std::move(device); }
  /// The attached device, or nullptr for silence.
  AudioDevice* Device() const { return device_.get(); }
  /// Sets the master volume, clamped to 0..1.
  void SetVolume(float volume);
  /// Master volume 0..1.
  float Volume() const { return volume_; }
  /// What the last frame submitted.
  const std::vector<VoiceState>& LastVoices() const { return lastVoices_; }
  /// Where the last frame was heard from.
  const AudioListenerState& Listener() const { return listener_; }
  /// A voice id not used before in this world.
  uint64_t NextVoiceId() { return ++voiceCounter_; }
  /// False for a world nobody listens to (a bot's): its frames work out no voices and submit nothing.
  void SetHeard(bool heard) { heard_ = heard; }
  bool Heard() const { return heard_; }

  void Render() override;

 private:
  World& world_;
  std::unique_ptr<AudioDevice> device_;
  float volume_ = 1;
  bool heard_ = true;
  AudioListenerState listener_;
  Vector3 lastListenerPosition_;
  bool hasListener_ = false;
  std::vector<VoiceState> lastVoices_;
  uint64_t voiceCounter_ = 0;
};

}  // namespace fray
