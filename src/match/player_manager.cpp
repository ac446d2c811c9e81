#include "match/player_manager.h"

#include "hud/gui_manager.h"
#include "hud/score_manager.h"
#include "match/game_manager.h"
#include "match/match_mode.h"
#include "match/player_properties.h"
#include "match/player_vitals.h"
#include "match/rpc.h"
#include "platform/anim/animator.h"
#include "platform/audio/sound_source.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/network_client.h"
#include "platform/net/network_view.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/world_text.h"
#include "weapons/weapon_manager.h"
#include "world/prop.h"

namespace fray {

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

bool PlayerManager::IsMine() const {
  auto* view = GetComponent<net::NetworkView>();
  return view && view->IsMine();
}

void PlayerManager::Awake() {
  rig = GetComponent<Rigidbody>();
  animator = GetComponent<Animator>();
  audio_source = GetComponent<SoundSource>();
  game_manager = GameManager::Instance();
  if (IsMine()) {
    if (camera) {
      camera->SetParent(nullptr);
      camera->SetActive(true);
    }
    if (GuiManager* gui = GuiManager::Instance())
      if (gui->hp_text) gui->hp_text->text = TruncatedLabel(current_hp);
  } else {
    if (rig) rig->SetKinematic(true);
    if (nick_name) {
      nick_name->SetActive(true);
      auto* view = GetComponent<net::NetworkView>();
      const net::NetworkPlayer* owner =
          view ? GetWorld().System<net::NetworkClient>().Player(view->Owner()) : nullptr;
      if (auto* label = nick_name->GetComponentInChildren<WorldText>(true))
        label->text = owner ? owner->nickname : "";
    }
  }
}

void PlayerManager::Rpcs(net::RpcRegistry& rpc) {
  CatalogueRpc(rpc, "TakeDamage", &PlayerManager::TakeDamage);
  CatalogueRpc(rpc, "Death", &PlayerManager::Death);
}

void PlayerManager::Update() {
  if (IsMine() && GetWorld().System<Input>().GetButtonDown("Remove")) RemoveObject();
}

void PlayerManager::RemoveObject() {
  if (!look_camera) return;
  RaycastHit hit;
  if (!Physics::Raycast(GetWorld(), look_camera->Position(), look_camera->Forward(), REMOVE_DISTANCE, hit) ||
      !hit.entity || !hit.entity->CompareTag(Vocabulary::TAG_PROP))
    return;
  auto* prop = hit.entity->GetComponent<Prop>();
  if (!prop || prop->take || prop->local_take) return;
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
  if (gui->hp_text) gui->hp_text->text = TruncatedLabel(current_hp);
}

void PlayerManager::TakeDamage(float damage, const std::string& fromPlayerId) {
  TakeDamageFrom(damage, fromPlayerId, GetWorld().System<net::NetworkClient>().CurrentRpc().sender);
}

void PlayerManager::TakeDamageFrom(float damage, const std::string& fromPlayerId, int attackerActor) {
  auto* view = GetComponent<net::NetworkView>();
  if (view && !TeamDamageHurts(GetWorld(), attackerActor, view->Owner())) return;
  if (IsMine()) {
    Vitals v{current_hp, current_armor, hasArmor, hasHelmet};
    DamageOutcome out = ApplyDamage(v, damage);
    current_hp = v.current_hp;
    current_armor = v.current_armor;
    hasArmor = v.hasArmor;
    hasHelmet = v.hasHelmet;
    if (out.hideHelmet && helmet) helmet->SetActive(false);
    WriteLabels();
    if (current_hp <= 0 && !death) {
      const net::NetworkPlayer* me = GetWorld().System<net::NetworkClient>().LocalPlayer();
      if (ScoreManager* score = ScoreManager::Instance())
        SendRpc(*score, "KillMessage", fromPlayerId, me ? me->nickname : std::string());
      Death();
      SendRpc(*this, "Death");
      if (GuiManager* gui = GuiManager::Instance()) gui->RespawnPanelActive();
    }
  }
  if (animator) animator->SetTrigger("Damaged");
}

void PlayerManager::Death() {
  if (audio_source && death_audio) audio_source->PlayOneShot(death_audio);
  if (weapon_manager) weapon_manager->OnPlayerDeath();
  if (IsMine()) {
    death = true;
    if (MatchMode* mode = MatchMode::Instance()) mode->LocalPlayerDied(GetEntity());
    if (animator) animator->SetBool("death", true);
    if (const net::NetworkPlayer* me = GetWorld().System<net::NetworkClient>().LocalPlayer())
      PlayerProperties::AddDeaths(*me, 1);
  }
}

void PlayerManager::AddHp(float count) {
  Vitals v{current_hp, current_armor, hasArmor, hasHelmet};
  AddHealth(v, count);
  current_hp = v.current_hp;
  if (GuiManager* gui = GuiManager::Instance())
    if (gui->hp_text) gui->hp_text->text = TruncatedLabel(current_hp);
}

}  // namespace fray
