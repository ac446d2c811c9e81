#pragma once
#include <vector>

#include "platform/core/component.h"
#include "platform/core/reflection.h"
#include "platform/net/network_view.h"

namespace fray {

/// The kind of a bonus, also the index of its visual.
enum class BonusType { Hp, M4A1, AK47, Shotgun, RPG };
FRAY_ENUM_NAMES(BonusType, "Hp", "M4A1", "AK47", "Shotgun", "RPG")
constexpr int BONUS_TYPE_COUNT = 5;

/// A pickup standing on a bonus point: the first local player to touch it on its own client receives it,
/// then it vanishes everywhere and the master client destroys it.
class Bonus : public Component, public net::RpcReceiver {
 public:
  BonusType type = BonusType::Hp;
  std::vector<Ref<Entity>> visual_objects;
  bool got = false;
  int spawn_point = 0;

  void Fields(FieldVisitor& v) override;
  /// Reads kind and point from the instantiation data and shows the kind's visual.
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void Rpcs(net::RpcRegistry& rpc) override;
  void OnTriggerEnter(Collider& other) override;

  /// Every client: the bonus was taken; the master client removes it from the room.
  void PickUp();

 private:
  void ShowVisual(bool shown);
  bool valid_ = false;    // the instantiation data named a kind and a point
  bool counted_ = false;  // the bonus manager counts this bonus
};

}  // namespace fray
