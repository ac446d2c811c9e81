#pragma once

namespace fray {

/// Room and player property keys of a match.
class PropiertiesKeys {
 public:
  static constexpr const char* MapKey = "Map";
  static constexpr const char* GameMode = "GameMode";
  static constexpr const char* Kills = "Kills";
  static constexpr const char* Deaths = "Deaths";
  /// The view ID of the vehicle a player sits in, -1 on foot.
  static constexpr const char* CurVehicleViewId = "curVehicleViewId";
  /// Present (int 1) on the players a bot plays: the HUD tells the people in a room from the bots, so two
  /// people who want to meet can find each other among them.
  static constexpr const char* Bot = "Bot";
};

}  // namespace fray
