#pragma once
// Streams the animation parameters of an owned entity's Animator; remote copies follow about two send
// intervals behind: floats interpolated, bools and ints stepped, triggers fired when their time comes.
#include <deque>
#include <vector>

#include "platform/core/component.h"
#include "platform/net/copy_delay.h"
#include "platform/net/network_view.h"

namespace fray::net {

class NetworkAnimator : public Component, public StreamObserver {
 public:
  /// How far behind the newest values remote copies are shown, in send intervals, beyond the gap between the
  /// records this client asked for (see CopyDelay).
  float interpolationIntervals = 2;

  void Fields(FieldVisitor& v) override { v("interpolationIntervals", interpolationIntervals); }
  /// Applies the streamed values on remote copies.
  void Update() override;
  void OnSerializeView(StateStream& stream) override;

 private:
  struct Sample {
    float time = 0;             // sender's clock
    std::vector<float> values;  // per parameter; a trigger's is the time it was last set
  };
  std::deque<Sample> samples_;
  std::vector<float> firedTriggers_;  // the trigger times already applied here
  Sample scratch_;                    // the record being read, kept for its storage
  float clockOffset_ = 0;
  bool haveOffset_ = false;
  CopyDelay delay_;
};

}  // namespace fray::net
