#include "platform/net/stream_acks.h"

#include <algorithm>

namespace fray::net {

namespace {
// After this long without a relay the numbering may have come round: start again rather than take a new
// relay for an old one.
constexpr double TRACK_LIFE = 2.0;
}  // namespace

bool StreamAckTracker::Received(uint8_t packet, double now) {
  current_ = -1;
  if (!any_ || now - at_ > TRACK_LIFE) {
    Reset();
    any_ = true;
    newest_ = packet;
  } else {
    int d = static_cast<int8_t>(static_cast<uint8_t>(packet - newest_));
    if (d > 0) {
      for (int back = STREAM_ACK_TRACKED - 1; back >= 0; --back)
        slots_[back] = back >= d ? std::move(slots_[back - d]) : Slot{};
      newest_ = packet;
      if (oldestFresh_ >= 0) oldestFresh_ = std::min(oldestFresh_ + d, STREAM_ACK_TRACKED - 1);
    } else if (-d >= STREAM_ACK_TRACKED) {
      return false;
    } else if (slots_[-d].received) {
      return false;
    }
  }
  int back = static_cast<int8_t>(static_cast<uint8_t>(newest_ - packet));
  slots_[back] = Slot{};
  slots_[back].received = true;
  current_ = back;
  oldestFresh_ = std::max(oldestFresh_, back);
  at_ = now;
  due_ = true;
  return true;
}

void StreamAckTracker::Record(uint16_t index, bool kept) {
  if (current_ < 0) return;
  Slot& s = slots_[current_];
  if (kept) {
    if (s.kept < UINT16_MAX) ++s.kept;
  } else if (s.misses.size() < STREAM_ACK_MAX_MISSES) {
    s.misses.push_back(index);
  } else {
    s.overflow = true;
  }
}

std::vector<StreamAck> StreamAckTracker::Take() {
  due_ = false;
  // The newest nine always (an acknowledgement lost on the way is made good by the next), then as many
  // more as it takes to reach the oldest relay that came since the last take.
  int end = std::max(STREAM_ACK_REACH, oldestFresh_ + 1);
  oldestFresh_ = -1;
  std::vector<StreamAck> acks;
  int first = 0;
  while (true) {
    while (first < end && !Acknowledgeable(slots_[first])) ++first;
    if (first >= end) break;
    StreamAck& ack = acks.emplace_back(StreamAck{static_cast<uint8_t>(newest_ - first), 0, {}});
    int last = std::min(first + STREAM_ACK_REACH, STREAM_ACK_TRACKED);
    for (int back = first; back < last; ++back) {
      const Slot& s = slots_[back];
      if (!Acknowledgeable(s)) continue;
      int rel = back - first;
      if (rel > 0) ack.earlier = static_cast<uint8_t>(ack.earlier | 1u << (rel - 1));
      for (uint16_t index : s.misses) ack.misses.push_back(StreamAckMiss{static_cast<uint8_t>(rel), index});
    }
    first = last;
  }
  return acks;
}

void StreamAckTracker::Reset() {
  any_ = due_ = false;
  newest_ = 0;
  current_ = -1;
  oldestFresh_ = -1;
  slots_ = {};
}

}  // namespace fray::net
