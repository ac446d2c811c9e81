#pragma once
// Compact state records: a full key record now and then, and in between only the values that differ from
// the key, with positions as millimetre offsets from the key and rotations in 32 bits. A lost key record
// makes the following records of that view undecodable until the next key, at most KEY_INTERVAL records.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/net/value.h"

namespace fray::net {

/// Most values in one state record.
inline constexpr size_t MAX_STREAM_VALUES = 64;

class StreamEncoder {
 public:
  /// Records between two key records.
  static constexpr int KEY_INTERVAL = 20;

  /// Encodes one record of a view into out (replacing its contents).
  void Encode(const ValueList& values, std::vector<uint8_t>& out);

 private:
  ValueList key;
  uint8_t keyId = 0;
  int sinceKey = KEY_INTERVAL;
};

enum class StreamDecodeResult { OK, NEED_KEY, MALFORMED };

class StreamDecoder {
 public:
  /// Decodes one record of a view; NEED_KEY means the key it refers to never arrived (drop it quietly).
  StreamDecodeResult Decode(std::span<const uint8_t> data, ValueList& out, std::string& error);

 private:
  ValueList key;
  int keyId = -1;
};

/// The 32-bit form of a unit rotation (largest component dropped, three components in 10 bits each).
uint32_t PackRotation(const Quat& q);
/// The unit rotation of a 32-bit form.
Quat UnpackRotation(uint32_t packed);

}  // namespace fray::net
