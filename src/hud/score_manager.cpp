#include "hud/score_manager.h"

#include <optional>

#include "hud/chat_format.h"
#include "hud/chat_manager.h"
#include "hud/gui_manager.h"
#include "hud/score_order.h"
#include "match/match_mode.h"
#include "match/player_properties.h"
#include "match/propierties_keys.h"
#include "match/rpc.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/network_client.h"
#include "platform/ui/ui.h"
#include "util/translation.h"

namespace fray {

namespace {
Color Mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1};
}

std::string TeamScoreLabel(Team team, int score) {
  std::string name = team == Team::Red ? "RED" : "BLUE";
  return Translation::Text(name) + "  " + std::to_string(score);
}

// Kill lines carry nicknames; the first player of that name tells the team.
Team TeamOfNickname(const std::string& nickname) {
  MatchMode* mode = MatchMode::Instance();
  if (!mode) return Team::None;
  for (const net::NetworkPlayer* p : World::Current()->System<net::NetworkClient>().Players())
    if (p->nickname == nickname) return mode->TeamOf(p->actor);
  return Team::None;
}
}  // namespace

ScoreManager* ScoreManager::Instance() {
  return World::CurrentInstance<ScoreManager>();
}

void ScoreManager::Fields(FieldVisitor& v) {
  v("player_button_template", player_button_template);
}

void ScoreManager::Awake() {
  GetWorld().SetInstance(this);
}

void ScoreManager::Rpcs(net::RpcRegistry& rpc) {
  CatalogueRpc(rpc, "KillMessage", &ScoreManager::KillMessage);
}

void ScoreManager::Start() {
  // A player back from a dropped connection finds the counts the room kept for it; everyone else starts
  // at 0.
  if (const net::NetworkPlayer* me = GetWorld().System<net::NetworkClient>().LocalPlayer()) {
    if (!net::FindProperty(me->props, PropiertiesKeys::Kills)) PlayerProperties::SetKills(*me, 0);
    if (!net::FindProperty(me->props, PropiertiesKeys::Deaths)) PlayerProperties::SetDeaths(*me, 0);
  }
}

void ScoreManager::Update() {
  if (!GetWorld().System<Input>().GetButtonDown("Score")) return;
  GuiManager* gui = GuiManager::Instance();
  if (!gui || !gui->players_list) return;
  gui->players_list->SetActive(!gui->players_list->ActiveSelf());
  // Read after the toggle, so closing skips the rebuild. An open board is a snapshot; later kills
  // appear when it is opened again.
  if (gui->players_list->ActiveSelf()) GetScorePlayers();
}

void ScoreManager::GetScorePlayers() {
  struct Entry {
    const net::NetworkPlayer* player;
    int kills;
    int deaths;
  };
  std::vector<Entry> entries;
  for (const net::NetworkPlayer* p : GetWorld().System<net::NetworkClient>().Players())
    entries.push_back({p, PlayerProperties::GetKills(*p), PlayerProperties::GetDeaths(*p)});
  SortScoreEntries(entries);

  for (auto& row : players_button_list)
    if (row) GetWorld().Destroy(*row);
  players_button_list.clear();

  GuiManager* gui = GuiManager::Instance();
  Entity* root = gui ? gui->players_list_root.Get() : nullptr;
  auto addRow = [&](const std::string& name, int kills, int deaths, std::optional<Color> color) {
    Entity* row = GetWorld().Instantiate(player_button_template.name, {}, Quaternion::Identity(), root);
    if (!row) return false;
    players_button_list.push_back(row);
    row->SetLocalScale({1, 1, 1});
    auto texts = row->GetComponentsInChildren<Text>(true);
    if (texts.size() < 3) return true;
    texts[0]->text = name;
    texts[1]->text = std::to_string(kills);
    texts[2]->text = std::to_string(deaths);
    if (color)
      for (Text* t : texts) t->color = *color;
    return true;
  };
  MatchMode* mode = MatchMode::Instance();
  if (!mode || !mode->TeamPlay()) {
    for (const Entry& e : entries)
      if (!addRow(ChatFormat::Nickname(e.player->nickname), e.kills, e.deaths, std::nullopt)) return;
    return;
  }
  // Teams: each team's line with its score and totals, then its players; players not yet placed last.
  for (Team team : {Team::Red, Team::Blue, Team::None}) {
    int kills = 0, deaths = 0, members = 0;
    for (const Entry& e : entries)
      if (mode->TeamOf(e.player->actor) == team) kills += e.kills, deaths += e.deaths, ++members;
    if (team == Team::None && members == 0) continue;
    if (team != Team::None) {
      std::string label = TeamScoreLabel(team, mode->State().score[TeamIndex(team)]);
      if (!addRow(label, kills, deaths, TeamColor(team))) return;
    }
    for (const Entry& e : entries)
      if (mode->TeamOf(e.player->actor) == team &&
          !addRow(ChatFormat::Nickname(e.player->nickname), e.kills, e.deaths,
                  Mix(TeamColor(team), Color::White(), 0.55f)))
        return;
  }
}

void ScoreManager::KillMessage(const std::string& killer, const std::string& killed) {
  auto& net = GetWorld().System<net::NetworkClient>();
  // Only the player who died reports its death; anyone else could raise a friend's kills at will.
  const net::NetworkPlayer* victim = net.Player(net.CurrentRpc().sender);
  if (!victim || victim->nickname != killed) {
    LogLine("KillMessage refused: actor " + std::to_string(net.CurrentRpc().sender) + " is not '" + killed +
            "'");
    return;
  }
  MatchMode* mode = MatchMode::Instance();
  if (ChatManager* chat = ChatManager::Instance()) {
    if (mode && mode->TeamPlay())
      chat->PostMassage(ChatFormat::TeamKillLine(killer, TeamMarkupColor(TeamOfNickname(killer)), killed,
                                                 TeamMarkupColor(TeamOfNickname(killed))));
    else
      chat->PostKillMessage(killer, killed);
  }
  // Credit by actor: of two players of one nickname only the one who killed counts it.
  const net::NetworkPlayer* me = net.LocalPlayer();
  if (me && killer == me->nickname && killed != me->nickname &&
      PlayerProperties::GetKillerActor(*victim) == me->actor)
    PlayerProperties::AddKills(*me, 1);
}

}  // namespace fray
