#pragma once
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/net/network_view.h"

namespace fray {

/// Kill credit and the scoreboard of a match.
class ScoreManager : public Component, public net::RpcReceiver {
 public:
  static ScoreManager* Instance();

  TemplateRef player_button_template;
  std::vector<Ref<Entity>> players_button_list;

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void Rpcs(net::RpcRegistry& rpc) override;
  /// Match start: the local player's counters go to 0.
  void Start() override;
  /// "Score" opens and closes the board; opening rebuilds it.
  void Update() override;

  /// The victim's report of a kill: every client shows it, the killer's own client credits itself.
  void KillMessage(const std::string& killer, const std::string& killed);
  /// Rebuilds the rows: one per player, by kills, then deaths.
  void GetScorePlayers();
};

}  // namespace fray
