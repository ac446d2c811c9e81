#include "world/bonus_manager.h"

#include <string>

#include "hud/chat_manager.h"
#include "match/game_manager.h"
#include "match/player_manager.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "util/translation.h"
#include "weapons/weapon_manager.h"

namespace fray {

BonusManager* BonusManager::Instance() {
  return World::CurrentInstance<BonusManager>();
}

void BonusManager::Fields(FieldVisitor& v) {
  v("max_bonus_count", max_bonus_count);
  v("spawn_points", spawn_points);
}

void BonusManager::Awake() {
  GetWorld().SetInstance(this);
  game_manager = GetComponent<GameManager>();
  spawn_points_bool.assign(spawn_points.size(), false);
}

void BonusManager::Start() {
  if (GetWorld().System<net::NetworkClient>().IsMasterClient())
    StartSequence("MasterClientLogic", MasterClientLogic());
}

void BonusManager::OnMasterSwitched(const net::NetworkPlayer&) {
  LogLine("SwithMasterClient");
  if (!GetWorld().System<net::NetworkClient>().IsMasterClient()) return;
  // One schedule at a time, even if the mastership comes back to a client whose old loop has not yet ended.
  StopSequence("MasterClientLogic");
  StartSequence("MasterClientLogic", MasterClientLogic());
}

bool BonusManager::AddBonus(int spawn_point) {
  if (spawn_point < 0 || spawn_point >= static_cast<int>(spawn_points_bool.size())) {
    LogLine("BonusManager: a bonus names point " + std::to_string(spawn_point) + ", the map has " +
            std::to_string(spawn_points_bool.size()));
    return false;
  }
  number_bonus += 1;
  spawn_points_bool[spawn_point] = true;
  return true;
}

void BonusManager::DeleteBonus(int spawn_point) {
  if (spawn_point < 0 || spawn_point >= static_cast<int>(spawn_points_bool.size())) return;
  number_bonus -= 1;
  spawn_points_bool[spawn_point] = false;
}

namespace {
// What a weapon bonus fills, as a player calls it.
const char* KindWords(BonusType type) {
  switch (type) {
    case BonusType::M4A1:
    case BonusType::AK47:
      return "rifle";
    case BonusType::Shotgun:
      return "shotgun";
    default:
      return "rocket launcher";
  }
}

void SayInChat(const std::string& line, bool gave) {
  if (ChatManager* chat = ChatManager::Instance()) chat->PostPickupLine(line, gave);
}
}  // namespace

bool BonusManager::UseBonus(BonusType type) {
  Entity* player = game_manager ? game_manager->player.Get() : nullptr;
  if (!player) return false;
  static const char* const NAMES[BONUS_TYPE_COUNT] = {"Health", "M4A1", "AK47", "Shotgun", "RPG"};
  std::string bonus = Translation::Text(NAMES[static_cast<int>(type)]);
  auto say = [&](const char* pattern, bool gave, const std::string& a = "", const std::string& b = "") {
    SayInChat(Translation::Fill(Translation::Text(pattern), bonus, a, b), gave);
  };
  if (type == BonusType::Hp) {
    auto* pm = player->GetComponent<PlayerManager>();
    if (!pm) return false;
    float before = pm->current_hp;
    pm->AddHp(HP_BONUS);
    int gained = static_cast<int>(pm->current_hp) - static_cast<int>(before);
    if (pm->current_hp <= before) {
      say("{0} bonus: health is full", false);
      return false;
    }
    say("{0} bonus: +{1} health", true, std::to_string(gained));
    return true;
  }
  auto* wm = player->GetComponent<WeaponManager>();
  if (!wm) return false;
  CarriedWeapons before = wm->Carried();
  Weapon* filled = wm->AddWeapon(static_cast<int>(type));
  if (!filled) {
    say("{0} bonus: you carry no {1}", false, Translation::Text(KindWords(type)));
    return false;
  }
  for (const auto& item : before.items)
    if (item.name == filled->Name() && item.clip == filled->AMMO_IN_CLIP &&
        item.reserve == filled->HAS_AMMO) {
      say("{0} bonus: your {1} is full", false, Translation::Text(filled->Name()));
      return false;
    }
  say("{0} bonus: {1} {2}", true, Translation::Text(filled->Name()),
      std::to_string(filled->AMMO_IN_CLIP) + "/" + std::to_string(filled->HAS_AMMO));
  return true;
}

int BonusManager::GetRandomPoint() {
  int n = static_cast<int>(spawn_points_bool.size());
  if (n == 0) return -1;
  int start = GetWorld().GetRandom().Range(0, n);
  for (int k = 0; k < n; ++k) {
    int i = (start + k) % n;
    if (!spawn_points_bool[i]) return i;
  }
  return -1;
}

Sequence BonusManager::MasterClientLogic() {
  auto& net = GetWorld().System<net::NetworkClient>();
  while (net.IsMasterClient()) {
    // Below the cap only: a count above it (two schedules overlapping at a hand-over) must not grow further.
    if (number_bonus < max_bonus_count) {
      // With every point taken the pass waits for the next one instead of searching for ever.
      int point = GetRandomPoint();
      if (point >= 0 && spawn_points[point]) {
        int kind = GetWorld().GetRandom().Range(0, BONUS_TYPE_COUNT);
        Entity& at = *spawn_points[point];
        net.Instantiate("Bonus", at.Position(), at.Rotation(), 0,
                        {net::Value(int32_t(kind)), net::Value(int32_t(point))}, true);
      }
    }
    co_await Wait(INTERVAL);
  }
}

}  // namespace fray
