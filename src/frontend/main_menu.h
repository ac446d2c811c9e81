#pragma once
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/sequence.h"
#include "platform/net/network_client.h"

namespace fray {

class Text;
class TextInput;
class ServerList;

/// The main menu: keeps the nickname, connects to the networking service, opens the multiplayer menu in
/// the lobby, runs quick join and quits. It also says what the connection is doing and why it failed.
class MainMenu : public Component, public net::NetworkListener {
 public:
  Ref<TextInput> input_field;
  Ref<Entity> multiplayer_menu;
  Ref<ServerList> server_list;
  bool connecting = false;
  /// Optional: the connection status box, its message and its retry button.
  Ref<Entity> status_panel;
  Ref<Text> status_text;
  Ref<Entity> retry_button;
  /// Optional: the button that takes a player whose connection dropped back into the match's room.
  Ref<Entity> rejoin_button;
  /// Panels the scene keeps active until every component has started (so their labels get translated),
  /// hidden by the menu's start.
  std::vector<Ref<Entity>> hide_on_start;

  void Fields(FieldVisitor& v) override;
  /// Nickname set-up: shows the stored nickname, or makes and stores "Player" + 0..9999.
  void Awake() override;
  /// Hides `hide_on_start`, then shows why the last match ended when its connection dropped.
  void Start() override;

  /// Stores the nickname exactly as typed.
  /// Stores the nickname; while connected the network keeps the old one until the next connection, and the
  /// status line says so.
  void SetName(const std::string& name);
  static constexpr const char* RENAME_NEXT_TIME = "Your new name is used from your next connection on";
  /// Opens the multiplayer menu when in the lobby already, else starts connecting.
  void Connect();
  /// Waits 0.2 s, then refreshes the server list.
  Sequence ShowServerList();
  /// Starts ShowServerList (for a refresh button).
  void RefreshServerList();
  /// Quick join, repeated about every 2 s until the scene changes.
  Sequence QuickJoin();
  /// Starts QuickJoin (for a button).
  void StartQuickJoin();
  /// Hides the multiplayer menu; Connect opens it again at once.
  void CloseMultiplayerMenu();
  /// Reconnects and goes back into the room of the match whose connection dropped.
  void Rejoin();
  void ExitGame();

  void OnJoinedLobby() override;
  void OnDisconnectedFromService(net::DisconnectCause cause, const std::string& reason) override;
  /// A refused room request: the server's reason is shown and logged.
  void OnCreateRoomFailed(net::RoomError error, const std::string& message) override;
  void OnJoinRoomFailed(net::RoomError error, const std::string& message) override;

 private:
  void ShowStatus(const std::string& message, bool offerRetry, bool offerRejoin = false);
  bool Rejoining();
  std::string address_;
  bool reachedLobby_ = false;
  std::string rejoinRoom_;
  net::PropertyTable rejoinProps_;
};

}  // namespace fray
