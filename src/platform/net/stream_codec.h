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
// A record opens with a reference byte (the distance back to its base in 4 bits, from the base to its
// predictor in 3; 0 for a full record; the top bit set when the whole sequence number follows) and its
// sequence number: 16 bits on full records and on deltas against the last full record, only the low 8 bits
// on deltas against an acknowledged base. Numbers are widened on receipt against the newest record held:
// a receiver holds an acknowledged base, so its newest record lies within 15 of the delta and 8 bits
// suffice; a base is found only when it is the very record the sender meant, and a slot that still holds a
// record from a former turn of the numbering is never taken for it.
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
  /// Records between two full records while no acknowledgement arrives (deltas reach 15 records back).
  static constexpr int KEY_INTERVAL = 16;
  /// Records between two full records at most, acknowledged or not.
  static constexpr int REFRESH_INTERVAL = 100;

  /// Encodes the next record of a view into out (replacing its contents).
  void Encode(const ValueList& values, std::vector<uint8_t>& out);
  /// What every receiver holds now: bit i of `held` stands for record `newest - i`; 0 means none of them.
  void Acknowledge(uint16_t newest, uint8_t held);
  /// The same, with only the low byte of `newest`, which lies at most 255 records before the last encoded.
  void AcknowledgeLow(uint8_t newest, uint8_t held) {
    Acknowledge(static_cast<uint16_t>(LastSeq() - static_cast<uint8_t>(static_cast<uint8_t>(LastSeq()) - newest)),
                held);
  }
  /// The sequence number of the last record encoded, as it travels.
  uint16_t LastSeq() const { return static_cast<uint16_t>(next_ - 1); }
  /// Whether the last record need not be sent: every record since the view last changed repeats it, and
  /// every receiver holds two of them, so the receivers' copies already stand still. Not sending it loses
  /// nothing (it is never acknowledged, so never a base); one in four still goes (those whose number is a
  /// multiple of four, which receivers thinned to every second or fourth record get too), as a sign of life
  /// that keeps a base every receiver holds in reach even when one of them loses a sign of life or its
  /// answer. When the view moves again, the last such record should go just before the moving one, so
  /// that the copies start from the moment it did.
  bool LastSkippable() const { return lastSkippable_; }
  /// Whether the last record repeats the one before it, its time aside.
  bool LastStill() const { return lastStill_; }

 private:
  std::array<StreamHistoryEntry, STREAM_HISTORY> history_;
  int64_t next_ = 0;
  int sinceFull_ = REFRESH_INTERVAL;
  int keySlot_ = -1;  // history slot of the last full record
  bool fullNext_ = false;
  bool lastSkippable_ = false;
  bool lastStill_ = false;
  int64_t stillSince_ = 0;  // the first record of the run that repeats the last one
  bool RepeatsPrevious(const StreamHistoryEntry& e) const;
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
  /// Whether the last record decoded was a full record.
  bool LastFull() const { return lastFull_; }
  /// Forgets every record (the view has a new sender).
  void Reset();

 private:
  // The widened number of a record, against the newest one this end holds.
  int64_t Widen(uint16_t seq, bool wide) const;
  // The record of a widened number, or nullptr when it is not held (never arrived, overwritten, or older
  // than the history reaches).
  const StreamHistoryEntry* Held(int64_t seq) const;

  std::array<StreamHistoryEntry, STREAM_HISTORY> history_;
  int64_t newest_ = -1;  // the newest record held; -1 before the first
  int64_t lastSeq_ = 0;
  bool lastStored_ = false;
  bool lastChanged_ = false;
  bool lastFull_ = false;
};

/// Whether a record goes to a receiver that needs only every `every`-th record of its view (1, 2 or 4): full
/// records always, others by the low bits of their sequence number, so the records it gets line up with
/// those every other thinned receiver gets, and the bases every receiver holds stay many. A record too
/// short to tell goes (its receiver refuses it as it would anyway).
bool StreamRecordWanted(std::span<const uint8_t> data, uint8_t every);
/// The sequence number of an encoded record, widened against `near` (a number of the same view's sender close
/// to it, such as the last one seen) when only its low byte travels; false for a record too short to tell.
bool StreamRecordSeq(std::span<const uint8_t> data, uint16_t near, uint16_t& seq);

/// The 32-bit form of a unit rotation (largest component dropped, three components in 10 bits each).
uint32_t PackRotation(const Quat& q);
/// The unit rotation of a 32-bit form.
Quat UnpackRotation(uint32_t packed);

}  // namespace fray::net
