#include "world/pick_up_weapon.h"

#include <array>
#include <charconv>

#include "hud/chat_manager.h"
#include "hud/gui_manager.h"
#include "match/game_manager.h"
#include "match/player_manager.h"
#include "match/rpc.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/ui/ui.h"
#include "util/translation.h"
#include "weapons/weapon_manager.h"

namespace fray {

namespace {
constexpr float ARMOR_CAP = 70;
constexpr float VEST_ARMOR = 50;
constexpr float HELMET_ARMOR = 20;
constexpr const char* ARMOR_ICON = "Icons/armor_icon";
constexpr const char* WEAPON_ICON = "Icons/ak_icon";

bool IsHelmet(const std::string& item) {
  return item.find("Helmet") != std::string::npos;
}

// The shortest decimal form that reads back as the same value: 50 shows "50", 72.5 shows "72.5".
std::string DecimalText(float value) {
  std::array<char, 32> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  return ec == std::errc() ? std::string(buf.data(), end) : std::to_string(value);
}

Button* ButtonOf(const GuiManager& gui) {
  return gui.pickup_button ? gui.pickup_button->GetComponent<Button>() : nullptr;
}

Text* CaptionOf(const GuiManager& gui) {
  return gui.pickup_button ? gui.pickup_button->GetComponentInChildren<Text>(true) : nullptr;
}

void Say(const std::string& line, bool gave) {
  if (ChatManager* chat = ChatManager::Instance()) chat->PostPickupLine(line, gave);
}
}  // namespace

bool IsArmorItem(const std::string& item) {
  return item == "Armor" || IsHelmet(item);
}

// The cap is tested before the addition, so the sum may pass it: at 70 a vest gives 120, and a
// helmet is then refused. From 0, a vest and then a helmet give 50 and 70.
bool TakeArmorItem(const std::string& item, float& current_armor, bool& hasArmor, bool& hasHelmet) {
  if (item == "Armor" && !hasArmor) {
    if (current_armor <= ARMOR_CAP) {
      current_armor += VEST_ARMOR;
      hasArmor = true;
    }
    // A vest returns false even when it was added, because the result only tells the caller
    // whether to show the helmet.
    return false;
  }
  if (IsHelmet(item) && !hasHelmet && current_armor <= ARMOR_CAP) {
    current_armor += HELMET_ARMOR;
    hasHelmet = true;
    return true;
  }
  return false;
}

void PickUpWeapon::Fields(FieldVisitor& v) {
  v("pickUp", pickUp);
  v("allPickups", allPickups);
  v("lid", lid);
  v("lidOpen", lidOpen);
}

void PickUpWeapon::Awake() {
  StartSequence("Init", Init());
}

void PickUpWeapon::Rpcs(net::RpcRegistry& rpc) {
  CatalogueRpc(rpc, "RPC_Destroy", &PickUpWeapon::RPC_Destroy);
}

// The wait comes first in the loop, so the choice is made 0.1 s after Awake at the earliest.
Sequence PickUpWeapon::Init() {
  // Each client chooses for itself, once its own player is there.
  for (;;) {
    co_await Wait(INIT_INTERVAL);
    GameManager* gm = GameManager::Instance();
    if (gm && gm->player) break;
  }
  if (allPickups.empty()) {
    LogLine("PickUpWeapon: the crate \"" + GetEntity().Name() + "\" has no items");
    co_return;
  }
  int index = GetWorld().GetRandom().Range(0, static_cast<int>(allPickups.size()));
  if (allPickups[index]) pickUp = allPickups[index]->Name();
}

bool PickUpWeapon::IsLocalPlayer(const Collider& other) const {
  GameManager* gm = GameManager::Instance();
  return gm && gm->player && &other.GetEntity() == gm->player.Get();
}

void PickUpWeapon::Offer(Collider& other) {
  // Until the item is chosen there is nothing to offer: an empty caption would match an empty item.
  if (pickUp.empty() || !IsLocalPlayer(other)) return;
  GuiManager* gui = GuiManager::Instance();
  if (!gui || !gui->pickup_button) return;
  gui->pickup_button->SetActive(true);
  Button* button = ButtonOf(*gui);
  if (!button) return;
  button->onClick.RemoveAllListeners();
  bool armor = IsArmorItem(pickUp);
  if (auto* image = gui->pickup_button->GetComponent<Image>())
    image->sprite.path = armor ? ARMOR_ICON : WEAPON_ICON;
  Ref<PickUpWeapon> self(this);
  button->onClick.AddListener([self, armor] {
    if (!self) return;
    if (armor)
      self->PickUpArmor();
    else
      self->PickUpTheWeapon();
  });
  if (Text* caption = CaptionOf(*gui)) caption->text = Translation::Text(pickUp);
  if (!lidOpen && lid) {
    lid->SetPosition(lid->Position() + Vector3(0, LID_LIFT, 0));
    lidOpen = true;
  }
  for (auto& item : allPickups)
    if (item && item->Name() == pickUp) item->SetActive(true);
}

void PickUpWeapon::OnTriggerExit(Collider& other) {
  if (!IsLocalPlayer(other)) return;
  GuiManager* gui = GuiManager::Instance();
  if (!gui) return;
  if (Button* button = ButtonOf(*gui)) button->onClick.RemoveAllListeners();
  HideButton();
}

// Hiding the button leaves its caption in place, so a matching text alone does not prove a current
// offer; the button must be shown as well.
void PickUpWeapon::OnDestroy() {
  GuiManager* gui = GuiManager::Instance();
  Button* button = gui ? ButtonOf(*gui) : nullptr;
  if (!button || !gui->pickup_button->ActiveSelf() || !ButtonOffersMine()) return;
  button->onClick.RemoveAllListeners();
  HideButton();
}

bool PickUpWeapon::ButtonOffersMine() const {
  GuiManager* gui = GuiManager::Instance();
  Text* caption = gui ? CaptionOf(*gui) : nullptr;
  return caption && !pickUp.empty() && caption->text == Translation::Text(pickUp);
}

void PickUpWeapon::HideButton() {
  if (GuiManager* gui = GuiManager::Instance(); gui && gui->pickup_button)
    gui->pickup_button->SetActive(false);
}

void PickUpWeapon::UseUp() {
  // Two players at one crate both ask; the master client gives it to the first request it gets, and the
  // item is taken only once the crate's view is ours.
  if (asking_) return;
  asking_ = true;
  auto& net = GetWorld().System<net::NetworkClient>();
  if (net.IsMasterClient())
    Decide(net.LocalActor());
  else
    SendRpc(*this, "RPC_Destroy");
}

void PickUpWeapon::Decide(int taker) {
  auto* view = GetComponent<net::NetworkView>();
  // Already given: the loser hears it from the ownership change to the winner.
  if (!view || !view->IsMine() || view->Owner() != 0 || given_) return;
  given_ = true;
  view->TransferOwnership(taker);
}

void PickUpWeapon::OnOwnershipChanged(int owner, int) {
  auto& net = GetWorld().System<net::NetworkClient>();
  if (owner == 0) {
    given_ = false;  // the winner left before it took the crate away: it stands for the next
    return;
  }
  if (owner != net.LocalActor()) {
    if (asking_) {
      asking_ = false;
      if (ChatManager* chat = ChatManager::Instance())
        chat->PostGreenMessage(Translation::Text(std::string(CRATE_TAKEN)));
      HideButton();
    }
    return;
  }
  if (asking_) Give();
  asking_ = false;
  // Removed through the server, so that players who join later do not see it.
  net.Destroy(GetEntity());
}

void PickUpWeapon::OnOwnershipRefused(int, const std::string&) {
  asking_ = false;
}

void PickUpWeapon::Give() {
  GameManager* gm = GameManager::Instance();
  if (!gm || !gm->player) return;
  if (IsArmorItem(pickUp)) {
    PlayerManager* pm = gm->player->GetComponent<PlayerManager>();
    if (!pm) return;
    float before = pm->current_armor;
    bool hadVest = pm->hasArmor, hadHelmet = pm->hasHelmet;
    if (TakeArmorItem(pickUp, pm->current_armor, pm->hasArmor, pm->hasHelmet) && pm->helmet)
      pm->helmet->SetActive(true);
    std::string item = Translation::Text(pickUp);
    if (pm->current_armor > before)
      Say(Translation::Fill(Translation::Text("{0}: +{1} armor"), item, DecimalText(pm->current_armor - before)),
          true);
    else if ((pickUp == "Armor" && hadVest) || (pickUp != "Armor" && hadHelmet))
      Say(Translation::Fill(Translation::Text("{0}: you already wear one"), item), false);
    else
      Say(Translation::Fill(Translation::Text("{0}: armor above {1}, nothing added"), item, DecimalText(ARMOR_CAP)),
          false);
    if (GuiManager* gui = GuiManager::Instance(); gui && gui->armor_text)
      gui->armor_text->text = DecimalText(pm->current_armor);
    return;
  }
  WeaponManager* wm = gm->player->GetComponent<WeaponManager>();
  if (!wm) return;
  if (Weapon* w = wm->WeaponNamed(pickUp)) {
    wm->AddWeaponToInventory(pickUp);
    Say(Translation::Fill(Translation::Text("Picked up {0} {1}"), Translation::Text(pickUp),
                   std::to_string(w->AMMO_IN_CLIP) + "/" + std::to_string(w->HAS_AMMO)),
        true);
  } else {
    LogLine("PickUpWeapon: the player has no weapon named \"" + pickUp + "\"");
    Say(Translation::Fill(Translation::Text("{0}: this character cannot carry it"), Translation::Text(pickUp)), false);
  }
}

void PickUpWeapon::PickUpTheWeapon() {
  GameManager* gm = GameManager::Instance();
  WeaponManager* wm = gm && gm->player ? gm->player->GetComponent<WeaponManager>() : nullptr;
  if (wm && ButtonOffersMine()) UseUp();
  HideButton();
}

void PickUpWeapon::PickUpArmor() {
  GameManager* gm = GameManager::Instance();
  PlayerManager* pm = gm && gm->player ? gm->player->GetComponent<PlayerManager>() : nullptr;
  if (pm && ButtonOffersMine()) UseUp();
  HideButton();
}

void PickUpWeapon::RPC_Destroy() {
  // A request to take this crate: the master client decides, for the request's real sender.
  Decide(GetWorld().System<net::NetworkClient>().CurrentRpc().sender);
}

}  // namespace fray
