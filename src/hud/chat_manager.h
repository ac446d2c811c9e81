#pragma once
#include <optional>
#include <string>

#include "platform/core/component.h"
#include "platform/math/color.h"
#include "platform/net/network_client.h"
#include "platform/net/network_view.h"

namespace fray {

/// Short-lived lines in the HUD's chat area: chat, join and leave notices, kills, warnings.
class ChatManager : public Component, public net::NetworkListener, public net::RpcReceiver {
 public:
  static ChatManager* Instance();

  TemplateRef message_template;
  float destroy_time = 2;

  void Fields(FieldVisitor& v) override;
  void Awake() override;

  /// Shows `message` as it is (a line of the game's own).
  void PostMassage(const std::string& message);
  /// The RPC `PostMassage`: another player's chat message, shown as a chat line under its sender's name.
  void PostMassageRpc(const std::string& message);
  /// Shows the local player's chat line here and sends it to the others.
  void SendMessagePlayer(const std::string& message);
  void PostKillMessage(const std::string& killer, const std::string& killed);
  /// A whole line in red.
  void PostWarning(const std::string& message);
  /// A whole line in the warning yellow.
  void PostGreenMessage(const std::string& message);
  /// What a pickup gave, as a plain line, or what it could not give, in the warning yellow.
  void PostPickupLine(const std::string& line, bool gave);

  void Rpcs(net::RpcRegistry& rpc) override;
  void OnPlayerEntered(const net::NetworkPlayer& player) override;
  void OnPlayerLeft(const net::NetworkPlayer& player) override;

 private:
  void ShowLine(const std::string& text, std::optional<Color> color);
};

}  // namespace fray
