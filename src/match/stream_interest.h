#pragma once
// How many of another player's or object's state records this client needs: something far away or out of
// sight reaches it at a fraction of its sender's rate (the server thins what it relays), which spares the
// player's downlink; something near comes at the full rate, as it may turn up in sight at any moment.
#include <cstdint>

#include "platform/math/vector3.h"

namespace fray {

/// Within this many metres of the eye everything comes at the full rate.
inline constexpr float STREAM_NEAR = 25;
/// In sight and within this many metres: the full rate; farther in sight, every second record.
inline constexpr float STREAM_FAR = 120;
/// The widest half-angle of a view that counts as in sight, in degrees: beyond any field of view the game
/// uses, so that a turn of the head does not find the copies at the low rate at once.
inline constexpr float STREAM_SIGHT_DEGREES = 75;

/// Every how many records of something at `target` a viewer at `eye` looking along `forward` needs: 1, 2 or
/// 4 (out of sight beyond STREAM_NEAR).
uint8_t StreamEvery(Vector3 eye, Vector3 forward, Vector3 target);

}  // namespace fray
