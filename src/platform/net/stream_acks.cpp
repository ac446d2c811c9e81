#include "platform/net/stream_acks.h"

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
      for (int back = STREAM_ACK_REACH - 1; back >= 0; --back)
        slots_[back] = back >= d ? std::move(slots_[back - d]) : Slot{};
      newest_ = packet;
    } else if (-d >= STREAM_ACK_REACH) {
      return false;
    } else if (slots_[-d].received) {
      return false;
    }
  }
  int back = static_cast<int8_t>(static_cast<uint8_t>(newest_ - packet));
  slots_[back] = Slot{};
  slots_[back].received = true;
  current_ = back;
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

std::optional<StreamAck> StreamAckTracker::Take() {
  due_ = false;
  int first = 0;
  while (first < STREAM_ACK_REACH && !Acknowledgeable(slots_[first])) ++first;
  if (first == STREAM_ACK_REACH) return std::nullopt;
  StreamAck ack{static_cast<uint8_t>(newest_ - first), 0, {}};
  for (int back = first; back < STREAM_ACK_REACH; ++back) {
    const Slot& s = slots_[back];
    if (!Acknowledgeable(s)) continue;
    int rel = back - first;
    if (rel > 0) ack.earlier = static_cast<uint8_t>(ack.earlier | 1u << (rel - 1));
    for (uint16_t index : s.misses) ack.misses.push_back(StreamAckMiss{static_cast<uint8_t>(rel), index});
  }
  return ack;
}

void StreamAckTracker::Reset() {
  any_ = due_ = false;
  newest_ = 0;
  current_ = -1;
  slots_ = {};
}

}  // namespace fray::net
