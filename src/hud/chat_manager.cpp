#include "hud/chat_manager.h"

#include "hud/chat_format.h"
#include "hud/gui_manager.h"
#include "match/rpc.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"

namespace fray {

ChatManager* ChatManager::Instance() {
  return World::CurrentInstance<ChatManager>();
}

void ChatManager::Fields(FieldVisitor& v) {
  v("message_template", message_template);
  v("destroy_time", destroy_time);
}

void ChatManager::Awake() {
  GetWorld().SetInstance(this);
}

void ChatManager::Rpcs(net::RpcRegistry& rpc) {
  CatalogueRpc(rpc, "PostMassage", &ChatManager::PostMassageRpc);
}

void ChatManager::ShowLine(const std::string& text, std::optional<Color> color) {
  GuiManager* gui = GuiManager::Instance();
  // With no HUD or chat area the line is dropped, not kept for later.
  if (!gui || !gui->chat) return;
  Entity* line = GetWorld().Instantiate(message_template.name, {}, Quaternion::Identity(), gui->chat.Get());
  if (!line) return;
  line->SetLocalScale({1, 1, 1});
  if (auto* label = line->GetComponentInChildren<Text>(true)) {
    label->text = text;
    // Without a colour the label keeps the one from its template.
    if (color) label->color = *color;
  }
  GetWorld().Destroy(*line, destroy_time);
}

void ChatManager::PostMassage(const std::string& message) {
  ShowLine(message, std::nullopt);
}

void ChatManager::PostMassageRpc(const std::string& message) {
  // The line is made here, with the name the server knows the sender by: a sender cannot write another
  // player's name, or markup, into it.
  auto& net = GetWorld().System<net::NetworkClient>();
  const net::NetworkPlayer* sender = net.Player(net.CurrentRpc().sender);
  if (!sender) return;
  PostMassage(ChatFormat::ChatLine(sender->nickname, message));
}

void ChatManager::SendMessagePlayer(const std::string& message) {
  const net::NetworkPlayer* me = GetWorld().System<net::NetworkClient>().LocalPlayer();
  PostMassage(ChatFormat::ChatLine(me ? me->nickname : "", message));
  SendRpc(*this, "PostMassage", message);
}

void ChatManager::PostKillMessage(const std::string& killer, const std::string& killed) {
  ShowLine(ChatFormat::KillLine(killer, killed), std::nullopt);
}

void ChatManager::PostWarning(const std::string& message) {
  ShowLine(message, ChatFormat::WARNING_COLOR);
}

void ChatManager::PostGreenMessage(const std::string& message) {
  ShowLine(message, ChatFormat::GREEN_MESSAGE_COLOR);
}

void ChatManager::PostPickupLine(const std::string& line, bool gave) {
  if (gave)
    PostMassage(line);
  else
    PostGreenMessage(line);
}

void ChatManager::OnPlayerEntered(const net::NetworkPlayer& player) {
  PostMassage(ChatFormat::JoinLine(player.nickname));
}

void ChatManager::OnPlayerLeft(const net::NetworkPlayer& player) {
  PostMassage(ChatFormat::LeaveLine(player.nickname));
}

}  // namespace fray
