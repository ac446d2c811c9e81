/*
 * Removes an entity after a delay, with Start choosing between a local timed destroy and a
 * sequence that waits and then destroys through the network client.
 */
#include "weapons/destroy_time.h"

#include "platform/core/world.h"
#include "platform/net/network_client.h"

namespace fray {

void DestroyTime::Fields(FieldVisitor& v) {
  v("time", time);
  v("NetworkDestroy", NetworkDestroy);
}

void DestroyTime::Start() {
  if (NetworkDestroy)
    StartSequence("DelayedNetworkDestroy", DelayedNetworkDestroy());
  else
    GetWorld().Destroy(GetEntity(), time);
}

Sequence DestroyTime::DelayedNetworkDestroy() {
  co_await Wait(time);
  GetWorld().System<net::NetworkClient>().Destroy(GetEntity());
}

}  // namespace fray
