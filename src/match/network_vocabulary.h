#pragma once
#include <string_view>
#include <vector>

namespace fray {

/// Who an RPC reaches: everyone (the sender runs it at once), everyone but the sender, or the master client.
enum class RpcTo { All, Others, Master };
/// Argument types of the game's RPCs.
enum class RpcArg { Float, Int, String, Vector };

/// One RPC of the game: its name on the wire, its parameters in wire order and its target set.
struct RpcSpec {
  std::string_view name;
  std::vector<std::pair<std::string_view, RpcArg>> params;
  RpcTo target;
};

/// Every RPC of the game, in one place; senders and handlers are checked against it.
const std::vector<RpcSpec>& RpcCatalogue();
/// The catalogue entry named `name`, or nullptr.
const RpcSpec* FindRpc(std::string_view name);

/// Tags, layer and scene names several subsystems test.
struct Vocabulary {
  static constexpr std::string_view TAG_PLAYER = "Player";
  static constexpr std::string_view TAG_PROP = "Prop";
  static constexpr std::string_view TAG_CAR = "Car";
  static constexpr std::string_view TAG_VEHICLE = "Vehicle";
  static constexpr std::string_view TAG_PICKUP = "PickUp";
  static constexpr std::string_view TAG_PLAYER_CANVAS = "PlayerCanvas";
  static constexpr std::string_view TAG_PLANE_CONTROLS = "PlaneControls";
  /// Entities on this layer make an occupancy sensor report itself occupied.
  static constexpr int LAYER_OCCUPANT = 9;
  static constexpr std::string_view SCENE_MAIN_MENU = "MainMenu";
  static constexpr std::string_view SCENE_SKIFI_CITY = "SkiFi_City";
  static constexpr std::string_view SCENE_MOON = "Moon";
  static constexpr std::string_view SCENE_CONSTRUCT = "Construct";
  /// The identity that prop explosions pass as the attacker.
  static constexpr std::string_view EXPLOSION_IDENTITY = "Explosion";
};

}  // namespace fray
