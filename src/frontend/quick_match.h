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
/// open, has a free place and whose "Map" is `map`, leaving out the rooms in `skip`. Nullopt when none fits.
std::optional<std::string> PickQuickMatchRoom(const std::vector<net::RoomEntry>& rooms,
                                              const std::string& map,
                                              const std::vector<std::string>& skip = {});

/// The shortest way into a match: from the lobby, join an open room on `map` with a free place, or create
/// one when there is none (or join or create `roomName` when it is set), and load the room's map once
/// inside. It outlives the scene loads it causes, and logs each other player whose character it meets.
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

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnJoinedLobby() override;
  void OnRoomListChanged(const std::vector<net::RoomEntry>& rooms) override;
  void OnJoinedRoom() override;
  void OnJoinRoomFailed(net::RoomError error, const std::string& message) override;
  void OnCreateRoomFailed(net::RoomError error, const std::string& message) override;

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
};

}  // namespace fray
