#include "platform/core/random.h"

namespace fray {

namespace {
uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
uint64_t Rotl(uint64_t x, int k) {
  return (x << k) | (x >> (64 - k));
}
}  // namespace

void Random::Seed(uint64_t seed) {
  s_[0] = SplitMix(seed);
  s_[1] = SplitMix(seed);
}

uint32_t Random::NextU32() {
  // xoroshiro128+: fast, and the same on every platform unlike the standard distributions.
  uint64_t s0 = s_[0], s1 = s_[1];
  uint64_t result = s0 + s1;
  s1 ^= s0;
  s_[0] = Rotl(s0, 24) ^ s1 ^ (s1 << 16);
  s_[1] = Rotl(s1, 37);
  return static_cast<uint32_t>(result >> 32);
}

int Random::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
  // Rejection sampling keeps every value equally likely.
  uint64_t limit = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % span);
  uint64_t r;
  do r = NextU32();
  while (r >= limit);
  return static_cast<int>(minInclusive + static_cast<int64_t>(r % span));
}

float Random::Value() {
  // 2^24 + 1 evenly spaced values from 0 to 1 inclusive.
  constexpr uint32_t STEPS = 1u << 24;
  uint32_t r;
  do r = NextU32() >> 7;  // 25 bits
  while (r > STEPS);
  return static_cast<float>(r) / static_cast<float>(STEPS);
}

float Random::Range(float minInclusive, float maxInclusive) {
  return minInclusive + (maxInclusive - minInclusive) * Value();
}

}  // namespace fray
