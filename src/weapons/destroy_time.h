#pragma once
#include "platform/core/component.h"

namespace fray {

/// Removes its entity `time` seconds after it starts: everywhere when `NetworkDestroy` is set, else here.
class DestroyTime : public Component {
 public:
  float time = 0;
  bool NetworkDestroy = false;

  void Fields(FieldVisitor& v) override;
  void Start() override;

 private:
  Sequence DelayedNetworkDestroy();
};

}  // namespace fray
