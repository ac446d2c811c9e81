#pragma once
// The busy-match world both halves of the benchmark build: plain values, no engine types.
#include <cmath>
#include <cstdint>
#include <vector>

namespace bench {

struct V3 {
  float x = 0, y = 0, z = 0;
};

struct BoxSpec {
  V3 position;
  V3 size;
};

struct CarSpec {
  V3 position;
  float phase = 0;  // steering rhythm
};

struct Scenario {
  static constexpr float GROUND_HALF = 200;
  static constexpr float CAR_MASS = 1200;
  static constexpr float CAR_TORQUE = 600;
  static constexpr float WHEEL_RADIUS = 0.4f;
  static constexpr float HELI_MASS = 800;
  static constexpr float PROP_MASS = 20;
  static constexpr float CHARACTER_MASS = 70;
  static constexpr int RAYS = 36;
  static constexpr int OVERLAPS = 5;
  static constexpr float RAY_LENGTH = 1000;
  static constexpr float OVERLAP_RADIUS = 8;

  /// Every prop is woken before each step, as after explosions all over the map.
  bool keepPropsAwake = false;
  std::vector<BoxSpec> buildings, props, triggers;
  std::vector<V3> characters, helis;
  std::vector<CarSpec> cars;

  /// Wheel positions in the car's axes (front left, front right, rear left, rear right).
  static V3 WheelSpot(int i) { return {i % 2 ? 0.8f : -0.8f, 0, i < 2 ? 1.4f : -1.4f}; }
  /// Steering in degrees and the step's character heading, as functions of time.
  static float Steer(float t, float phase) { return 20 * std::sin(0.5f * t + phase); }
  static V3 WalkVelocity(float t, int i) {
    float a = 0.3f * t + static_cast<float>(i);
    return {3 * std::cos(a), 0, 3 * std::sin(a)};
  }
  /// Where ray i of a step starts and points.
  static void Ray(int step, int i, V3& origin, V3& dir) {
    float a = 0.17f * static_cast<float>(step) + 0.61f * static_cast<float>(i);
    origin = {std::cos(a) * 40, 1.6f + static_cast<float>(i % 5), std::sin(a) * 40};
    dir = {std::cos(a * 1.3f + 2), -0.05f - 0.01f * static_cast<float>(i % 3), std::sin(a * 1.3f + 2)};
  }
};

inline Scenario MakeScenario(int propCount, bool keepPropsAwake = false) {
  Scenario s;
  s.keepPropsAwake = keepPropsAwake;
  uint32_t seed = 12345;
  auto rnd = [&seed](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
  };
  for (int i = 0; i < 50; ++i) {
    float x = -135 + 30 * static_cast<float>(i % 10), z = -120 + 60 * static_cast<float>(i / 10);
    V3 size{rnd(6, 14), rnd(8, 30), rnd(6, 14)};
    s.buildings.push_back({{x, size.y / 2, z}, size});
  }
  for (int i = 0; i < propCount; ++i) {
    // Props lie in heaps around the streets, dropped from a little height.
    float cx = -120 + 30 * static_cast<float>(i % 9), cz = -90 + 60 * static_cast<float>((i / 9) % 4) + 15;
    s.props.push_back({{cx + rnd(-6, 6), rnd(0.5f, 4), cz + rnd(-6, 6)}, {0.8f, 0.8f, 0.8f}});
  }
  for (int i = 0; i < 12; ++i)
    s.characters.push_back({rnd(-100, 100), 0.05f, -90 + 60 * static_cast<float>(i % 4) + 15});
  for (int i = 0; i < 20; ++i)
    s.cars.push_back(
        {{-120 + 12 * static_cast<float>(i), 1, -90 + 60 * static_cast<float>(i % 4) + 15}, rnd(0, 6)});
  for (int i = 0; i < 5; ++i) s.helis.push_back({-60 + 30 * static_cast<float>(i), 25, 0});
  for (int i = 0; i < 30; ++i) {
    float x = -120 + 8 * static_cast<float>(i), z = -90 + 60 * static_cast<float>(i % 4) + 15;
    s.triggers.push_back({{x, 2.5f, z}, {4, 4, 4}});  // clear of the ground, at body height
  }
  return s;
}

/// Per-step timings in milliseconds and what the probes saw (so neither half can skip its work).
struct Result {
  std::vector<double> stepMs;
  long long rayHits = 0, overlapFound = 0, triggerReports = 0;
};

Result RunPlainBullet(const Scenario& s, int steps);

}  // namespace bench
