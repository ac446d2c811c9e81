#pragma once
// Compact state records. Every record has a sequence number and is either full or a delta against a base
// record the receivers hold: the newest record that every receiver has acknowledged (through the server), or
// failing that the last full record. A delta sends only the values that differ from their prediction:
// positions on a grid of about a millimetre and rotations in 32 bits, both predicted along the line through
// two acknowledged records, the time (value 0 when it is an integer, in milliseconds) along the send rhythm,
// other integers as differences from the base, and floats that are exactly a whole number of thousandths
// as differences in thousandths (others as they are). The prediction runs on integers, so both ends agree
// exactly.
//
// Sequence numbers travel as 16 bits and are widened on receipt against the newest record held, so a base
// is found only when it is the very record the sender meant: a slot that still holds a record from a
// former turn of the numbering is never taken for it.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/net/value.h"

namespace fray::net {

/// Most values in one state record.
inline constexpr size_t MAX_STREAM_VALUES = 64;
/// No vector of a state record (a position, a velocity) lies farther out than this on any axis, in world
/// units: far beyond every map and the codec's grid, yet a record that would throw a copy to 1e30 is
/// refused, as one with NaN is.
inline constexpr float WORLD_BOUND = 1e7f;
/// Records a sender and a receiver keep per view to base deltas on.
inline constexpr int STREAM_HISTORY = 32;

/// One record as both ends hold it after decoding: the values and their integer (grid) forms.
struct StreamHistoryEntry {
  bool used = false;
  bool acked = false;  // sender only: every receiver holds it
  int64_t seq = 0;     // widened: never wraps within a view's life
  ValueList values;
  std::vector<std::array<int64_t, 3>> grid;  // per value: vector steps, packed rotation, integer
  std::vector<uint8_t> onGrid;               // per value: 1 when grid holds it
  uint64_t mask = 0;  // the values this record changed against its base's prediction; 0 for a full record
};

class StreamEncoder {
 public:
  /// Records between two full records while no acknowledgement arrives.
  static constexpr int KEY_INTERVAL = 20;
  /// Records between two full records at most, acknowledged or not.
  static constexpr int REFRESH_INTERVAL = 100;

  /// Encodes the next record of a view into out (replacing its contents).
  void Encode(const ValueList& values, std::vector<uint8_t>& out);
  /// What every receiver holds now: bit i of `held` stands for record `newest - i`; 0 means none of them.
  void Acknowledge(uint16_t newest, uint8_t held);
  /// The sequence number of the last record encoded, as it travels.
  uint16_t LastSeq() const { return static_cast<uint16_t>(next_ - 1); }

 private:
  std::array<StreamHistoryEntry, STREAM_HISTORY> history_;
  int64_t next_ = 0;
  int sinceFull_ = REFRESH_INTERVAL;
  int keySlot_ = -1;  // history slot of the last full record
  bool fullNext_ = false;
};

enum class StreamDecodeResult { OK, NEED_KEY, MALFORMED };

class StreamDecoder {
 public:
  /// Decodes one record of a view; NEED_KEY means its base never arrived here (drop it quietly).
  StreamDecodeResult Decode(std::span<const uint8_t> data, ValueList& out, std::string& error);
  /// The sequence number of the last record decoded, as it travels.
  uint16_t LastSeq() const { return static_cast<uint16_t>(lastSeq_); }
  /// Whether the last record decoded was kept as a base for later ones: only such a record may be
  /// acknowledged, or the sender would base deltas on a record this end does not have.
  bool LastStored() const { return lastStored_; }
  /// Whether the last record decoded was full or changed a value besides the time.
  bool LastChanged() const { return lastChanged_; }
  /// Forgets every record (the view has a new sender).
  void Reset();

 private:
  // The widened number of a record, against the newest one this end holds.
  int64_t Widen(uint16_t seq) const;
  // The record of a widened number, or nullptr when it is not held (never arrived, overwritten, or older
  // than the history reaches).
  const StreamHistoryEntry* Held(int64_t seq) const;

  std::array<StreamHistoryEntry, STREAM_HISTORY> history_;
  int64_t newest_ = -1;  // the newest record held; -1 before the first
  int64_t lastSeq_ = 0;
  bool lastStored_ = false;
  bool lastChanged_ = false;
};

/// The 32-bit form of a unit rotation (largest component dropped, three components in 10 bits each).
uint32_t PackRotation(const Quat& q);
/// The unit rotation of a 32-bit form.
Quat UnpackRotation(uint32_t packed);

}  // namespace fray::net
