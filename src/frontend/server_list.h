#pragma once
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/reflection.h"
#include "platform/net/network_client.h"

namespace fray {

class Text;
class TextInput;
class ServerList;

/// The create-room dialog's room name.
struct ServerCreateSetup {
  Ref<TextInput> server_name_input_field;
  void Fields(FieldVisitor& v);
};

/// One row of the room list: name, map and fill of a room as the list showed it when the row was made.
class ServerButton : public Component {
 public:
  Ref<Text> room_name_text;
  Ref<Text> map_name_text;
  Ref<Text> players_text;
  /// Snapshot of the room-list entry the row stands for.
  net::RoomEntry room_info;
  Ref<ServerList> server_list;

  void Fields(FieldVisitor& v) override;
  /// Keeps the entry and the list and writes the row's labels.
  void SetupInfo(const net::RoomEntry& info, ServerList* sl);
  /// Joins the row's room unless the snapshot says it is full.
  void JoinRoom();
};

/// The server browser and the create-room dialog of the multiplayer menu; it loads the room's map when any
/// room is entered.
class ServerList : public Component, public net::NetworkListener {
 public:
  Ref<Entity> button_parent;
  TemplateRef server_button;
  ServerCreateSetup server_create_setup;
  std::vector<Ref<Entity>> buttons_list;
  int max_props = 800;
  int max_vehicles = 100;
  std::string map = "SkiFi_City";
  int max_players = 10;
  int current_props = 400;
  int current_vehicles = 50;
  std::string gamemode = "Normal";
  /// Bots that fill the room this dialog creates, run in this client's process; 0: none.
  int bots = 0;
  /// The round length of a team room: 0 short, 1 standard (the defaults), 2 long.
  int round_length = 1;
  /// Optional: a label that shows the dialog's settings as they stand.
  Ref<Text> settings_text;
  /// Optional: the join-by-name field that `ConnectTypedRoom` reads.
  Ref<TextInput> room_name_input;
  /// Optional: the props and vehicles fields, rewritten with the stored value after each change.
  Ref<TextInput> props_input;
  Ref<TextInput> vehicles_input;
  /// One underline per max-players button, in the order of the choices; the current choice's is shown.
  std::vector<Ref<Entity>> max_players_marks;

  void Fields(FieldVisitor& v) override;
  void Update() override;

  /// Rebuilds the rows from the lobby's room list.
  void UpdateServerList();
  /// Quick join step: joins the last listed room of `gamemode`, else creates a room on a random map.
  void AutoJoin();
  /// Creates a room from the dialog's settings.
  void CreateServer();
  /// Joins the room of exactly this name.
  void ConnectRoom(const std::string& name);
  /// Joins the room named in `room_name_input`.
  void ConnectTypedRoom();
  /// 0 "SkiFi_City", 1 "Moon"; anything else keeps the map.
  void SetMap(int number);
  void SetMap(const std::string& name);
  /// 0 "Normal", 1 "Capture The Flag", 2 "Territory Control"; anything else keeps the mode.
  void SetMode(int i);
  /// Index into 2, 4, 8, 12; anything else keeps the maximum.
  void SetMaxPlayers(int i);
  /// Index into 0, 1, 3, 5, 7, 11 bots; anything else keeps the number.
  void SetBots(int i);
  /// 0 short (2 captures, 100 points, 5 min), 1 standard (3, 200, 10 min), 2 long (5, 400, 20 min); anything
  /// else keeps the length. Only team rooms carry it.
  void SetRoundLength(int i);
  /// Decimal text clamped into 0..max_props (0..max_vehicles); text that is no integer changes nothing.
  void SetMaxProps(const std::string& text);
  void SetMaxVehicles(const std::string& text);

  /// The dialog's settings as one line ("SkiFi_City · Normal · 10 players · 400 props · 50 vehicles").
  std::string SettingsLine() const;

  void OnJoinedRoom() override;
  void OnJoinRoomFailed(net::RoomError error, const std::string& message) override;
  void OnCreateRoomFailed(net::RoomError error, const std::string& message) override;

 private:
  std::string botRoom_;  // the room created with bots asked for, until it is entered
};

/// Parses a whole decimal integer with an optional sign; false for anything else (blank, "12a", overflow).
bool ParseDecimal(const std::string& text, long long& out);

}  // namespace fray
