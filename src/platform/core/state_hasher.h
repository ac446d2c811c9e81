#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fray {

/// Folds the state of one world into a 64-bit FNV-1a hash, for determinism checks. Floats are quantised, so
/// that the last bits of float noise between equal runs cannot differ; strings carry their length, so that
/// neighbouring strings cannot run into each other.
class StateHasher {
 public:
  /// Mixes raw bytes.
  void Bytes(const void* data, size_t size) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) hash_ = (hash_ ^ b[i]) * 1099511628211ull;
  }
  /// Mixes an integer (bools, enums and ints alike).
  void Int(int64_t v) { Bytes(&v, sizeof v); }
  /// Mixes a float rounded to 1e-4 (beyond the range of that rounding, and for NaN, its bits).
  void Float(float f) {
    double scaled = static_cast<double>(f) * 1e4;
    if (std::fabs(scaled) < 9e18)
      Int(std::llround(scaled));
    else
      Bytes(&f, sizeof f);
  }
  /// Mixes a string with its length.
  void String(std::string_view s) {
    Int(static_cast<int64_t>(s.size()));
    Bytes(s.data(), s.size());
  }
  /// The hash so far.
  uint64_t Value() const { return hash_; }

 private:
  uint64_t hash_ = 1469598103934665603ull;
};

}  // namespace fray
