#pragma once
// Streams the pose of an owned entity; the other clients' copies follow it about two send intervals behind.
#include <deque>

#include "platform/core/component.h"
#include "platform/math/quaternion.h"
#include "platform/math/vector3.h"
#include "platform/net/copy_delay.h"
#include "platform/net/network_view.h"

namespace fray::net {

class NetworkTransform : public Component, public StreamObserver {
 public:
  /// How far behind the newest pose remote copies are shown, in send intervals, beyond the gap between the
  /// records this client asked for (see CopyDelay).
  float interpolationIntervals = 2;
  /// Longest time a remote copy runs on with the last velocity when poses stop arriving.
  float maxExtrapolation = 0.25f;

  void Fields(FieldVisitor& v) override {
    v("interpolationIntervals", interpolationIntervals);
    v("maxExtrapolation", maxExtrapolation);
  }
  void Update() override;
  void OnSerializeView(StateStream& stream) override;

  /// Keeps a body on this entity kinematic where the view is not ours; reads ownership once per frame.
  void Start() override;
  /// The owner's newest pose this copy has: ahead of what it shows by the copy's delay (longer for a view
  /// this client gets a fraction of the records of). The entity's own position where the view is ours or
  /// nothing has arrived.
  Vector3 NewestPosition() const;
  /// The owner's velocity (world units per second) between the last two poses that arrived.
  Vector3 RemoteVelocity() const { return samples_.empty() ? Vector3{} : samples_.back().velocity; }

 private:
  struct Sample {
    float time = 0;  // sender's clock
    Vector3 position;
    Quaternion rotation;
    Vector3 velocity;
  };
  std::deque<Sample> samples_;
  float clockOffset_ = 0;  // receiver time minus sender time, smallest seen
  CopyDelay delay_;
  bool haveOffset_ = false;
  bool templateKinematic_ = false;  // the body's own setting, restored when ownership arrives
  int ownedState_ = -1;             // -1 unknown, 0 remote, 1 ours: the kinematic switch happens on change
  void ApplyOwnership();
};

}  // namespace fray::net
