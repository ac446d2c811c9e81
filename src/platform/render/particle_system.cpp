/*
 * Simulates particle effects on the CPU. Awake settles the settings and the random seed, Play
 * emits the opening burst, and Update runs Simulate once with the frame time. Simulate first moves
 * and removes particles, then emits new ones while the effect plays. Both paths create particles
 * through Emit, which enforces the particle limit.
 */
#include "platform/render/particle_system.h"

#include <algorithm>
#include <cmath>

#include "platform/core/world.h"
#include "platform/math/mathf.h"

namespace fray {

ParticleSettings ParticlePreset(ParticleEffect effect) {
  // Fields a case leaves out keep the struct's defaults, so Sparks has rate 0 and consists of its
  // burst alone.
  ParticleSettings s;
  switch (effect) {
    case ParticleEffect::Custom:
      break;
    case ParticleEffect::MuzzleFlash:
      s.duration = 0.05f, s.burst = 10, s.lifetimeMin = 0.05f, s.lifetimeMax = 0.09f, s.speedMin = 1,
      s.speedMax = 4, s.spreadAngle = 18, s.startSize = 0.3f, s.endSize = 0.08f,
      s.startColor = {1, 0.88f, 0.45f, 1}, s.endColor = {1, 0.45f, 0.1f, 0}, s.additive = true;
      break;
    case ParticleEffect::Sparks:
      s.duration = 0.1f, s.burst = 16, s.lifetimeMin = 0.2f, s.lifetimeMax = 0.45f, s.speedMin = 3,
      s.speedMax = 8, s.spreadAngle = 60, s.startSize = 0.07f, s.endSize = 0.02f,
      s.startColor = {1, 0.92f, 0.55f, 1}, s.endColor = {1, 0.5f, 0.1f, 0}, s.gravity = 1, s.additive = true;
      break;
    case ParticleEffect::Blood:
      s.duration = 0.1f, s.burst = 20, s.lifetimeMin = 0.3f, s.lifetimeMax = 0.6f, s.speedMin = 1.5f,
      s.speedMax = 4, s.spreadAngle = 50, s.startSize = 0.14f, s.endSize = 0.05f,
      s.startColor = {0.75f, 0, 0.02f, 1}, s.endColor = {0.4f, 0, 0, 0}, s.gravity = 1;
      break;
    case ParticleEffect::Flame:
      // At 70 per second and at most 0.6 s of life, about 42 particles are alive at once, far
      // below the default limit of 500. The negative gravity share pushes them against the scene's
      // gravity.
      s.duration = 1, s.loop = true, s.burst = 0, s.rate = 70, s.lifetimeMin = 0.35f, s.lifetimeMax = 0.6f,
      s.speedMin = 6, s.speedMax = 9, s.spreadAngle = 8, s.startSize = 0.15f, s.endSize = 0.7f,
      s.startColor = {1, 0.82f, 0.3f, 1}, s.endColor = {0.85f, 0.12f, 0.04f, 0}, s.gravity = -0.1f,
      s.drag = 1.5f, s.additive = true;
      break;
    case ParticleEffect::Smoke:
      s.duration = 2, s.loop = true, s.burst = 2, s.rate = 12, s.lifetimeMin = 1.5f, s.lifetimeMax = 3,
      s.speedMin = 0.5f, s.speedMax = 1.2f, s.spreadAngle = 20, s.startSize = 0.4f, s.endSize = 1.6f,
      s.startColor = {0.3f, 0.3f, 0.3f, 0.6f}, s.endColor = {0.5f, 0.5f, 0.5f, 0}, s.gravity = -0.05f,
      s.drag = 0.5f;
      break;
    case ParticleEffect::Explosion:
      s.duration = 0.2f, s.burst = 70, s.rate = 0, s.lifetimeMin = 0.4f, s.lifetimeMax = 1.2f, s.speedMin = 3,
      s.speedMax = 10, s.spreadAngle = 180, s.startSize = 0.9f, s.endSize = 2.2f,
      s.startColor = {1, 0.62f, 0.15f, 1}, s.endColor = {0.12f, 0.08f, 0.06f, 0}, s.gravity = -0.1f,
      s.drag = 2;
      break;
  }
  return s;
}

// The preset overwrites whatever settings held, and scale applies to presets only. Play has to
// come last because its burst already uses the settings and the random state.
void ParticleSystem::Awake() {
  if (effect != ParticleEffect::Custom) {
    settings = ParticlePreset(effect);
    settings.startSize *= scale;
    settings.endSize *= scale;
    settings.speedMin *= scale;
    settings.speedMax *= scale;
  }
  // Each effect has its own random source so that effects never shift the world's random sequence.
  rng_ = GetEntity().Id() * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  if (playOnAwake) Play();
}

// Particles of an earlier play stay alive and count towards the limit. Clearing the debt keeps a
// leftover fraction from bringing the first emission forward.
void ParticleSystem::Play() {
  playing_ = true;
  time_ = 0;
  emitDebt_ = 0;
  Emit(settings.burst);
}

void ParticleSystem::Stop(bool clear) {
  playing_ = false;
  if (clear) particles_.clear();
}

// Xorshift step on the 64-bit state. The top 24 bits fit a float exactly, so the result is at
// least 0 and stays below 1.
float ParticleSystem::Rand01() {
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 7;
  rng_ ^= rng_ << 17;
  return static_cast<float>(rng_ >> 40) / static_cast<float>(1ull << 24);
}

void ParticleSystem::Emit(int count) {
  if (count <= 0) return;
  const Entity& e = GetEntity();
  // An angle of 180 gives -1, which opens the cone to the whole sphere.
  float cosMax = std::cos(Mathf::Clamp(settings.spreadAngle, 0.0f, 180.0f) * Mathf::DEG2RAD);
  for (int i = 0; i < count && static_cast<int>(particles_.size()) < settings.maxParticles; ++i) {
    // Drawing the cosine evenly, rather than the angle, spreads directions evenly over the cone's
    // solid angle instead of crowding them at the axis. With a spread of 60, cosMax is 0.5 and a
    // draw of 0.5 gives 0.75.
    float cosT = 1 - Rand01() * (1 - cosMax);
    float sinT = std::sqrt(std::max(0.0f, 1 - cosT * cosT));
    float phi = 2 * Mathf::PI * Rand01();
    Vector3 dir{sinT * std::cos(phi), sinT * std::sin(phi), cosT};
    float speed = Mathf::LerpUnclamped(settings.speedMin, settings.speedMax, Rand01());
    Particle p;
    p.lifetime = std::max(Mathf::LerpUnclamped(settings.lifetimeMin, settings.lifetimeMax, Rand01()), 0.001f);
    p.spin = Rand01() * 360;
    // World-space particles take the entity's pose once, at birth; the others keep velocities in
    // the entity's own axes.
    if (settings.worldSpace) {
      p.position = e.Position();
      p.velocity = e.Rotation() * dir * speed;
    } else {
      p.velocity = dir * speed;
    }
    particles_.push_back(p);
  }
}

void ParticleSystem::Simulate(float dt, Vector3 gravity) {
  if (dt < 0) dt = 0;
  Vector3 g = gravity * settings.gravity;
  // Local particles store velocity in the entity's axes, so gravity must be turned into the same
  // axes before it is added.
  if (!settings.worldSpace) g = GetEntity().InverseTransformDirection(g);
  // Dividing keeps the factor above 0 and at most 1 for any step, so drag can't reverse a
  // particle: drag 2 over 0.5 s halves the velocity.
  float slow = 1 / (1 + std::max(settings.drag, 0.0f) * dt);
  for (Particle& p : particles_) {
    p.age += dt;
    p.velocity = (p.velocity + g * dt) * slow;
    p.position += p.velocity * dt;
  }
  // Removing the dead before emitting frees room under maxParticles. The survivors keep their
  // order, oldest first.
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });

  // A stopped effect gets this far too, so its remaining particles still move and die.
  if (!playing_) return;
  time_ += dt;
  emitDebt_ += std::max(settings.rate, 0.0f) * dt;
  // Whole particles are emitted and the fraction is carried over, which keeps the rate independent
  // of the frame time. Rate 70 over 0.05 s gives 3.5: three now, 0.5 kept.
  int n = static_cast<int>(emitDebt_);
  emitDebt_ -= static_cast<float>(n);
  Emit(n);
  if (time_ >= settings.duration) {
    if (settings.loop && settings.duration > 0) {
      // The overshoot carries into the next loop: 1.05 s of a 1 s effect continues at 0.05. The
      // duration check above keeps fmod from dividing by zero.
      time_ = std::fmod(time_, settings.duration);
      Emit(settings.burst);
    } else {
      playing_ = false;
    }
  }
}

void ParticleSystem::Update() {
  World& w = GetWorld();
  Simulate(w.DeltaTime(), w.GetSceneSettings().gravity);
  // The flag makes sure Destroy is requested once, even if Update runs again.
  if (destroyOnFinish && !destroyed_ && !IsRunning()) {
    destroyed_ = true;
    w.Destroy(GetEntity());
  }
}

float ParticleSystem::SizeOf(const Particle& p) const {
  return Mathf::LerpUnclamped(settings.startSize, settings.endSize, Mathf::Clamp01(p.Progress()));
}

Color ParticleSystem::ColorOf(const Particle& p) const {
  float t = Mathf::Clamp01(p.Progress());
  const Color &a = settings.startColor, &b = settings.endColor;
  return {Mathf::LerpUnclamped(a.r, b.r, t), Mathf::LerpUnclamped(a.g, b.g, t),
          Mathf::LerpUnclamped(a.b, b.b, t), Mathf::LerpUnclamped(a.a, b.a, t)};
}

}  // namespace fray
