#pragma once
// How many of another player's or object's state records this client needs. Something far away or out of
// sight reaches it at a fraction of its sender's rate (the server thins what it relays), which spares the
// player's downlink; something near comes at the full rate, as it may turn up in sight at any moment, and so
// does whatever the player is busy with: what it drives, what it aims at, who has just hit it.
#include <cstdint>

#include "platform/math/vector3.h"

namespace fray {

/// Within this many metres of the eye or of the player everything comes at the full rate.
inline constexpr float STREAM_NEAR = 25;
/// In sight and within this many metres: the full rate; farther in sight, every second record.
inline constexpr float STREAM_FAR = 120;
/// The widest half-angle of a view that counts as in sight, in degrees: beyond any field of view the game
/// uses, so that a turn of the head does not find the copies at the low rate at once.
inline constexpr float STREAM_SIGHT_DEGREES = 75;
/// A player or a ridden vehicle within this many metres of the aim line, ahead, is aimed at: the full rate
/// at any distance (a sniper's scope sees far).
inline constexpr float STREAM_AIM_RADIUS = 4;
/// Seconds a player that hit this client's player stays at the full rate.
inline constexpr float STREAM_HIT_SECONDS = 4;

/// Where this client looks from: the camera (or the player's head where there is none), the aim line, and
/// the player's own position.
struct StreamSight {
  Vector3 eye;
  Vector3 forward;
  Vector3 player;
};

/// What this client knows of one remote copy.
struct StreamSubject {
  Vector3 position;
  bool carriesPlayer = false;  // a player, or a vehicle someone sits in
  bool busyWith = false;       // the local player drives it or has just been hit by its owner
};

/// Every how many records of `subject` this client needs: 1, 2 or 4.
uint8_t StreamEvery(const StreamSight& sight, const StreamSubject& subject);

}  // namespace fray
