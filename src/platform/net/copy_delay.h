#pragma once
// How far behind its newest record a remote copy is shown. A copy that asked for every second or fourth
// record (a far or unseen player) gets them two or four send intervals apart, so its delay grows by the
// longer gap, or it would run out of records between two and guess; a change of rate eases the delay over
// a fraction of a second, so the copy slows or hurries a little instead of jumping.
namespace fray::net {

class NetworkView;

class CopyDelay {
 public:
  /// Seconds of delay the most a change of rate moves it by per second of play.
  static constexpr float EASE_PER_SECOND = 0.25f;

  /// The delay for this frame: `intervals` send intervals and the gap between the records asked for beyond
  /// one interval, eased from the last frame's over `dt` seconds.
  float Update(const NetworkView& view, float intervals, float dt);
  /// The delay the copy aims at, for a rate of one record in `every`, at `sendRate` records a second.
  static float Target(float intervals, int every, float sendRate);

 private:
  float delay_ = -1;  // none yet: the first frame takes the target at once
};

}  // namespace fray::net
