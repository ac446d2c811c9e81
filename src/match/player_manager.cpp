#include "match/player_manager.h"

#include <cmath>

#include "hud/chat_format.h"
#include "hud/gui_manager.h"
#include "hud/score_manager.h"
#include "match/damage_check.h"
#include "match/game_manager.h"
#include "match/match_mode.h"
#include "match/player_properties.h"
#include "match/player_vitals.h"
#include "match/rpc.h"
#include "platform/anim/animator.h"
#include "platform/audio/sound_source.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/network_client.h"
#include "platform/net/network_view.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/render_system.h"
#include "platform/render/world_text.h"
#include "util/translation.h"
#include "weapons/weapon_manager.h"
#include "world/prop.h"

namespace fray {

namespace {
constexpr const char* SPAWN_PROTECTION_HINT = "Spawn protection (firing ends it)";
}  // namespace

void PlayerManager::Fields(FieldVisitor& v) {
  v("helmet", helmet);
  v("hasArmor", hasArmor);
  v("hasHelmet", hasHelmet);
  v("current_hp", current_hp);
  v("current_armor", current_armor);
  v("camera", camera);
  v("look_camera", look_camera);
  v("death_audio", death_audio);
  v("nick_name", nick_name);
  v("weapon_manager", weapon_manager);
}

// A player without a network view counts as not owned, so it takes the remote path throughout.
bool PlayerManager::IsMine() const {
  auto* view = GetComponent<net::NetworkView>();
  return view && view->IsMine();
}

void PlayerManager::Awake() {
  rig = GetComponent<Rigidbody>();
  animator = GetComponent<Animator>();
  audio_source = GetComponent<SoundSource>();
  game_manager = GameManager::Instance();
  if (auto* view = GetComponent<net::NetworkView>()) {
    const net::ValueList& data = view->InstantiationData();
    int32_t mark = 0;
    if (!data.empty() && net::FromValue(data[0], mark) && mark == SPAWNED_MARK) {
      spawned_at_ = GetWorld().Time();
      protected_until_ = spawned_at_ + SPAWN_PROTECTION_SECONDS;
    }
  }
  if (IsMine()) {
    if (camera) {
      camera->SetParent(nullptr);
      camera->SetActive(true);
    }
    if (GuiManager* gui = GuiManager::Instance())
      if (gui->hp_text) gui->hp_text->text = HealthLabel(current_hp);
  } else {
    if (rig) rig->SetKinematic(true);
    if (nick_name) {
      nick_name->SetActive(true);
      auto* view = GetComponent<net::NetworkView>();
      const net::NetworkPlayer* owner =
          view ? GetWorld().System<net::NetworkClient>().Player(view->Owner()) : nullptr;
      if (auto* label = nick_name->GetComponentInChildren<WorldText>(true))
        label->text = owner ? ChatFormat::PlainNickname(owner->nickname) : "";
    }
  }
}

void PlayerManager::Rpcs(net::RpcRegistry& rpc) {
  CatalogueRpc(rpc, "TakeDamage", &PlayerManager::TakeDamageRpc);
  CatalogueRpc(rpc, "Death", &PlayerManager::DeathRpc);
}

void PlayerManager::Update() {
  if (IsMine() && GetWorld().System<Input>().GetButtonDown("Remove")) RemoveObject();
  if (IsMine() && !death && GetEntity().Position().y < OUT_OF_WORLD_Y) {
    // Nothing to land on down there: the fall is the player's own death, spawn protection or not.
    protected_until_ = 0;
    const net::NetworkPlayer* me = GetWorld().System<net::NetworkClient>().LocalPlayer();
    TakeDamage(current_hp + current_armor + 1, me ? me->nickname : std::string(), me ? me->actor : 0);
  }
  // A copy learns that the owner fired from its weapon stream.
  if (!IsMine() && weapon_manager && weapon_manager->network_attack) EndSpawnProtection();
  if (protected_until_ >= 0) Shimmer();
}

bool PlayerManager::SpawnProtected() const {
  return GetWorld().Time() < protected_until_;
}

void PlayerManager::EndSpawnProtection() {
  protected_until_ = 0;
}

void PlayerManager::Shimmer() {
  bool on = SpawnProtected();
  if (shimmer_colors_.empty() && on)
    for (Renderer* r : GetEntity().GetComponentsInChildren<Renderer>(true))
      shimmer_colors_.push_back({r, r->color});
  if (!on) {
    for (auto& [renderer, color] : shimmer_colors_)
      if (renderer) renderer->color = color;
    shimmer_colors_.clear();
    protected_until_ = -1;
    return;
  }
  // A pale blue pulse, four times a second.
  float pulse = 0.5f + 0.5f * std::sin(GetWorld().Time() * 8 * 3.14159265f);
  Color tint(0.55f + 0.45f * pulse, 0.8f + 0.2f * pulse, 1.0f, 1.0f);
  for (auto& [renderer, color] : shimmer_colors_)
    if (renderer) renderer->color = Color(color.r * tint.r, color.g * tint.g, color.b * tint.b, color.a);
  if (IsMine()) {
    auto& screen = GetWorld().System<RenderSystem>();
    GuiStyle style;
    style.fontSize = 22;
    style.alignment = TextAnchor::UpperCenter;
    style.normalTextColor = Color(0.6f, 0.9f, 1.0f, 1.0f);
    GetWorld().System<ImmediateGui>().Label(
        {0, screen.ScreenHeight() * 0.22f, static_cast<float>(screen.ScreenWidth()), 30},
        Translation::Text(SPAWN_PROTECTION_HINT), style);
  }
}

void PlayerManager::RemoveObject() {
  if (!look_camera) return;
  RaycastHit hit;
  if (!Physics::Raycast(GetWorld(), look_camera->Position(), look_camera->Forward(), REMOVE_DISTANCE, hit) ||
      !hit.entity || !hit.entity->CompareTag(Vocabulary::TAG_PROP))
    return;
  auto* prop = hit.entity->GetComponent<Prop>();
  // A prop that is held, by the networked or the local flag, stays where it is.
  if (!prop || prop->take || prop->local_take) return;
  // The owner destroys the prop over the network directly; anyone else sends "Remove" on the
  // prop's own view instead.
  if (prop->IsMine())
    GetWorld().System<net::NetworkClient>().Destroy(*hit.entity);
  else
    SendRpc(*prop, "Remove");
}

void PlayerManager::OnDisable() {
  if (camera) GetWorld().Destroy(*camera);
}

void PlayerManager::WriteLabels() {
  GuiManager* gui = GuiManager::Instance();
  if (!gui) return;
  if (gui->armor_text) gui->armor_text->text = TruncatedLabel(current_armor);
  if (gui->hp_text) gui->hp_text->text = HealthLabel(current_hp);
}

void PlayerManager::TakeDamageRpc(float damage, const std::string& fromPlayerId) {
  auto& net = GetWorld().System<net::NetworkClient>();
  int sender = net.CurrentRpc().sender;
  if (IsMine()) {
    std::string why = CheckDamage(GetWorld(), GetEntity(), sender, damage, fromPlayerId);
    if (!why.empty()) {
      if (why != OVER_BUDGET) LogLine("TakeDamage refused: " + why);
      return;
    }
  }
  TakeDamage(damage, fromPlayerId, sender);
}

void PlayerManager::TakeDamage(float damage, const std::string& fromPlayerId, int fromActor) {
  if (SpawnProtected()) return;
  // In a team mode a teammate's hit does nothing; the attacker's own explosions still hurt it.
  if (auto* view = GetComponent<net::NetworkView>();
      view && !TeamDamageHurts(GetWorld(), fromActor, view->Owner()))
    return;
  if (IsMine()) {
    if (GameManager* gm = GameManager::Instance(); gm && fromActor > 0) gm->HitBy(fromActor);
    Vitals v{current_hp, current_armor, hasArmor, hasHelmet};
    DamageOutcome out = ApplyDamage(v, damage);
    current_hp = v.current_hp;
    current_armor = v.current_armor;
    hasArmor = v.hasArmor;
    hasHelmet = v.hasHelmet;
    if (out.hideHelmet && helmet) helmet->SetActive(false);
    WriteLabels();
    if (current_hp <= 0 && !death) {
      auto& net = GetWorld().System<net::NetworkClient>();
      const net::NetworkPlayer* me = net.LocalPlayer();
      // Ahead of the kill message on the same ordered channel: receivers credit the killer by actor.
      if (me) PlayerProperties::SetKillerActor(*me, fromActor);
      if (ScoreManager* score = ScoreManager::Instance())
        SendRpc(*score, "KillMessage", fromPlayerId, me ? me->nickname : std::string());
      Death();
      SendRpc(*this, "Death");
      if (GuiManager* gui = GuiManager::Instance()) gui->RespawnPanelActive();
    }
  }
  if (animator) animator->SetTrigger("Damaged");
}

void PlayerManager::DeathRpc() {
  // Only a player's own client reports its death: anyone else could make a living player's hits count
  // for nothing.
  auto* view = GetComponent<net::NetworkView>();
  int sender = GetWorld().System<net::NetworkClient>().CurrentRpc().sender;
  if (!view || sender != view->Owner()) {
    LogLine("Death refused: actor " + std::to_string(sender) + " does not own this player");
    return;
  }
  Death();
}

void PlayerManager::Death() {
  reported_dead = true;
  if (audio_source && death_audio) audio_source->PlayOneShot(death_audio);
  if (weapon_manager) weapon_manager->OnPlayerDeath();
  seen_dead_ = true;
  if (IsMine()) {
    death = true;
    if (MatchMode* mode = MatchMode::Instance()) mode->LocalPlayerDied(GetEntity());
    if (animator) animator->SetBool("death", true);
    if (const net::NetworkPlayer* me = GetWorld().System<net::NetworkClient>().LocalPlayer())
      PlayerProperties::AddDeaths(*me, 1);
  }
}

void PlayerManager::TakeOver(const Vitals& kept) {
  current_hp = kept.current_hp;
  current_armor = kept.current_armor;
  hasArmor = kept.hasArmor;
  hasHelmet = kept.hasHelmet;
  if (helmet) helmet->SetActive(hasHelmet);
  if (IsMine()) WriteLabels();
}

void PlayerManager::AddHp(float count) {
  Vitals v{current_hp, current_armor, hasArmor, hasHelmet};
  AddHealth(v, count);
  current_hp = v.current_hp;
  if (GuiManager* gui = GuiManager::Instance())
    if (gui->hp_text) gui->hp_text->text = HealthLabel(current_hp);
}

}  // namespace fray
