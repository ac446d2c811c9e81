#include "platform/net/net_components.h"

#include "platform/core/component_registry.h"
#include "platform/net/network_animator.h"
#include "platform/net/network_transform.h"
#include "platform/net/network_view.h"

namespace fray {

void RegisterNetComponents() {
  using R = ComponentRegistry;
  R::Add<net::NetworkView>("NetworkView");
  R::Add<net::NetworkTransform>("NetworkTransform");
  R::Add<net::NetworkAnimator>("NetworkAnimator");
}

}  // namespace fray
