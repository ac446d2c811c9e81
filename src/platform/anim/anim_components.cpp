#include "platform/anim/anim_components.h"

#include "platform/anim/animator.h"
#include "platform/core/component_registry.h"

namespace fray {

void RegisterAnimComponents() {
  using R = ComponentRegistry;
  R::Add<Animator>("Animator");
}

}  // namespace fray
