#include "platform/audio/device/openal_device.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/math/mathf.h"

namespace fray {
namespace {

// OpenAL's axes are right-handed; ours are left-handed with z forward, so z flips.
void ToAl(Vector3 v, float out[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = -v.z;
}

class OpenAlDevice : public AudioDevice {
 public:
  OpenAlDevice(ALCdevice* device, ALCcontext* context) : device_(device), context_(context) {}
  ~OpenAlDevice() override {
    for (auto& [id, src] : voices_) {
      alSourceStop(src);
      alDeleteSources(1, &src);
    }
    for (auto& [clip, buf] : buffers_) alDeleteBuffers(1, &buf.id);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
  }

  void Submit(const AudioListenerState& l, const std::vector<VoiceState>& voices) override {
    float p[3], ori[6];
    ToAl(l.position, p);
    alListenerfv(AL_POSITION, p);
    ToAl(l.rotation * Vector3::Forward(), ori);
    ToAl(l.rotation * Vector3::Up(), ori + 3);
    alListenerfv(AL_ORIENTATION, ori);
    alListenerf(AL_GAIN, 1);

    std::map<uint64_t, ALuint> next;
    for (const VoiceState& v : voices) {
      if (!v.clip || v.clip->samples.empty()) continue;
      ALuint src = 0;
      auto it = voices_.find(v.id);
      bool fresh = it == voices_.end();
      if (fresh) {
        if (voices_.size() + next.size() >= MAX_VOICES) continue;
        alGetError();
        alGenSources(1, &src);
        if (alGetError() != AL_NO_ERROR) continue;
        alSourcei(src, AL_BUFFER, static_cast<ALint>(BufferFor(v.clip)));
      } else {
        src = it->second;
        voices_.erase(it);
      }
      next[v.id] = src;
      alSourcef(src, AL_GAIN, Mathf::Clamp(v.gain, 0.0f, 1.0f));
      alSourcei(src, AL_LOOPING, v.loop ? AL_TRUE : AL_FALSE);
      alSourcei(src, AL_SOURCE_RELATIVE, v.spatial ? AL_FALSE : AL_TRUE);
      float pos[3] = {0, 0, 0};
      if (v.spatial) ToAl(v.position, pos);
      alSourcefv(src, AL_POSITION, pos);
      ALint state = 0;
      alGetSourcei(src, AL_SOURCE_STATE, &state);
      if (v.pitch < 0.01f) {
        // OpenAL needs a positive pitch; a stopped engine simply holds.
        if (state == AL_PLAYING) alSourcePause(src);
        continue;
      }
      alSourcef(src, AL_PITCH, std::min(v.pitch, 8.0f));
      if (fresh) {
        alSourcef(src, AL_SEC_OFFSET, std::max(v.time, 0.0f));
        alSourcePlay(src);
      } else if (state == AL_PAUSED || (state == AL_INITIAL)) {
        alSourcePlay(src);
      }
    }
    // Voices no longer submitted have stopped.
    for (auto& [id, src] : voices_) {
      alSourceStop(src);
      alDeleteSources(1, &src);
    }
    voices_ = std::move(next);
    DropUnusedBuffers();
  }

 private:
  static constexpr size_t MAX_VOICES = 200;
  struct Buffer {
    std::weak_ptr<const AudioClip> owner;
    ALuint id = 0;
  };

  ALuint BufferFor(const AudioClipPtr& clip) {
    Buffer& b = buffers_[clip.get()];
    if (b.id && b.owner.lock() == clip) return b.id;
    if (!b.id) alGenBuffers(1, &b.id);
    b.owner = clip;
    std::vector<int16_t> pcm(clip->samples.size());
    for (size_t i = 0; i < pcm.size(); ++i)
      pcm[i] = static_cast<int16_t>(std::lround(Mathf::Clamp(clip->samples[i], -1.0f, 1.0f) * 32767.0f));
    alBufferData(b.id, AL_FORMAT_MONO16, pcm.data(), static_cast<ALsizei>(pcm.size() * sizeof(int16_t)),
                 clip->sampleRate);
    return b.id;
  }

  void DropUnusedBuffers() {
    if (++frames_ % 300 != 0) return;
    for (auto it = buffers_.begin(); it != buffers_.end();) {
      if (it->second.owner.expired()) {
        alDeleteBuffers(1, &it->second.id);
        it = buffers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  ALCdevice* device_;
  ALCcontext* context_;
  std::map<uint64_t, ALuint> voices_;
  std::map<const AudioClip*, Buffer> buffers_;
  uint64_t frames_ = 0;
};

}  // namespace

std::unique_ptr<AudioDevice> OpenOpenAlDevice(std::string* error, std::string* description) {
  // With no sound card the sound libraries each print their own failures to stderr, a dozen lines that say
  // what the one line of the caller says: OpenAL's are turned off unless asked for, and the ALSA library's,
  // which nothing turns off, go nowhere while the device is opened.
  setenv("ALSOFT_LOGLEVEL", "0", 0);
  std::fflush(stderr);
  int kept = dup(STDERR_FILENO);
  int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (kept >= 0 && nowhere >= 0) dup2(nowhere, STDERR_FILENO);
  ALCdevice* device = alcOpenDevice(nullptr);
  if (kept >= 0 && nowhere >= 0) dup2(kept, STDERR_FILENO);
  if (kept >= 0) close(kept);
  if (nowhere >= 0) close(nowhere);
  if (!device) {
    if (error) *error = "no sound output device";
    return nullptr;
  }
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context || !alcMakeContextCurrent(context)) {
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    if (error) *error = "the sound device refused a context";
    return nullptr;
  }
  // Loudness and the Doppler shift are worked out per voice by the audio system.
  if (description) {
    const ALCchar* name = alcGetString(device, ALC_DEVICE_SPECIFIER);
    *description = name ? name : "an unnamed device";
  }
  alDistanceModel(AL_NONE);
  alDopplerFactor(0);
  return std::make_unique<OpenAlDevice>(device, context);
}

}  // namespace fray
