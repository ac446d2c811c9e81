#include "frontend/main_menu.h"

#include "frontend/disconnect_notice.h"
#include "frontend/i18n.h"
#include "frontend/quick_match.h"
#include "frontend/server_list.h"
#include "frontend/service_connection.h"
#include "match/lost_match.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"

namespace fray {

void MainMenu::Fields(FieldVisitor& v) {
  v("input_field", input_field);
  v("multiplayer_menu", multiplayer_menu);
  v("server_list", server_list);
  v("connecting", connecting);
  v("status_panel", status_panel);
  v("status_text", status_text);
  v("retry_button", retry_button);
  v("rejoin_button", rejoin_button);
  v("hide_on_start", hide_on_start);
}

namespace {
std::string MenuText(const std::string& key) {
  const auto& fields = I18n::Fields();
  auto it = fields.find(key);
  return it == fields.end() ? key : it->second;
}
}  // namespace

void MainMenu::Start() {
  for (Ref<Entity>& panel : hide_on_start)
    if (panel) panel->SetActive(false);
  // Back from a match whose connection went: say why, and offer the way back: Retry when the host's own
  // game went away (it serves the room server itself then), Rejoin when the connection to the room server
  // did.
  LostMatch& lost = GetWorld().State<LostMatch>();
  if (!lost.pending) return;
  lost.pending = false;
  if (GetWorld().State<ServiceConnection>().hostIsAnotherPlayer) {
    LogLine(std::string("Connection lost: ") + HOST_LEFT_TEXT);
    ShowStatus(HOST_LEFT_TEXT, true);
    return;
  }
  std::string message = DisconnectReasonText(lost.cause, lost.reason);
  rejoinRoom_ = lost.room;
  rejoinProps_ = lost.roomProps;
  LogLine("Connection lost: " + message);
  ShowStatus(message, false, !rejoinRoom_.empty());
}

void MainMenu::Rejoin() {
  if (rejoinRoom_.empty()) return;
  World& world = GetWorld();
  // The quick match that brought the player in, if it did, else one of its own for the way back.
  auto found = world.FindObjectsOfType<QuickMatch>();
  QuickMatch* quick =
      found.empty() ? &world.CreateEntity("Rejoin").AddComponent<QuickMatch>() : found.front();
  quick->Rejoin(rejoinRoom_, rejoinProps_, 0);
  ShowStatus(MenuText("Rejoining...") + " \"" + rejoinRoom_ + "\"", false);
}

void MainMenu::OnCreateRoomFailed(net::RoomError, const std::string& message) {
  LogLine("Create room refused: " + message);
  if (!Rejoining()) ShowStatus(MenuText("The room server refused:") + " " + message, false);
}

void MainMenu::OnJoinRoomFailed(net::RoomError, const std::string& message) {
  LogLine("Join room refused: " + message);
  if (!Rejoining()) ShowStatus(MenuText("The room server refused:") + " " + message, false);
}

bool MainMenu::Rejoining() {
  // Its own requests meet refusals on the way (the room exists: it is joined instead); the status says
  // "Rejoining" meanwhile.
  for (QuickMatch* quick : GetWorld().FindObjectsOfType<QuickMatch>())
    if (quick->Rejoining()) return true;
  return false;
}

void MainMenu::Awake() {
  Preferences& prefs = GetWorld().GetPreferences();
  // Tests for the key rather than for an empty name, so a nickname that was stored empty is kept.
  if (!prefs.HasKey("Nickname"))
    prefs.SetString("Nickname", "Player" + std::to_string(GetWorld().GetRandom().Range(0, 10000)));
  if (input_field) input_field->SetTextWithoutNotify(prefs.GetString("Nickname"));
}

void MainMenu::SetName(const std::string& name) {
  GetWorld().GetPreferences().SetString("Nickname", name);
  // The connection keeps the name it started with; say so instead of leaving the change unexplained.
  auto& client = GetWorld().System<net::NetworkClient>();
  if (!client.IsConnected()) return;
  if (name != client.Nickname())
    ShowStatus(RENAME_NEXT_TIME, false);
  else if (status_panel && status_text && status_text->text == RENAME_NEXT_TIME)
    status_panel->SetActive(false);
}

void MainMenu::Connect() {
  World& world = GetWorld();
  auto& client = world.System<net::NetworkClient>();
  if (client.InLobby()) {
    if (multiplayer_menu) multiplayer_menu->SetActive(true);
    if (status_panel) status_panel->SetActive(false);
    StartSequence("ShowServerList", ShowServerList());
    return;
  }
  client.SetLogLevel(net::NetLogLevel::FULL);
  address_ = world.State<ServiceConnection>().address;
  std::string error;
  bool started = ConnectToService(world, error);
  connecting = true;
  // A second press while the first attempt runs is refused by the network layer; the status stands.
  if (!started && client.Connecting()) return;
  reachedLobby_ = false;
  if (started) {
    ShowStatus("Connecting to " + address_ + "...", false);
  } else {
    LogError("Cannot connect to " + address_ + ": " + error);
    ShowStatus("Cannot connect to " + address_ + ": " + error, true);
  }
}

Sequence MainMenu::ShowServerList() {
  co_await Wait(0.2f);
  if (server_list) server_list->UpdateServerList();
}

void MainMenu::RefreshServerList() {
  StartSequence("ShowServerList", ShowServerList());
}

Sequence MainMenu::QuickJoin() {
  StartSequence("ShowServerList", ShowServerList());
  co_await Wait(2);
  if (auto* own = GetEntity().GetComponent<ServerList>()) own->AutoJoin();
  StopAllSequences();
  // Restarted through StartQuickJoin: clang takes a coroutine that starts itself for endless recursion.
  StartQuickJoin();
}

void MainMenu::StartQuickJoin() {
  StartSequence("QuickJoin", QuickJoin());
}

void MainMenu::CloseMultiplayerMenu() {
  if (multiplayer_menu) multiplayer_menu->SetActive(false);
}

void MainMenu::ExitGame() {
  GetWorld().Quit();
}

void MainMenu::OnJoinedLobby() {
  if (!connecting) return;
  World& world = GetWorld();
  Preferences& prefs = world.GetPreferences();
  // Read here rather than in Connect, so a name typed while the connection was being made still
  // counts.
  world.System<net::NetworkClient>().SetNickname(prefs.HasKey("Nickname") ? prefs.GetString("Nickname") : "");
  reachedLobby_ = true;
  if (status_panel) status_panel->SetActive(false);
  if (multiplayer_menu) multiplayer_menu->SetActive(true);
  StartSequence("ShowServerList", ShowServerList());
}

void MainMenu::OnDisconnectedFromService(net::DisconnectCause cause, const std::string& reason) {
  if (!connecting) return;
  // A room list from a connection that is gone would only take taps that go nowhere.
  if (multiplayer_menu) multiplayer_menu->SetActive(false);
  std::string why = reason;
  // A reason equal to the bare cause name tells the player nothing more, so a plain sentence
  // replaces it; a more specific reason is shown unchanged.
  if (reason == net::CauseName(cause)) {
    switch (cause) {
      case net::DisconnectCause::REFUSED:
        why = "no room server answers there";
        break;
      case net::DisconnectCause::TIMED_OUT:
        why = "the room server stopped answering";
        break;
      case net::DisconnectCause::CLOSED:
        why = "the room server closed the connection";
        break;
      case net::DisconnectCause::LOCAL:
        why = "disconnected";
        break;
    }
  }
  // A bare TIMED_OUT after the lobby reads "Connection to ... lost: the room server stopped
  // answering"; before the lobby the same cause starts with "Cannot connect to".
  ShowStatus(
      (reachedLobby_ ? "Connection to " + address_ + " lost: " : "Cannot connect to " + address_ + ": ") +
          why,
      true);
}

void MainMenu::ShowStatus(const std::string& message, bool offerRetry, bool offerRejoin) {
  if (status_panel) status_panel->SetActive(true);
  if (status_text) status_text->text = message;
  if (retry_button) retry_button->SetActive(offerRetry);
  if (rejoin_button) rejoin_button->SetActive(offerRejoin);
}

}  // namespace fray
