#include "frontend/quick_match.h"

#include "match/propierties_keys.h"
#include "platform/core/world.h"
#include "util/my_utils.h"

namespace fray {

void QuickMatch::Fields(FieldVisitor& v) {
  v("map", map);
  v("gameMode", gameMode);
  v("roomName", roomName);
  v("create", create);
}

void QuickMatch::Awake() {
  GetWorld().DontDestroyOnLoad(GetEntity());
}

void QuickMatch::Start() {
  if (GetWorld().System<net::NetworkClient>().InLobby()) Enter();
}

void QuickMatch::OnJoinedLobby() {
  Enter();
}

void QuickMatch::Enter() {
  if (asked_) return;
  asked_ = true;
  auto& client = GetWorld().System<net::NetworkClient>();
  if (!create) {
    client.JoinRoom(roomName);
    return;
  }
  if (roomName.empty()) roomName = "Quick " + MyUtils::CreateRandomString(6);
  net::RoomOptions options;
  options.props = {{PropiertiesKeys::MapKey, net::Value(map)},
                   {PropiertiesKeys::GameMode, net::Value(gameMode)}};
  options.lobbyKeys = {PropiertiesKeys::MapKey, PropiertiesKeys::GameMode};
  client.CreateRoom(roomName, options);
}

void QuickMatch::OnJoinedRoom() {
  auto& client = GetWorld().System<net::NetworkClient>();
  std::string scene = map;
  if (const net::Value* v = net::FindProperty(client.RoomProperties(), PropiertiesKeys::MapKey))
    if (auto* text = std::get_if<std::string>(v)) scene = *text;
  client.LoadLevel(scene);
}

void QuickMatch::OnJoinRoomFailed(net::RoomError, const std::string& message) {
  LogLine("Quick match: cannot join \"" + roomName + "\": " + message);
}

void QuickMatch::OnCreateRoomFailed(net::RoomError, const std::string& message) {
  LogLine("Quick match: cannot create \"" + roomName + "\": " + message);
}

}  // namespace fray
