#include "bots/bot_pickups.h"

#include "bots/bot_buttons.h"
#include "bots/bot_senses.h"
#include "bots/bot_stats.h"
#include "hud/gui_manager.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"
#include "world/bonus.h"
#include "world/pick_up_weapon.h"

namespace fray::bots {

namespace {

constexpr float ITEM_RANGE = 22;

}  // namespace

void Pickups::Update(World& w, Entity& self, bool fighting, BotStats& stats) {
  // The HUD offers what an open crate holds: take it, once, as a person would; it counts when the offer goes
  // with the press (a refused or stale offer stays on the screen).
  GuiManager* gui = GuiManager::Instance();
  bool offered = gui && gui->pickup_button && gui->pickup_button->ActiveInHierarchy();
  float now = w.Time();
  if (pressed_ && !offered) {
    ++stats.pickups;
    item_ = nullptr;
  }
  if (!offered || now - pressedAt_ > 1.0f) pressed_ = false;
  if (offered && !pressed_ && now >= nextPress_ && Press(w, gui->pickup_button->GetComponent<Button>())) {
    pressed_ = true;
    pressedAt_ = now;
    nextPress_ = now + 1.0f;
  }
  // A bonus the bot stood on that has gone or is taken was its own (the game decides between two at once).
  if (nearBonus_) {
    auto* bonus = nearBonus_->GetComponent<Bonus>();
    if (!bonus || bonus->got || !nearBonus_->ActiveInHierarchy()) {
      ++stats.pickups;
      nearBonus_ = nullptr;
    }
  } else if (nearBonusHad_) {
    ++stats.pickups;
  }
  nearBonusHad_ = false;
  nearBonus_ = nullptr;
  for (Bonus* bonus : w.FindObjectsOfType<Bonus>())
    if (!bonus->got && Vector3::Distance(Flat(self.Position()), Flat(bonus->GetEntity().Position())) < 1.6f) {
      nearBonus_ = &bonus->GetEntity();
      nearBonusHad_ = true;
    }
  if (item_ && !item_->ActiveInHierarchy()) item_ = nullptr;
  if (item_)
    if (auto* bonus = item_->GetComponent<Bonus>(); bonus && bonus->got) item_ = nullptr;
  if (item_ || fighting) return;
  Entity* best = nullptr;
  float bestDistance = ITEM_RANGE;
  Vector3 eye = self.Position() + Vector3(0, WAYPOINT_RAY_HEIGHT, 0);
  auto consider = [&](Entity& e) {
    float d = Vector3::Distance(self.Position(), e.Position());
    if (d >= bestDistance) return;
    if (!Clear(w, eye, e.Position() + Vector3(0, 0.3f, 0), &self, &e)) return;
    best = &e;
    bestDistance = d;
  };
  for (PickUpWeapon* crate : w.FindObjectsOfType<PickUpWeapon>()) consider(crate->GetEntity());
  for (Bonus* bonus : w.FindObjectsOfType<Bonus>())
    if (!bonus->got) consider(bonus->GetEntity());
  item_ = best;
}

}  // namespace fray::bots
