#pragma once
#include <vector>

#include "platform/core/component.h"
#include "platform/net/network_client.h"
#include "world/bonus.h"

namespace fray {

class GameManager;

/// The bonus schedule and count: every client counts the bonuses it has; the master client creates one every
/// 5 s at a free bonus point while fewer than `max_bonus_count` exist, and a new master client takes over.
class BonusManager : public Component, public net::NetworkListener {
 public:
  /// The bonus manager of the current world, or nullptr.
  static BonusManager* Instance();

  int max_bonus_count = 3;
  std::vector<Ref<Entity>> spawn_points;
  int number_bonus = 0;
  std::vector<bool> spawn_points_bool;
  Ref<GameManager> game_manager;

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void Start() override;
  void OnMasterSwitched(const net::NetworkPlayer& player) override;

  /// A bonus came into existence on point `spawn_point`; false (logged) for a point the map does not have.
  bool AddBonus(int spawn_point);
  /// A counted bonus on `spawn_point` went away.
  void DeleteBonus(int spawn_point);
  /// Applies a bonus to the local player: health +50, or a full refill of the carried weapon of that kind.
  /// The HUD says what it gave, or why it gave nothing (health full, no weapon of that kind, already
  /// full); false when it gave nothing, so the bonus stays for someone it helps.
  bool UseBonus(BonusType type);
  /// The master client's schedule: a pass at once, then one every INTERVAL seconds while it is master.
  Sequence MasterClientLogic();
  /// A free bonus point chosen at random, or -1 when every point holds a bonus.
  int GetRandomPoint();

  static constexpr float INTERVAL = 5;
  static constexpr float HP_BONUS = 50;
};

}  // namespace fray
