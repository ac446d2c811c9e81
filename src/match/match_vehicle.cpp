#include "match/match_vehicle.h"

#include "match/game_manager.h"
#include "match/player_manager.h"
#include "platform/core/world.h"
#include "platform/net/network_client.h"

namespace fray {

void MatchVehicle::AppearInMatch() {
  if (GameManager* gm = GameManager::Instance()) gm->VehicleAppeared(GetEntity());
}

bool PlayerIsDead(const Entity& player) {
  auto* vitals = player.GetComponent<PlayerManager>();
  return vitals && vitals->death;
}

Entity* PlayerCameraOf(const Entity& player) {
  auto* vitals = player.GetComponent<PlayerManager>();
  return vitals ? vitals->camera.Get() : nullptr;
}

std::optional<Vitals> VitalsOf(const Entity& player) {
  auto* vitals = player.GetComponent<PlayerManager>();
  if (!vitals) return std::nullopt;
  return vitals->Kept();
}

void GiveVitals(Entity& player, const Vitals& kept) {
  if (auto* vitals = player.GetComponent<PlayerManager>()) vitals->TakeOver(kept);
}

Entity* PutLocalPlayerOnFoot(Vector3 at) {
  GameManager* gm = GameManager::Instance();
  if (!gm) return nullptr;
  auto& net = gm->GetWorld().System<net::NetworkClient>();
  gm->player = net.Instantiate(gm->PlayerTemplateName(), at, Quaternion::Identity(), 0);
  return gm->player.Get();
}

}  // namespace fray
