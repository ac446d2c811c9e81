#pragma once
#include <string>

#include "platform/core/component.h"
#include "platform/net/network_client.h"

namespace fray {

/// The shortest way into a match: from the lobby, create a room on `map` (or join `roomName`), and load the
/// room's map once inside. It outlives the scene loads it causes.
class QuickMatch : public Component, public net::NetworkListener {
 public:
  std::string map = "SkiFi_City";
  std::string gameMode = "Normal";
  /// The room to create or join; empty creates one with a fresh name.
  std::string roomName;
  /// False joins `roomName` instead of creating a room.
  bool create = true;

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void Start() override;
  void OnJoinedLobby() override;
  void OnJoinedRoom() override;
  void OnJoinRoomFailed(net::RoomError error, const std::string& message) override;
  void OnCreateRoomFailed(net::RoomError error, const std::string& message) override;

 private:
  void Enter();
  bool asked_ = false;
};

}  // namespace fray
