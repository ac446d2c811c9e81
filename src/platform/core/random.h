#pragma once
#include <cstdint>

namespace fray {

/// Seedable uniform random source of one world; the same seed gives the same sequence on every machine.
class Random {
 public:
  explicit Random(uint64_t seed = 1) { Seed(seed); }
  void Seed(uint64_t seed);
  /// Next raw 32-bit value.
  uint32_t NextU32();
  /// Uniform integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
  int Range(int minInclusive, int maxExclusive);
  /// Uniform float in [minInclusive, maxInclusive], both ends reachable.
  float Range(float minInclusive, float maxInclusive);
  /// Uniform float in [0, 1], both ends reachable.
  float Value();

 private:
  uint64_t s_[2] = {};
};

}  // namespace fray
