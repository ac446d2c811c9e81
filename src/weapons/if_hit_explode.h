#pragma once
#include <string>

#include "platform/core/component.h"

namespace fray {

/// A map hazard that blows up a vehicle crashing into it: an explosion at the contact, 2.5 s later the
/// vehicle is removed everywhere and its seated driver gets a fresh player at a spawn point.
class IfHitExplode : public Component {
 public:
  bool doOnce = true;

  void OnCollisionEnter(const Collision& collision) override;

  static constexpr float DELAY = 2.5f;

 private:
  Sequence Explode(Ref<Entity> vehicle, std::string name, int viewId);
  /// True when the local network player sits in the vehicle with view `viewId`.
  bool LocalPlayerSitsIn(int viewId) const;
  void RestoreOnFootHud(const std::string& vehicleName);
};

}  // namespace fray
