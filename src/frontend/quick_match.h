#pragma once
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/net/network_client.h"

namespace fray {

/// The size of a quick-match room: the middle of the create dialog's choices, so that the browser shows it
/// as "1/8" and its row can be joined.
inline constexpr int QUICK_MATCH_MAX_PLAYERS = 8;

/// The room a quick match on `map` joins: the last listed room (list order, as quick join picks) that is
/// open, has a free place, whose "Map" is `map` and whose "GameMode" is `gameMode` (a room without one plays
/// "Normal"), leaving out the rooms in `skip`. Nullopt when none fits.
std::optional<std::string> PickQuickMatchRoom(const std::vector<net::RoomEntry>& rooms,
                                              const std::string& map,
                                              const std::vector<std::string>& skip = {},
                                              const std::string& gameMode = "Normal");

/// The shortest way into a match: from the lobby, join an open room on `map` with a free place, or create
/// one when there is none (or join or create `roomName` when it is set), and load the room's map once
/// inside. It outlives the scene loads it causes, and logs each other player whose character it meets.
/// It is also the way back in: `Rejoin` reconnects and enters a room again, the same one when the server
/// still has it, else one of that name made anew with its map and mode.
class QuickMatch : public Component, public net::NetworkListener {
 public:
  std::string map = "SkiFi_City";
  std::string gameMode = "Normal";
  /// Seconds a round of a team room it creates lasts; 0: the default.
  int roundSeconds = 0;
  /// The room to create or join; empty looks for a room on `map` first.
  std::string roomName;
  /// False joins `roomName` instead of creating it.
  bool create = true;
  /// The size of a room this quick match creates.
  int maxPlayers = QUICK_MATCH_MAX_PLAYERS;
  /// After a lost connection, rejoins the room by itself (bots); a player is offered it by the main menu.
  bool rejoin = false;

  /// Reconnects and enters `room` again (made anew from `roomProps` when the server no longer has it),
  /// first in `firstTryIn` seconds, then trying for a minute while the server cannot be reached.
  void Rejoin(const std::string& room, const net::PropertyTable& roomProps, float firstTryIn);
  /// True from Rejoin until the room is entered or the tries run out.
  bool Rejoining() const { return rejoining_; }
  /// The server's reason for the last refused join or create, empty when none was refused.
  const std::string& LastRefusal() const { return lastRefusal_; }

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnJoinedLobby() override;
  void OnRoomListChanged(const std::vector<net::RoomEntry>& rooms) override;
  void OnJoinedRoom() override;
  void OnJoinRoomFailed(net::RoomError error, const std::string& message) override;
  void OnCreateRoomFailed(net::RoomError error, const std::string& message) override;
  void OnDisconnectedFromService(net::DisconnectCause cause, const std::string& reason) override;

 private:
  void Enter(const std::vector<net::RoomEntry>& rooms);
  void Join(const std::string& name);
  void Create(const std::string& name);
  /// After a refused request: asks again from the latest list while tries remain.
  void Retry();
  void LogMetPlayers();
  bool Searching() const { return create && roomName.empty(); }

  bool asked_ = false;
  bool waitingForList_ = false;
  float waitedForList_ = 0;
  bool entered_ = false;
  std::string pending_;  // the room the last request named
  int requests_ = 0;
  std::vector<std::string> refused_;
  float nextMeetCheck_ = 0;
  std::set<int> met_;
  std::string lastRefusal_;
  // The room entered last, and the way back into it.
  std::string joinedRoom_;
  net::PropertyTable joinedProps_;
  bool rejoining_ = false;
  float nextTry_ = 0;  // world time of the next connect or room request while rejoining
  float rejoinUntil_ = 0;
};

}  // namespace fray
