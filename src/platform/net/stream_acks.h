#pragma once
// What a receiver of state records acknowledges. The server numbers the relays it sends each receiver, and
// the receiver answers with the newest relay it received, a bit for each of the eight before it and the few
// records of them it did not keep: a handful of bytes however many views it receives, where naming every
// view and its record took several bytes each.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/net/protocol.h"

namespace fray::net {

/// Relays one acknowledgement covers: the newest and the eight before it.
inline constexpr int STREAM_ACK_REACH = 9;
/// Relays a receiver keeps track of: what arrived since its last send tick, however many relays came in
/// between (one per record when the server sends at every step), goes in that many acknowledgements.
inline constexpr int STREAM_ACK_TRACKED = 32;
/// Records of one relay a receiver may report as not kept; a relay with more goes unacknowledged.
inline constexpr size_t STREAM_ACK_MAX_MISSES = 8;

class StreamAckTracker {
 public:
  /// A relay arrived at time `now` (seconds); false when it is a copy of one already counted, or too old
  /// to be acknowledged: its records are then not counted.
  bool Received(uint8_t packet, double now);
  /// Whether the record at `index` of the relay just received was kept as a base.
  void Record(uint16_t index, bool kept);
  /// Whether a relay arrived since the last acknowledgement was taken.
  bool Due() const { return due_; }
  /// The acknowledgements of the relays received since the last take (at least the newest nine), newest
  /// first, those that kept nothing (or kept too little to be worth it) left out; none when none is left.
  std::vector<StreamAck> Take();
  /// Forgets every relay (a new room, a new connection).
  void Reset();

 private:
  struct Slot {
    bool received = false;
    uint16_t kept = 0;
    std::vector<uint16_t> misses;
    bool overflow = false;
  };
  bool Acknowledgeable(const Slot& s) const { return s.received && s.kept > 0 && !s.overflow; }

  bool any_ = false;
  bool due_ = false;
  uint8_t newest_ = 0;  // the newest relay received
  double at_ = 0;       // when the last relay arrived
  int current_ = -1;    // the slot of the relay being read
  int oldestFresh_ = -1;  // the slot of the oldest relay received since the last take
  std::array<Slot, STREAM_ACK_TRACKED> slots_;  // by distance back from newest_
};

}  // namespace fray::net
