#include "frontend/quick_match.h"

#include <algorithm>

#include "frontend/room_map.h"
#include "match/player_manager.h"
#include "match/propierties_keys.h"
#include "match/round_manager.h"
#include "match/teams.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/render/world_text.h"
#include "util/my_utils.h"

namespace fray {

namespace {

// Join and create requests one quick match makes before it gives up: enough for a room that filled, closed
// or was created by someone else at the same moment, and a fresh room after that.
constexpr int MAX_REQUESTS = 4;
// The server sends the room list right after the lobby join; this only guards against a list that never
// comes.
constexpr float LIST_WAIT = 1.0f;

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::optional<std::string> PickQuickMatchRoom(const std::vector<net::RoomEntry>& rooms,
                                              const std::string& map, const std::vector<std::string>& skip) {
  for (auto it = rooms.rbegin(); it != rooms.rend(); ++it) {
    if (!it->open || Contains(skip, it->name)) continue;
    if (it->maxPlayers != 0 && it->playerCount >= it->maxPlayers) continue;
    const net::Value* v = net::FindProperty(it->props, PropiertiesKeys::MapKey);
    const std::string* roomMap = v ? std::get_if<std::string>(v) : nullptr;
    if (roomMap && *roomMap == map) return it->name;
  }
  return std::nullopt;
}

void QuickMatch::Fields(FieldVisitor& v) {
  v("map", map);
  v("gameMode", gameMode);
  v("roundSeconds", roundSeconds);
  v("roomName", roomName);
  v("create", create);
  v("maxPlayers", maxPlayers);
}

void QuickMatch::Awake() {
  GetWorld().DontDestroyOnLoad(GetEntity());
}

void QuickMatch::Start() {
  // Already in the lobby: its room list came with the lobby join.
  auto& client = GetWorld().System<net::NetworkClient>();
  if (client.InLobby()) Enter(client.RoomList());
}

void QuickMatch::OnJoinedLobby() {
  if (asked_) return;
  if (!Searching()) return Enter({});
  // The room list follows the lobby join.
  waitingForList_ = true;
  waitedForList_ = 0;
}

void QuickMatch::OnRoomListChanged(const std::vector<net::RoomEntry>& rooms) {
  if (waitingForList_) Enter(rooms);
}

void QuickMatch::Update() {
  if (waitingForList_ && (waitedForList_ += GetWorld().DeltaTime()) > LIST_WAIT) {
    LogLine("Quick match: no room list from the lobby; creating a room");
    Enter({});
  }
  if (entered_ && GetWorld().Time() >= nextMeetCheck_) {
    nextMeetCheck_ = GetWorld().Time() + 0.5f;
    LogMetPlayers();
  }
}

void QuickMatch::Enter(const std::vector<net::RoomEntry>& rooms) {
  waitingForList_ = false;
  if (asked_) return;
  asked_ = true;
  if (!create) return Join(roomName);
  if (!roomName.empty()) return Create(roomName);
  if (auto room = PickQuickMatchRoom(rooms, map, refused_)) return Join(*room);
  // A name of the map's own first, so that two players creating at the same moment meet in one room: the
  // second create is refused and joins the first one's room instead.
  std::string name = "Quick " + map;
  bool listed =
      std::any_of(rooms.begin(), rooms.end(), [&](const net::RoomEntry& r) { return r.name == name; });
  if (listed || Contains(refused_, name)) name += " " + MyUtils::CreateRandomString(6);
  Create(name);
}

void QuickMatch::Join(const std::string& name) {
  pending_ = name;
  ++requests_;
  LogLine("Quick match: joining \"" + name + "\"");
  GetWorld().System<net::NetworkClient>().JoinRoom(name);
}

void QuickMatch::Create(const std::string& name) {
  pending_ = name;
  ++requests_;
  LogLine("Quick match: creating \"" + name + "\" on " + map);
  net::RoomOptions options;
  options.maxPlayers = static_cast<uint8_t>(std::clamp(maxPlayers, 1, 255));
  options.props = {{PropiertiesKeys::MapKey, net::Value(map)},
                   {PropiertiesKeys::GameMode, net::Value(gameMode)}};
  options.lobbyKeys = {PropiertiesKeys::MapKey, PropiertiesKeys::GameMode};
  if (roundSeconds > 0 && IsTeamMode(ParseGameMode(gameMode)))
    options.props.push_back({TIME_LIMIT_KEY, net::Value(int32_t(roundSeconds))});
  GetWorld().System<net::NetworkClient>().CreateRoom(name, options);
}

void QuickMatch::OnJoinedRoom() {
  auto& client = GetWorld().System<net::NetworkClient>();
  std::string scene;
  if (const net::Value* v = net::FindProperty(client.RoomProperties(), PropiertiesKeys::MapKey))
    if (auto* text = std::get_if<std::string>(v)) scene = *text;
  // The same check as the server list's: a room made by another client may name anything.
  if (!IsMapScene(GetWorld(), scene)) {
    LogLine("Quick match: room \"" + client.RoomName() + "\" names no map of this game (\"" + scene +
            "\"); leaving it");
    client.LeaveRoom();
    return;
  }
  entered_ = true;
  client.LoadLevel(scene);
}

void QuickMatch::OnJoinRoomFailed(net::RoomError, const std::string& message) {
  LogLine("Quick match: cannot join \"" + pending_ + "\": " + message);
  if (!Searching()) return;
  refused_.push_back(pending_);
  Retry();
}

void QuickMatch::OnCreateRoomFailed(net::RoomError error, const std::string& message) {
  LogLine("Quick match: cannot create \"" + pending_ + "\": " + message);
  if (!create || error != net::RoomError::NAME_TAKEN) return;
  // A named room that exists is the one to join.
  if (!Searching()) return Join(pending_);
  // Someone made a room of this name a moment ago: that is the room to meet in, unless it is already full.
  if (requests_ < MAX_REQUESTS) return Join(pending_);
  Retry();
}

void QuickMatch::Retry() {
  if (entered_) return;
  if (requests_ >= MAX_REQUESTS) {
    LogError("Quick match: giving up after " + std::to_string(requests_) + " refused requests");
    return;
  }
  asked_ = false;
  Enter(GetWorld().System<net::NetworkClient>().RoomList());
}

void QuickMatch::LogMetPlayers() {
  auto& client = GetWorld().System<net::NetworkClient>();
  for (PlayerManager* player : GetWorld().FindObjectsOfType<PlayerManager>()) {
    auto* view = player->GetComponent<net::NetworkView>();
    if (!view || view->IsMine() || met_.count(view->Owner())) continue;
    const net::NetworkPlayer* owner = client.Player(view->Owner());
    if (!owner) continue;
    // The name a player reads above the character, which is what meeting someone means here.
    std::string shown = owner->nickname;
    if (player->nick_name)
      if (auto* label = player->nick_name->GetComponentInChildren<WorldText>(true)) shown = label->text;
    met_.insert(view->Owner());
    LogLine("Quick match: met \"" + shown + "\" (actor " + std::to_string(view->Owner()) + ")");
  }
}

}  // namespace fray
