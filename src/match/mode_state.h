#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "match/teams.h"
#include "platform/math/vector3.h"

namespace fray {

enum class FlagStatus : int { Home = 0, Carried = 1, Dropped = 2 };

/// One team's flag: at its base, on a carrier's back, or lying where its carrier fell.
struct FlagState {
  FlagStatus status = FlagStatus::Home;
  int carrier = 0;     // actor, while carried
  Vector3 position{};  // where it lies when dropped; the carrier's place while carried
  float returnIn = 0;  // seconds until a dropped flag goes home by itself

  bool operator==(const FlagState&) const = default;
};

/// One control point: its owner, and the team whose capture is under way with its progress (0 to 1).
struct PointState {
  Team owner = Team::None;
  Team capturing = Team::None;
  float progress = 0;

  bool operator==(const PointState&) const = default;
};

/// Something a player is told about: a kill-feed line and a sound.
struct ModeEvent {
  enum class Kind {
    FlagTaken,
    FlagDropped,
    FlagReturned,
    FlagCaptured,
    PointTaken,
    RoundEnded,
    RoundStarted
  };
  Kind kind;
  Team team = Team::None;  // the flag's team, the point's new owner, the round's winner
  int actor = 0;           // who took or captured
  int point = -1;
  int serial = 0;  // numbered by the master, so every client shows each event once

  bool operator==(const ModeEvent&) const = default;
};
enum class RoundPhase : int { Playing = 0, Ended = 1 };

constexpr int CONTROL_POINTS = 3;

/// Everything the master decides in a team match, as plain values: what it publishes to the room and what a
/// new master carries on from.
struct ModeState {
  int round = 1;
  RoundPhase phase = RoundPhase::Playing;
  float roundTime = 0;  // seconds played in this round
  float endTime = 0;    // seconds the end screen still shows
  Team winner = Team::None;
  std::array<int, 2> score{0, 0};  // by TeamIndex
  float pointTimer = 0;            // seconds towards the next territory payout
  std::array<FlagState, 2> flags;  // by TeamIndex of the team the flag belongs to
  std::array<PointState, CONTROL_POINTS> points;
  std::map<int, Team> teams;    // actor → team, as the master placed them
  std::map<int, int> captures;  // actor → flags captured this round
  std::map<int, int> dead;      // actor → the view of the player that died, until a new one appears
  int eventSerial = 0;
  std::vector<ModeEvent> recent;  // the last few events, newest last

  bool operator==(const ModeState&) const = default;
};

/// The room property the master publishes the state in.
inline constexpr const char* MODE_STATE_KEY = "ModeState";

/// A compact text form for the room property: plain numbers, one field group per ';'.
std::string EncodeModeState(const ModeState& s);
/// Reads what EncodeModeState wrote; false (with `error` naming the field) on anything else, leaving `out`
/// untouched.
bool DecodeModeState(std::string_view text, ModeState& out, std::string& error);

/// What changed between two states of the master, in the order a player should hear it (serials unset).
std::vector<ModeEvent> DiffModeStates(const ModeState& before, const ModeState& after);

}  // namespace fray
