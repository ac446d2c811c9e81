#include "frontend/server_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "frontend/bot_fill_request.h"
#include "frontend/room_map.h"
#include "match/game_manager.h"
#include "match/propierties_keys.h"
#include "match/round_manager.h"
#include "match/teams.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"

namespace fray {

namespace {

// SetMaxPlayers repeats the length of this table as its bound 4, and max_players_marks follows its
// order, so a change here touches both.
constexpr int MAX_PLAYER_CHOICES[] = {2, 4, 8, 12};
constexpr int BOT_CHOICES[] = {0, 1, 3, 5, 7, 11};

// A missing key and a value of another type both give an empty string, which OnJoinedRoom treats
// as a room without a map.
std::string StringProperty(const net::PropertyTable& props, const char* key) {
  if (const net::Value* v = net::FindProperty(props, key))
    if (auto* text = std::get_if<std::string>(v)) return *text;
  return {};
}

}  // namespace

// `out` is written only on success, so callers keep their own value on bad text.
bool ParseDecimal(const std::string& text, long long& out) {
  if (text.empty()) return false;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  // Checked by hand because strtoll is more lenient: it would skip the blank in " 12" and stop
  // quietly at the letter in "12a".
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  // strtoll sets errno on overflow but does not clear it on success, so a leftover ERANGE would
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || *end != '\0') return false;
  out = v;
  return true;
}

void ServerCreateSetup::Fields(FieldVisitor& v) {
  v("server_name_input_field", server_name_input_field);
}

// ---- ServerButton

void ServerButton::Fields(FieldVisitor& v) {
  v("room_name_text", room_name_text);
  v("map_name_text", map_name_text);
  v("players_text", players_text);
  v("server_list", server_list);
}

void ServerButton::SetupInfo(const net::RoomEntry& info, ServerList* sl) {
  room_info = info;
  server_list = Ref<ServerList>(sl);
  if (room_name_text) room_name_text->text = info.name;
  if (map_name_text) map_name_text->text = StringProperty(info.props, PropiertiesKeys::MapKey);
  // A room without a limit (0) shows only its player count.
  if (players_text)
    players_text->text = std::to_string(info.playerCount) +
                         (info.maxPlayers != 0 ? "/" + std::to_string(info.maxPlayers) : std::string());
}

void ServerButton::JoinRoom() {
  if (room_info.maxPlayers != 0 && room_info.playerCount >= room_info.maxPlayers) return;
  GetWorld().System<net::NetworkClient>().JoinRoom(room_info.name);
}

// ---- ServerList

void ServerList::Fields(FieldVisitor& v) {
  v("button_parent", button_parent);
  v("server_button", server_button);
  v("server_create_setup", server_create_setup);
  v("buttons_list", buttons_list);
  v("max_props", max_props);
  v("max_vehicles", max_vehicles);
  v("map", map);
  v("max_players", max_players);
  v("current_props", current_props);
  v("current_vehicles", current_vehicles);
  v("gamemode", gamemode);
  v("settings_text", settings_text);
  v("room_name_input", room_name_input);
  v("props_input", props_input);
  v("vehicles_input", vehicles_input);
  v("max_players_marks", max_players_marks);
}

void ServerList::Update() {
  if (settings_text) settings_text->text = SettingsLine();
  // Stops at the shorter of the two lists. The initial maximum of 10 is not among the choices, so
  // no mark is shown until SetMaxPlayers picks one.
  for (size_t k = 0; k < max_players_marks.size() && k < std::size(MAX_PLAYER_CHOICES); ++k)
    if (Entity* mark = max_players_marks[k].Get()) {
      bool chosen = MAX_PLAYER_CHOICES[k] == max_players;
      // Touches the entity only when its state differs, since this runs on every update.
      if (mark->ActiveSelf() != chosen) mark->SetActive(chosen);
    }
}

std::string ServerList::SettingsLine() const {
  return map + "  |  " + gamemode + "  |  " + std::to_string(max_players) + " players  |  " +
         std::to_string(current_props) + " props  |  " + std::to_string(current_vehicles) + " vehicles";
}

void ServerList::UpdateServerList() {
  LogLine("UpdateServerList");
  World& world = GetWorld();
  // Works on a copy of the list, so the rows are built from one fixed state of the lobby.
  std::vector<net::RoomEntry> rooms = world.System<net::NetworkClient>().RoomList();
  for (Ref<Entity>& row : buttons_list)
    if (row) world.Destroy(*row);
  // The handles go together with their entities, so the next rebuild starts from the new rows
  // alone.
  buttons_list.clear();
  for (const net::RoomEntry& room : rooms) {
    Entity* row =
        world.Instantiate(server_button.name, Vector3(), Quaternion::Identity(), button_parent.Get());
    if (!row) continue;
    buttons_list.emplace_back(row);
    // Scale and position are set after the row has its parent, because both are relative to it.
    row->SetLocalScale(Vector3(1, 1, 1));
    row->SetLocalPosition(Vector3(0, 0, 0));
    if (auto* button = row->GetComponent<ServerButton>()) button->SetupInfo(room, this);
  }
}

void ServerList::AutoJoin() {
  UpdateServerList();
  auto& client = GetWorld().System<net::NetworkClient>();
  const net::RoomEntry* picked = nullptr;
  for (const net::RoomEntry& room : client.RoomList()) {
    const net::Value* mode = net::FindProperty(room.props, PropiertiesKeys::GameMode);
    const auto* text = mode ? std::get_if<std::string>(mode) : nullptr;
    // There is no break, so a later match replaces an earlier one and the last listed room wins.
    if (text && *text == gamemode) picked = &room;
  }
  if (picked) {
    client.JoinRoom(picked->name);
    return;
  }
  int r = GetWorld().GetRandom().Range(0, 2);
  LogLine("random map = " + std::to_string(r));
  // A roll of 1 gives "Moon" and any other value "SkiFi_City". The choice is stored in `map`, so
  // CreateServer uses it and the dialog shows it afterwards.
  map = r == 1 ? "Moon" : "SkiFi_City";
  CreateServer();
}

void ServerList::CreateServer() {
  std::string name;
  if (server_create_setup.server_name_input_field) name = server_create_setup.server_name_input_field->text;
  if (name.empty()) name = "Room " + std::to_string(GetWorld().GetRandom().Range(1, 10000));
  net::RoomOptions options;
  options.maxPlayers = static_cast<uint8_t>(max_players);
  options.props = {{PropiertiesKeys::MapKey, net::Value(map)},
                   {PropiertiesKeys::GameMode, net::Value(gamemode)}};
  options.lobbyKeys = {PropiertiesKeys::MapKey, PropiertiesKeys::GameMode};
  // The dialog's limits go with the room, where the master client and every client hold the spawn menu to
  // them.
  options.props.push_back({PROP_LIMIT_KEY, net::Value(int32_t(current_props))});
  options.props.push_back({VEHICLE_LIMIT_KEY, net::Value(int32_t(current_vehicles))});
  if (IsTeamMode(ParseGameMode(gamemode)) && round_length != 1) {
    struct Length {
      int captures, points, seconds;
    };
    constexpr Length LENGTHS[] = {{2, 100, 300}, {3, 200, 600}, {5, 400, 1200}};
    const Length& l = LENGTHS[round_length];
    options.props.push_back({CAPTURE_LIMIT_KEY, net::Value(int32_t(l.captures))});
    options.props.push_back({POINT_LIMIT_KEY, net::Value(int32_t(l.points))});
    options.props.push_back({TIME_LIMIT_KEY, net::Value(int32_t(l.seconds))});
  }
  botRoom_ = bots > 0 ? name : std::string();
  GetWorld().System<net::NetworkClient>().CreateRoom(name, options);
}

void ServerList::ConnectRoom(const std::string& name) {
  GetWorld().System<net::NetworkClient>().JoinRoom(name);
}

void ServerList::ConnectTypedRoom() {
  if (room_name_input) ConnectRoom(room_name_input->text);
}

void ServerList::SetMap(int number) {
  if (number == 0) map = "SkiFi_City";
  if (number == 1) map = "Moon";
}

void ServerList::SetMap(const std::string& name) {
  map = name;
}

void ServerList::SetMode(int i) {
  static const char* MODES[] = {"Normal", "Capture The Flag", "Territory Control"};
  if (i >= 0 && i < 3) gamemode = MODES[i];
}

void ServerList::SetMaxPlayers(int i) {
  if (i >= 0 && i < 4) max_players = MAX_PLAYER_CHOICES[i];
}

void ServerList::SetBots(int i) {
  if (i >= 0 && i < static_cast<int>(std::size(BOT_CHOICES))) bots = BOT_CHOICES[i];
}

void ServerList::SetRoundLength(int i) {
  if (i >= 0 && i <= 2) round_length = i;
}

void ServerList::SetMaxProps(const std::string& text) {
  long long a = 0;
  // Clamping happens in long long, before the cast, so a huge number cannot wrap in int. With
  // max_props at 800, "5000000000" stores 800 and "-5" stores 0.
  if (ParseDecimal(text, a)) current_props = static_cast<int>(std::clamp<long long>(a, 0, max_props));
  // A focused field is left alone so that the text does not change under the player's typing.
  if (props_input && !props_input->IsFocused())
    props_input->SetTextWithoutNotify(std::to_string(current_props));
}

void ServerList::SetMaxVehicles(const std::string& text) {
  long long a = 0;
  // The same clamp against max_vehicles: with 100 as the limit, "250" stores 100.
  if (ParseDecimal(text, a)) current_vehicles = static_cast<int>(std::clamp<long long>(a, 0, max_vehicles));
  if (vehicles_input && !vehicles_input->IsFocused())
    vehicles_input->SetTextWithoutNotify(std::to_string(current_vehicles));
}

void ServerList::OnJoinedRoom() {
  World& world = GetWorld();
  auto& client = world.System<net::NetworkClient>();
  std::string scene = StringProperty(client.RoomProperties(), PropiertiesKeys::MapKey);
  // The map name comes from another client: only a map of the build list may be loaded, never a path.
  if (!IsMapScene(world, scene)) {
    LogLine("Room \"" + client.RoomName() + "\" names no map of this game (\"" + scene + "\"); leaving it");
    client.LeaveRoom();
    return;
  }
  client.LoadLevel(scene);
  // The room this client just made, with bots asked for: the client's main loop starts them, at most as many
  // as leave the places the room has.
  if (!botRoom_.empty() && client.RoomName() == botRoom_) {
    BotFillRequest& fill = world.State<BotFillRequest>();
    fill.room = botRoom_;
    fill.count = max_players > 0 ? std::min(bots, max_players - 1) : bots;
    LogLine("Room \"" + botRoom_ + "\": " + std::to_string(fill.count) + " bots asked for");
  }
  botRoom_.clear();
}

void ServerList::OnCreateRoomFailed(net::RoomError, const std::string&) {
  // If the name was taken and the player then joins that room by name, a leftover value would
  // match it and send bots into someone else's room.
  botRoom_.clear();
}

void ServerList::OnJoinRoomFailed(net::RoomError error, const std::string& message) {
  LogLine("Join room failed (" + std::to_string(static_cast<int>(error)) + "): " + message);
}

}  // namespace fray
