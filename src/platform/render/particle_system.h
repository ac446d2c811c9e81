#pragma once
#include <cstdint>
#include <vector>

#include "platform/core/component.h"
#include "platform/math/color.h"
#include "platform/math/vector3.h"

namespace fray {

/// Ready-made looks; `Custom` uses the component's own `settings`.
enum class ParticleEffect { Custom, MuzzleFlash, Sparks, Blood, Flame, Smoke, Explosion };
FRAY_ENUM_NAMES(ParticleEffect, "Custom", "MuzzleFlash", "Sparks", "Blood", "Flame", "Smoke", "Explosion")

/// How an effect emits and how its particles move and fade.
struct ParticleSettings {
  /// Seconds of emission for one play; a looping effect starts over after it.
  float duration = 1;
  bool loop = false;
  /// Particles at the start of each play (and of each loop).
  int burst = 20;
  /// Particles per second while emitting.
  float rate = 0;
  float lifetimeMin = 0.5f, lifetimeMax = 1.0f;
  float speedMin = 1, speedMax = 3;
  /// Half-angle in degrees of the cone around the entity's forward axis that particles leave in (180: all
  /// ways).
  float spreadAngle = 30;
  float startSize = 0.2f, endSize = 0.05f;
  Color startColor = Color::White();
  Color endColor{1, 1, 1, 0};
  /// Share of the scene's gravity that pulls the particles.
  float gravity = 0;
  /// Slowing: velocity ← velocity / (1 + drag × dt).
  float drag = 0;
  /// Glowing particles add light; others blend over the scene.
  bool additive = false;
  /// Particles stay where they were emitted while the entity moves on.
  bool worldSpace = true;
  /// No more particles than this alive at once.
  int maxParticles = 500;

  void Fields(FieldVisitor& v) {
    v("duration", duration);
    v("loop", loop);
    v("burst", burst);
    v("rate", rate);
    v("lifetimeMin", lifetimeMin);
    v("lifetimeMax", lifetimeMax);
    v("speedMin", speedMin);
    v("speedMax", speedMax);
    v("spreadAngle", spreadAngle);
    v("startSize", startSize);
    v("endSize", endSize);
    v("startColor", startColor);
    v("endColor", endColor);
    v("gravity", gravity);
    v("drag", drag);
    v("additive", additive);
    v("worldSpace", worldSpace);
    v("maxParticles", maxParticles);
  }
};

/// The settings of a ready-made effect (`Custom` gives the defaults).
ParticleSettings ParticlePreset(ParticleEffect effect);

/// One live particle; positions are in world space, or in the entity's axes when not `worldSpace`.
struct Particle {
  Vector3 position;
  Vector3 velocity;
  float age = 0;
  float lifetime = 1;
  float spin = 0;
  /// Life used so far, 0..1.
  float Progress() const { return lifetime > 0 ? age / lifetime : 1; }
};

/// A particle effect: plays on creation or when `Play` is called, emits for its duration, and is finished
/// when it no longer emits and its last particle has died.
class ParticleSystem : public Component {
 public:
  ParticleEffect effect = ParticleEffect::Custom;
  /// Used as is for `Custom`; replaced by the preset of any other effect when the component wakes.
  ParticleSettings settings;
  bool playOnAwake = true;
  /// Removes the entity once the effect has finished (hit effects spawned from templates).
  bool destroyOnFinish = false;
  /// Multiplies sizes and speeds of a preset.
  float scale = 1;

  void Fields(FieldVisitor& v) override {
    v("effect", effect);
    v("settings", settings);
    v("playOnAwake", playOnAwake);
    v("destroyOnFinish", destroyOnFinish);
    v("scale", scale);
  }

  void Awake() override;
  void Update() override;

  /// Starts a play from time 0 with its burst; a play that runs is restarted.
  void Play();
  /// Stops emitting; live particles fade out, or vanish at once when `clear` is set.
  void Stop(bool clear = false);
  /// Removes every live particle.
  void Clear() { particles_.clear(); }
  /// True while emitting.
  bool IsPlaying() const { return playing_; }
  /// True while emitting or while any particle lives.
  bool IsRunning() const { return playing_ || !particles_.empty(); }
  /// Seconds into the current play.
  float PlayTime() const { return time_; }
  /// Particles alive now.
  int ParticleCount() const { return static_cast<int>(particles_.size()); }
  /// The live particles, oldest first.
  const std::vector<Particle>& Particles() const { return particles_; }
  /// Size of a particle at its age.
  float SizeOf(const Particle& p) const;
  /// Colour of a particle at its age.
  Color ColorOf(const Particle& p) const;

  /// Advances the effect by `dt` seconds under `gravity` (what Update does with the frame time).
  void Simulate(float dt, Vector3 gravity);

 private:
  void Emit(int count);
  float Rand01();
  std::vector<Particle> particles_;
  bool playing_ = false;
  float time_ = 0;
  float emitDebt_ = 0;
  uint64_t rng_ = 0;
  bool destroyed_ = false;
};

}  // namespace fray
