/*
 * Turns a sound description into float samples by running one formula per kind over time.
 * Synthesize clamps the inputs, sizes the buffer and fills it in one forward pass; the phase, the
 * noise generator and the low-pass filters carry state from sample to sample, so the order of the
 * samples matters. Looping kinds other than music are rendered a little too long, and the surplus
 * is folded back into the head. Scaling to the requested volume comes last, over the finished
 * buffer.
 */
#include "platform/audio/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/math/mathf.h"

namespace fray {
namespace {

constexpr float TAU = 2 * Mathf::PI;

class Noise {
 public:
  // The added 1 gives seed 0 a state of 1; a xorshift state of 0 would stay 0 for ever.
  explicit Noise(int seed) : s_(static_cast<uint64_t>(seed) * 0x9E3779B97F4A7C15ull + 1) {}
  float Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    // The top 24 bits fit a float exactly; divided by 2^23 they span 0 to just under 2, so the
    // result lies in [-1, 1).
    return static_cast<float>(s_ >> 40) / static_cast<float>(1ull << 23) - 1.0f;
  }

 private:
  uint64_t s_;
};

struct LowPass {
  float y = 0;
  float Step(float x, float cutoff, float sampleRate) {
    // The share of the gap to x closed in each step: a cutoff of 3000 at 22050 samples per second
    // gives about 0.57. The floor of 1 Hz keeps it above zero.
    float a = 1 - std::exp(-TAU * std::max(cutoff, 1.0f) / sampleRate);
    y += a * (x - y);
    return y;
  }
};

float MidiToHz(int note) {
  return 440.0f * std::pow(2.0f, static_cast<float>(note - 69) / 12.0f);
}
float Saw(float phase) {
  return 2 * (phase - std::floor(phase)) - 1;
}
float Triangle(float phase) {
  // Runs from -1 at phase 0 through 0 at 0.25 to 1 at 0.5, then back down.
  return 1 - 4 * std::fabs(phase - std::floor(phase) - 0.5f);
}
// A frequency with a whole number of cycles in `length` seconds, so a loop has no click at its seam.
float WholeCycles(float hz, float length) {
  // 0.35 Hz over 4 s is 1.4 cycles, rounded to 1, which gives 0.25 Hz. The minimum of one cycle
  // keeps a slow modulation from rounding to a standstill in a short clip.
  return std::max(1.0f, std::round(hz * length)) / length;
}

void Normalise(std::vector<float>& s, float volume) {
  float peak = 0;
  for (float v : s) peak = std::max(peak, std::fabs(v));
  // A silent buffer is left alone, as there is no peak to divide by.
  if (peak <= 1e-9f) return;
  float k = Mathf::Clamp01(volume) / peak;
  for (float& v : s) v *= k;
}

// Blends the extra tail past `n` samples into the head, so the clip's end runs on into its start.
void FoldLoop(std::vector<float>& s, size_t n) {
  // Needs a surplus above zero and no longer than n. At i = 0 the result is s[n], the sample that
  // followed s[n - 1], so the seam is continuous; the weight then moves to the original head.
  size_t fade = s.size() - n;
  for (size_t i = 0; i < fade; ++i) {
    float t = static_cast<float>(i) / static_cast<float>(fade);
    s[i] = s[i] * t + s[n + i] * (1 - t);
  }
  s.resize(n);
}

}  // namespace

bool SoundKindLoops(SoundKind kind) {
  return kind == SoundKind::Hum || kind == SoundKind::Rotor || kind == SoundKind::Wind ||
         kind == SoundKind::Music;
}

AudioClip Synthesize(const std::string& name, const SoundDesc& d, int sampleRate) {
  AudioClip clip;
  clip.name = name;
  clip.sampleRate = std::clamp(sampleRate, 8000, 96000);
  const float sr = static_cast<float>(clip.sampleRate);
  // Out-of-range values are held to what the loader accepts, so no envelope or index can overflow.
  float duration = Mathf::Clamp(d.duration, 0.01f, 60.0f);
  // Seconds per eighth note: a tempo of 120 gives 0.25.
  float step = 60.0f / Mathf::Clamp(d.tempo, 20.0f, 400.0f) / 2;
  const float decay = Mathf::Clamp(d.decay, 0.0f, 1000.0f);
  const float cutoff = Mathf::Clamp(d.cutoff, 1.0f, 20000.0f);
  // Music with notes ignores the duration field; notes that would start after 60 s are not heard.
  if (d.kind == SoundKind::Music && !d.notes.empty())
    duration = std::min(step * static_cast<float>(d.notes.size()), 60.0f);
  const size_t n = static_cast<size_t>(duration * sr);
  // A one-second clip at 22050 has n / 4 = 5512, so the cap of 2205 samples applies.
  const size_t fold =
      SoundKindLoops(d.kind) && d.kind != SoundKind::Music ? std::min<size_t>(n / 4, 2205) : 0;
  std::vector<float>& out = clip.samples;
  out.assign(n + fold, 0.0f);
  Noise noise(d.seed);
  LowPass lp, lp2;
  float f0 = Mathf::Clamp(d.frequency, 1.0f, 20000.0f);
  float f1 = d.frequencyEnd > 0 ? Mathf::Clamp(d.frequencyEnd, 1.0f, 20000.0f) : f0;
  float phase = 0;

  for (size_t i = 0; i < out.size(); ++i) {
    float t = static_cast<float>(i) / sr;
    float u = Mathf::Clamp01(t / duration);
    float s = 0;
    switch (d.kind) {
      case SoundKind::Gunshot: {
        float env = std::exp(-decay * t);
        float crack = lp.Step(noise.Next(), cutoff * std::exp(-t * 6) + 200, sr);
        // Phase is summed step by step because the pitch changes; multiplying the current pitch by
        // t would bend the sweep. It falls to half of f0 by the end.
        phase += f0 * (1 - 0.5f * u) / sr;
        float body = std::sin(TAU * phase) * std::exp(-decay * 1.5f * t);
        float click = t < 0.003f ? noise.Next() : 0;
        s = (crack * 1.6f + body * 0.7f) * env + click * 0.6f;
        break;
      }
      case SoundKind::Explosion: {
        float attack = Mathf::Clamp01(t / 0.01f);
        float env = attack * std::exp(-decay * t);
        float rumble = lp.Step(noise.Next(), cutoff * std::exp(-t * 2.5f) + 120, sr);
        phase += (f0 * (1 - 0.6f * u)) / sr;
        float low = std::sin(TAU * phase);
        // The first draw passes about once in 400 samples; a second draw sets the height and sign
        // of the crackle.
        float crackle = noise.Next() > 0.995f ? noise.Next() * 0.8f * std::exp(-t * 3) : 0;
        s = (rumble * 2.2f + low * 0.9f) * env + crackle;
        break;
      }
      case SoundKind::Hum: {
        float f = WholeCycles(f0, duration);
        float wobble = WholeCycles(3, duration);
        phase = f * t;
        float am = 0.85f + 0.15f * std::sin(TAU * wobble * t);
        float raw =
            Saw(phase) * 0.5f + std::sin(TAU * 2 * phase) * 0.3f + std::sin(TAU * 0.5f * phase) * 0.5f;
        s = lp.Step(raw, cutoff, sr) * am;
        break;
      }
      case SoundKind::Rotor: {
        float rate = WholeCycles(f0, duration);
        float c = 0.5f + 0.5f * std::cos(TAU * rate * t);
        // The fourth power narrows the peak: c = 0.5 gives about 0.30, against 1 at c = 1.
        float pulse = 0.25f + 0.75f * c * c * c * c;
        float whoosh = lp.Step(noise.Next(), cutoff, sr);
        float thump = std::sin(TAU * WholeCycles(55, duration) * t) * c * c;
        s = (whoosh * 2.0f + thump * 0.6f) * pulse;
        break;
      }
      case SoundKind::Wind: {
        float lfo = 0.5f + 0.5f * std::sin(TAU * WholeCycles(0.35f, duration) * t);
        float gust = 0.5f + 0.5f * std::sin(TAU * WholeCycles(0.9f, duration) * t + 1.3f);
        float band = lp.Step(noise.Next(), cutoff * (0.4f + 0.6f * lfo), sr);
        float body = lp2.Step(band, cutoff * 0.5f, sr);
        s = (band - body * 0.5f) * (0.5f + 0.5f * gust);
        break;
      }
      case SoundKind::Chime: {
        const float ratios[3] = {1.0f, 1.26f, 1.5f};
        float noteLen = duration / 3;
        // The cap keeps the index inside the array if rounding brings t / noteLen to 3.
        int k = std::min(static_cast<int>(t / noteLen), 2);
        float tn = t - static_cast<float>(k) * noteLen;
        float f = f0 * ratios[k];
        s = (std::sin(TAU * f * tn) + 0.3f * std::sin(TAU * 2 * f * tn)) * std::exp(-decay * tn);
        break;
      }
      case SoundKind::Fall: {
        // Glides by equal ratios: from 880 to 220 Hz, the midpoint is 440, before the 2% wobble.
        float f = f0 * std::pow(f1 / f0, u) * (1 + 0.02f * std::sin(TAU * 6 * t));
        phase += f / sr;
        float env = Mathf::Clamp01(t / 0.02f) * std::exp(-decay * t);
        s = lp.Step(Saw(phase) * 0.6f + std::sin(TAU * phase) * 0.4f, cutoff, sr) * env;
        break;
      }
      case SoundKind::Music: {
        if (d.notes.empty()) break;
        size_t k = std::min(static_cast<size_t>(t / step), d.notes.size() - 1);
        float tn = t - static_cast<float>(k) * step;
        float lead = 0;
        if (d.notes[k] >= 0) {
          float f = MidiToHz(d.notes[k]);
          float env = Mathf::Clamp01(tn / 0.005f) * std::exp(-decay * tn);
          float ph = f * tn;
          lead = ((ph - std::floor(ph)) < 0.3f ? 1.0f : -1.0f) * 0.35f * env;
        }
        float bassV = 0;
        if (!d.bass.empty()) {
          // Each bass entry covers eight steps and the list wraps: with two entries, step 17 uses
          // entry 0. The note is struck anew on each step, since tn restarts.
          int bn = d.bass[(k / 8) % d.bass.size()];
          if (bn >= 0) bassV = Triangle(MidiToHz(bn) * tn) * 0.5f * std::exp(-3 * tn);
        }
        float beat = std::fmod(t, step * 2);
        float kick = (k % 4 == 0) ? std::sin(TAU * 50 * beat * (1 + 2 * std::exp(-beat * 30))) *
                                        std::exp(-beat * 14) * 0.6f
                                  : 0;
        float hat = (k % 2 == 1) ? noise.Next() * std::exp(-tn * 60) * 0.12f : 0;
        s = lp.Step(lead, cutoff, sr) + bassV + kick + hat;
        break;
      }
    }
    out[i] = s;
  }
  // Folding comes before scaling because the blend can change the peak.
  if (fold > 0) FoldLoop(out, n);
  Normalise(out, d.volume);
  return clip;
}

}  // namespace fray
