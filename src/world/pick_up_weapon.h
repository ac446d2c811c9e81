#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/net/network_view.h"

namespace fray {

/// Armor items and their effect on the numbers: an "Armor" vest adds 50 and a helmet (any name containing
/// "Helmet") 20, each only once and only while armor is at most 70. Returns true when a helmet was put on.
bool TakeArmorItem(const std::string& item, float& current_armor, bool& hasArmor, bool& hasHelmet);
/// True for the items that PickUpArmor hands out.
bool IsArmorItem(const std::string& item);

/// The green chat line of a player whose crate went to someone else.
inline constexpr std::string_view CRATE_TAKEN = "taken";

/// A weapon crate: it holds one item, chosen by each client for itself; the local player walking in opens
/// it and offers the item on the HUD's pickup button. Taking it asks the master client, which hands the
/// crate's view to the first taker; that player gets the item and removes the crate through the server.
class PickUpWeapon : public Component, public net::RpcReceiver, public net::OwnershipListener {
 public:
  std::string pickUp;
  std::vector<Ref<Entity>> allPickups;
  Ref<Entity> lid;
  bool lidOpen = false;

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void Rpcs(net::RpcRegistry& rpc) override;
  void OnTriggerEnter(Collider& other) override { Offer(other); }
  void OnTriggerStay(Collider& other) override { Offer(other); }
  void OnTriggerExit(Collider& other) override;
  /// A crate that goes while the HUD offers its item (someone else took it) takes the offer with it.
  void OnDestroy() override;

  /// Chooses the item once the local player exists, checking every 0.1 s.
  Sequence Init();
  /// The pickup button's action for weapons.
  void PickUpTheWeapon();
  /// The pickup button's action for vests and helmets: the crate is used up even when nothing was added.
  void PickUpArmor();
  /// A taker's request (sent to Others): the master client hands the crate to its sender unless it is gone.
  void RPC_Destroy();
  /// The master's answer: ours (the item is taken and the crate removed) or someone else's ("taken").
  void OnOwnershipChanged(int owner, int by) override;
  void OnOwnershipRefused(int owner, const std::string& reason) override;

  static constexpr float INIT_INTERVAL = 0.1f;
  static constexpr float LID_LIFT = 1.2f;

 private:
  bool IsLocalPlayer(const Collider& other) const;
  void Offer(Collider& other);
  /// True while the pickup button still offers this crate's item.
  bool ButtonOffersMine() const;
  void HideButton();
  void UseUp();
  void Decide(int taker);
  void Give();
  bool asking_ = false;  // this client asked for the crate and waits for the answer
  bool given_ = false;   // on the master: the crate is promised to someone
};

}  // namespace fray
