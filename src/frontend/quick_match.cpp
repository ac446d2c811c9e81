#include "frontend/quick_match.h"

#include <algorithm>

#include "frontend/room_map.h"
#include "frontend/service_connection.h"
#include "match/game_manager.h"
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
// A way back in tries to connect this often, for this long: a server restarted within a minute is found.
constexpr float REJOIN_INTERVAL = 1.5f;
constexpr float REJOIN_TIME = 60;

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::optional<std::string> PickQuickMatchRoom(const std::vector<net::RoomEntry>& rooms,
                                              const std::string& map, const std::vector<std::string>& skip,
                                              const std::string& gameMode) {
  for (auto it = rooms.rbegin(); it != rooms.rend(); ++it) {
    if (!it->open || Contains(skip, it->name)) continue;
    if (it->maxPlayers != 0 && it->playerCount >= it->maxPlayers) continue;
    const net::Value* v = net::FindProperty(it->props, PropiertiesKeys::MapKey);
    const std::string* roomMap = v ? std::get_if<std::string>(v) : nullptr;
    // A room without a mode plays "Normal".
    const net::Value* m = net::FindProperty(it->props, PropiertiesKeys::GameMode);
    const std::string* roomMode = m ? std::get_if<std::string>(m) : nullptr;
    if (m && !roomMode) continue;
    if (roomMap && *roomMap == map && (roomMode ? *roomMode : std::string("Normal")) == gameMode)
      return it->name;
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

void QuickMatch::Rejoin(const std::string& room, const net::PropertyTable& roomProps, float firstTryIn) {
  if (room.empty()) return;
  roomName = room;
  create = true;
  auto read = [&roomProps](const char* key, std::string& into) {
    if (const net::Value* v = net::FindProperty(roomProps, key))
      if (auto* text = std::get_if<std::string>(v)) into = *text;
  };
  read(PropiertiesKeys::MapKey, map);
  read(PropiertiesKeys::GameMode, gameMode);
  joinedRoom_ = room;
  joinedProps_ = roomProps;
  asked_ = entered_ = waitingForList_ = false;
  requests_ = 0;
  refused_.clear();
  met_.clear();
  rejoining_ = true;
  nextTry_ = GetWorld().Time() + firstTryIn;
  rejoinUntil_ = GetWorld().Time() + REJOIN_TIME;
  LogLine("Quick match: rejoining \"" + room + "\"");
}

void QuickMatch::OnDisconnectedFromService(net::DisconnectCause cause, const std::string&) {
  // A client that ended its own connection is not lost.
  if (cause == net::DisconnectCause::LOCAL || rejoining_ || !entered_ || !rejoin) return;
  // The server finds the old connection gone about when this client did; a moment later it has given the
  // room's place, and this player's counts, back.
  Rejoin(joinedRoom_, joinedProps_, REJOIN_INTERVAL);
}

void QuickMatch::Update() {
  if (rejoining_) {
    World& world = GetWorld();
    auto& client = world.System<net::NetworkClient>();
    if (world.Time() > rejoinUntil_) {
      rejoining_ = false;
      LogLine("Quick match: giving up rejoining \"" + roomName + "\"");
    } else if (world.Time() >= nextTry_ && !client.HasConnection()) {
      nextTry_ = world.Time() + REJOIN_INTERVAL;
      std::string error;
      if (!ConnectToService(world, error)) LogLine("Quick match: cannot reconnect: " + error);
    } else if (world.Time() >= nextTry_ && client.InLobby() && !client.OnTheWayIntoRoom() && !asked_) {
      // In the lobby again after a refused request (the room directory away, the room full a moment).
      nextTry_ = world.Time() + REJOIN_INTERVAL;
      requests_ = 0;
      Enter({});
    }
  }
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
  if (auto room = PickQuickMatchRoom(rooms, map, refused_, gameMode)) return Join(*room);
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
  options.props.push_back({PROP_LIMIT_KEY, net::Value(int32_t(DEFAULT_PROP_LIMIT))});
  options.props.push_back({VEHICLE_LIMIT_KEY, net::Value(int32_t(DEFAULT_VEHICLE_LIMIT))});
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
  rejoining_ = false;
  lastRefusal_.clear();
  joinedRoom_ = client.RoomName();
  joinedProps_ = client.RoomProperties();
  client.LoadLevel(scene);
}

void QuickMatch::OnJoinRoomFailed(net::RoomError, const std::string& message) {
  LogLine("Quick match: cannot join \"" + pending_ + "\": " + message);
  lastRefusal_ = "cannot join \"" + pending_ + "\": " + message;
  if (rejoining_) {
    asked_ = false;  // asked again from Update, on its rhythm
    nextTry_ = GetWorld().Time() + REJOIN_INTERVAL;
    return;
  }
  if (!Searching()) return;
  refused_.push_back(pending_);
  Retry();
}

void QuickMatch::OnCreateRoomFailed(net::RoomError error, const std::string& message) {
  LogLine("Quick match: cannot create \"" + pending_ + "\": " + message);
  lastRefusal_ = "cannot create \"" + pending_ + "\": " + message;
  if (rejoining_ && error != net::RoomError::NAME_TAKEN) {
    asked_ = false;
    nextTry_ = GetWorld().Time() + REJOIN_INTERVAL;
    return;
  }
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
