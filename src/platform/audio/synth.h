#pragma once
#include <string>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/core/reflection.h"

namespace fray {

/// The kinds of sound the synthesiser makes.
enum class SoundKind { Gunshot, Explosion, Hum, Rotor, Wind, Chime, Fall, Music };
FRAY_ENUM_NAMES(SoundKind, "Gunshot", "Explosion", "Hum", "Rotor", "Wind", "Chime", "Fall", "Music")

/// How one sound of content/sounds.json is made.
struct SoundDesc {
  SoundKind kind = SoundKind::Gunshot;
  float duration = 0.4f;
  float volume = 0.8f;
  /// Main pitch in hertz (tone kinds; the blade rate of a rotor; the body of a shot).
  float frequency = 110;
  /// Pitch at the end, for sweeping kinds (0: same as `frequency`).
  float frequencyEnd = 0;
  /// Decay rate of the envelope per second.
  float decay = 12;
  /// Brightness: low-pass corner in hertz for noise kinds.
  float cutoff = 3000;
  int seed = 1;
  /// Music: melody as MIDI note numbers, -1 for a rest, one per eighth note.
  std::vector<int> notes;
  /// Music: bass notes, one per bar of eight eighths.
  std::vector<int> bass;
  /// Music: beats per minute.
  float tempo = 110;

  void Fields(FieldVisitor& v) {
    v("kind", kind);
    v("duration", duration);
    v("volume", volume);
    v("frequency", frequency);
    v("frequencyEnd", frequencyEnd);
    v("decay", decay);
    v("cutoff", cutoff);
    v("seed", seed);
    v("notes", notes);
    v("bass", bass);
    v("tempo", tempo);
  }
};

/// True for kinds made to loop without a seam (hum, rotor, wind, music).
bool SoundKindLoops(SoundKind kind);

/// Makes a clip from a description; durations are clamped to 0.01..60 s, and a looping kind's last sample
/// runs on into its first.
AudioClip Synthesize(const std::string& name, const SoundDesc& desc, int sampleRate = 22050);

}  // namespace fray
