#include "match/match_mode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "hud/chat_format.h"
#include "hud/chat_manager.h"
#include "hud/compass.h"
#include "hud/gui_manager.h"
#include "match/network_vocabulary.h"
#include "match/player_manager.h"
#include "match/player_properties.h"
#include "match/rpc.h"
#include "platform/audio/sound_source.h"
#include "platform/core/world.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/model_renderer.h"
#include "platform/render/world_text.h"
#include "platform/ui/ui.h"
#include "util/translation.h"

namespace fray {

namespace {
// Timers and progress go out at this rate; anything a player sees change at once goes out in its frame.
constexpr double PUBLISH_INTERVAL = 0.2;
constexpr size_t RECENT_EVENTS = 8;
constexpr const char* TEAM_BAND = "Model/Torso/TeamBand";
constexpr int COMPASS_ROWS = 3;
// A flag this far under the lower base has fallen out of the world (players die lower still).
constexpr float FLAG_FLOOR_DEPTH = 30;

std::string Tr(const std::string& key) {
  return Translation::Text(key);
}

std::string Fill(const std::string& pattern, const std::string& a, const std::string& b = "") {
  return Translation::Fill(pattern, a, b);
}

std::string Colored(Team team, const std::string& text) {
  return "<color=" + TeamMarkupColor(team) + ">" + text + "</color>";
}

std::string TeamLabel(Team team) {
  return Tr(team == Team::Red ? "RED" : "BLUE");
}

std::string Clock(float seconds) {
  int s = std::max(0, static_cast<int>(std::ceil(seconds)));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d:%02d", s / 60, s % 60);
  return buf;
}

const char* POINT_NAMES[CONTROL_POINTS] = {"A", "B", "C"};

// The rules' view of a state with its timers and progress left out: what must reach everyone at once.
ModeState Discrete(ModeState s) {
  s.roundTime = s.endTime = s.pointTimer = 0;
  for (FlagState& f : s.flags) {
    f.returnIn = 0;
    if (f.status == FlagStatus::Carried) f.position = {};
  }
  for (PointState& p : s.points) p.progress = 0;
  return s;
}

Color Mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1};
}

int IntProperty(const net::PropertyTable& props, const char* key, int fallback, int low, int high) {
  if (const net::Value* v = net::FindProperty(props, key))
    if (auto* i = std::get_if<int32_t>(v); i && *i >= low && *i <= high) return *i;
  return fallback;
}
}  // namespace

MatchMode* MatchMode::Instance() {
  return World::CurrentInstance<MatchMode>();
}

void MatchMode::Fields(FieldVisitor& v) {
  v("red_base", red_base);
  v("blue_base", blue_base);
  v("control_points", control_points);
  v("flag_sites", flag_sites);
  v("point_sites", point_sites);
  v("flag_touch_radius", flag_touch_radius);
  v("point_radius", point_radius);
  v("capture_audio", capture_audio);
  v("flag_audio", flag_audio);
}

void MatchMode::Awake() {
  GetWorld().SetInstance(this);
  auto& net = GetWorld().System<net::NetworkClient>();
  std::string mode;
  if (const net::Value* v = net::FindProperty(net.RoomProperties(), "GameMode"))
    if (auto* text = std::get_if<std::string>(v)) mode = *text;
  mode_ = ParseGameMode(mode);
  const net::PropertyTable& props = net.RoomProperties();
  limits_.captureLimit = IntProperty(props, CAPTURE_LIMIT_KEY, limits_.captureLimit, 1, 99);
  limits_.pointLimit = IntProperty(props, POINT_LIMIT_KEY, limits_.pointLimit, 10, 10000);
  limits_.timeLimit = static_cast<float>(
      IntProperty(props, TIME_LIMIT_KEY, static_cast<int>(limits_.timeLimit), 30, 24 * 3600));
  if (flag_sites) flag_sites->SetActive(mode_ == GameModeKind::CaptureTheFlag);
  if (point_sites) point_sites->SetActive(mode_ == GameModeKind::TerritoryControl);
}

void MatchMode::Rpcs(net::RpcRegistry& rpc) {
  CatalogueRpc(rpc, "ModeDied", &MatchMode::ModeDied);
}

void MatchMode::Start() {
  if (!TeamPlay()) return;
  audio_ = GetComponent<SoundSource>();
  BuildVisuals();
  ReadPublished();
  if (GetWorld().System<net::NetworkClient>().IsMasterClient()) {
    haveState_ = true;
    PlaceTeams();
    Publish(true);
  }
  ApplyOwnTeam();
}

void MatchMode::Update() {
  if (!TeamPlay()) return;
  auto& net = GetWorld().System<net::NetworkClient>();
  if (!net.InRoom()) return;
  if (!net.IsMasterClient() || !haveState_) ReadPublished();
  if (net.IsMasterClient()) {
    haveState_ = true;
    MasterStep(GetWorld().DeltaTime());
  }
  ApplyOwnTeam();
  UpdateHud();
}

void MatchMode::LateUpdate() {
  if (TeamPlay()) UpdateVisuals();
}

void MatchMode::OnMasterSwitched(const net::NetworkPlayer& player) {
  if (!TeamPlay() || !player.isLocal) return;
  // The last published state is where the rules carry on from.
  ReadPublished();
  haveState_ = true;
  LogLine("MatchMode: carrying on as master from round " + std::to_string(state_.round));
}

Team MatchMode::TeamOf(int actor) const {
  if (auto it = state_.teams.find(actor); it != state_.teams.end()) return it->second;
  if (const net::NetworkPlayer* p = GetWorld().System<net::NetworkClient>().Player(actor))
    return PlayerTeam(*p);
  return Team::None;
}

Team MatchMode::LocalTeam() const {
  return TeamOf(GetWorld().System<net::NetworkClient>().LocalActor());
}

std::string MatchMode::Nick(int actor) const {
  const net::NetworkPlayer* p = GetWorld().System<net::NetworkClient>().Player(actor);
  // Nicknames go into markup: shown as typed, never as markup of their own.
  return p ? ChatFormat::Nickname(p->nickname) : "#" + std::to_string(actor);
}

Entity* MatchMode::PlayerEntityOf(int actor) const {
  Entity* best = nullptr;
  int bestView = -1;
  for (Entity* e : GetWorld().FindAllWithTag(Vocabulary::TAG_PLAYER)) {
    auto* view = e->GetComponent<net::NetworkView>();
    if (!view || view->Owner() != actor || !e->GetComponent<PlayerManager>()) continue;
    // Between a respawn's destroy and build two may stand for one player; the newer counts.
    if (view->viewID > bestView) {
      best = e;
      bestView = view->viewID;
    }
  }
  return best;
}

FlagBases MatchMode::Bases() const {
  FlagBases b;
  if (red_base) b.base[0] = red_base->Position();
  if (blue_base) b.base[1] = blue_base->Position();
  b.touchRadius = flag_touch_radius;
  // Where a player leaves the world, well under both bases.
  b.floor = std::min(b.base[0].y, b.base[1].y) - FLAG_FLOOR_DEPTH;
  return b;
}

std::array<ControlZone, CONTROL_POINTS> MatchMode::Zones() const {
  std::array<ControlZone, CONTROL_POINTS> zones;
  for (int i = 0; i < CONTROL_POINTS; ++i) {
    zones[i].radius = point_radius;
    if (i < static_cast<int>(control_points.size()) && control_points[i])
      zones[i].center = control_points[i]->Position();
    else
      zones[i].radius = 0;  // a map without this point: nobody stands in it
  }
  return zones;
}

std::vector<Entity*> MatchMode::SpawnPointsFor(Team team, const std::vector<Ref<Entity>>& points) const {
  std::vector<Entity*> out;
  for (const auto& p : points)
    if (p) out.push_back(p.Get());
  if (!TeamPlay() || team == Team::None || !red_base || !blue_base) return out;
  Vector3 own = team == Team::Red ? red_base->Position() : blue_base->Position();
  Vector3 other = team == Team::Red ? blue_base->Position() : red_base->Position();
  std::vector<Entity*> half;
  for (Entity* e : out) {
    float dOwn = (e->Position() - own).SqrMagnitude(), dOther = (e->Position() - other).SqrMagnitude();
    // A point right on the middle line belongs to Blue, so the halves never share one.
    if (dOwn < dOther || (dOwn == dOther && team == Team::Blue)) half.push_back(e);
  }
  return half.empty() ? out : half;
}

std::vector<ModePlayer> MatchMode::GatherPlayers() const {
  std::vector<ModePlayer> out;
  auto& net = GetWorld().System<net::NetworkClient>();
  for (const net::NetworkPlayer* p : net.Players()) {
    Entity* e = PlayerEntityOf(p->actor);
    if (!e) continue;
    ModePlayer mp;
    mp.actor = p->actor;
    mp.team = TeamOf(p->actor);
    mp.position = e->Position();
    int view = e->GetComponent<net::NetworkView>()->viewID;
    auto dead = state_.dead.find(p->actor);
    mp.alive = !(dead != state_.dead.end() && dead->second == view);
    if (auto* pm = e->GetComponent<PlayerManager>(); pm && pm->death) mp.alive = false;
    if (const net::Value* v = net::FindProperty(p->props, "curVehicleViewId"))
      if (auto* seat = std::get_if<int32_t>(v)) mp.inVehicle = *seat != 0;
    out.push_back(mp);
  }
  return out;
}

void MatchMode::PlaceTeams() {
  auto& net = GetWorld().System<net::NetworkClient>();
  std::vector<const net::NetworkPlayer*> players = net.Players();
  // A leaver frees its place; its captures stay on the round's record only while it is here.
  for (auto it = state_.teams.begin(); it != state_.teams.end();)
    it = net.Player(it->first) ? std::next(it) : state_.teams.erase(it);
  for (auto it = state_.dead.begin(); it != state_.dead.end();)
    it = net.Player(it->first) ? std::next(it) : state_.dead.erase(it);
  for (const net::NetworkPlayer* p : players) {
    if (state_.teams.contains(p->actor)) continue;
    std::array<int, 2> count{0, 0};
    for (auto& [actor, team] : state_.teams) ++count[TeamIndex(team)];
    Team own = PlayerTeam(*p);
    // A player that already wears a team (the state before this master's last publish) keeps it.
    Team team = own != Team::None ? own : ChooseTeam(count[0], count[1], state_.score[0], state_.score[1]);
    state_.teams[p->actor] = team;
    LogLine("MatchMode: " + p->nickname + " plays for " + std::string(TeamName(team)));
  }
}

void MatchMode::MasterStep(float dt) {
  ModeState before = state_;
  PlaceTeams();
  std::vector<ModePlayer> players = GatherPlayers();
  // A dead player's entry lasts until its new player is there.
  for (auto it = state_.dead.begin(); it != state_.dead.end();) {
    Entity* e = PlayerEntityOf(it->first);
    bool respawned = e && e->GetComponent<net::NetworkView>()->viewID != it->second;
    it = respawned ? state_.dead.erase(it) : std::next(it);
  }
  if (state_.phase == RoundPhase::Playing) {
    if (mode_ == GameModeKind::CaptureTheFlag)
      CaptureTheFlagRules::Step(state_, Bases(), players, dt);
    else
      TerritoryControlRules::Step(state_, Zones(), players, dt);
  }
  if (RoundManager::Step(state_, mode_, limits_, dt)) {
    // A new round evens out teams that leavers left lopsided: the latest joiners of the bigger team move.
    std::array<int, 2> count{0, 0};
    for (auto& [actor, team] : state_.teams) ++count[TeamIndex(team)];
    for (auto it = state_.teams.rbegin(); it != state_.teams.rend() && std::abs(count[0] - count[1]) > 1;
         ++it) {
      int big = count[0] > count[1] ? 0 : 1;
      if (TeamIndex(it->second) != big) continue;
      it->second = TeamAt(1 - big);
      --count[big];
      ++count[1 - big];
    }
  }
  for (ModeEvent e : DiffModeStates(before, state_)) {
    e.serial = ++state_.eventSerial;
    state_.recent.push_back(e);
  }
  if (state_.recent.size() > RECENT_EVENTS)
    state_.recent.erase(state_.recent.begin(), state_.recent.end() - RECENT_EVENTS);
  std::vector<ModeEvent> fresh;
  for (const ModeEvent& e : state_.recent)
    if (e.serial > before.eventSerial) fresh.push_back(e);
  bool urgent = !(Discrete(before) == Discrete(state_));
  Publish(urgent);
  OnEvents(fresh);
  if (state_.round != before.round) OnEvents({{ModeEvent::Kind::RoundStarted, Team::None, 0, -1, 0}});
}

void MatchMode::Publish(bool force) {
  double now = GetWorld().Time();
  if (!force && now - lastPublish_ < PUBLISH_INTERVAL) return;
  std::string text = EncodeModeState(state_);
  if (text == published_) return;
  GetWorld().System<net::NetworkClient>().SetRoomProperties({{MODE_STATE_KEY, net::Value(text)}});
  published_ = std::move(text);
  lastPublish_ = now;
}

void MatchMode::ReadPublished() {
  const net::Value* v =
      net::FindProperty(GetWorld().System<net::NetworkClient>().RoomProperties(), MODE_STATE_KEY);
  auto* text = v ? std::get_if<std::string>(v) : nullptr;
  if (!text || *text == published_) return;
  ModeState next;
  std::string error;
  if (!DecodeModeState(*text, next, error)) {
    LogLine("MatchMode: room property \"" + std::string(MODE_STATE_KEY) + "\" ignored: " + error);
    published_ = *text;
    return;
  }
  bool first = !haveState_ && published_.empty();
  ModeState before = state_;
  state_ = std::move(next);
  published_ = *text;
  haveState_ = true;
  if (first) return;  // a joiner is not told what happened before it came
  std::vector<ModeEvent> fresh;
  for (const ModeEvent& e : state_.recent)
    if (e.serial > before.eventSerial) fresh.push_back(e);
  OnEvents(fresh);
  if (state_.round != before.round) OnEvents({{ModeEvent::Kind::RoundStarted, Team::None, 0, -1, 0}});
}

void MatchMode::OnEvents(const std::vector<ModeEvent>& events) {
  ChatManager* chat = ChatManager::Instance();
  for (const ModeEvent& e : events) {
    std::string line;
    AudioClipPtr sound;
    Team carrierTeam = TeamOf(e.actor);
    std::string who = e.actor ? Colored(carrierTeam, Nick(e.actor)) : "";
    std::string flag = Colored(e.team, TeamLabel(e.team));
    switch (e.kind) {
      case ModeEvent::Kind::FlagTaken:
        line = Fill(Tr("{0} took the {1} flag"), who, flag);
        sound = flag_audio;
        break;
      case ModeEvent::Kind::FlagDropped:
        line = Fill(Tr("{0} dropped the {1} flag"), who, flag);
        break;
      case ModeEvent::Kind::FlagReturned:
        line = Fill(Tr("The {0} flag is back home"), flag);
        sound = flag_audio;
        break;
      case ModeEvent::Kind::FlagCaptured:
        line = Fill(Tr("{0} captured the {1} flag"), who, flag);
        sound = capture_audio;
        break;
      case ModeEvent::Kind::PointTaken:
        line = Fill(Tr("{0} took point {1}"), Colored(e.team, TeamLabel(e.team)),
                    e.point >= 0 ? POINT_NAMES[e.point] : "?");
        sound = flag_audio;
        break;
      case ModeEvent::Kind::RoundEnded:
        line = e.team == Team::None ? Tr("The round is a draw")
                                    : Fill(Tr("{0} wins the round"), Colored(e.team, TeamLabel(e.team)));
        sound = capture_audio;
        break;
      case ModeEvent::Kind::RoundStarted: {
        // Everyone starts the new round fresh at the own team's spawns.
        if (const net::NetworkPlayer* me = GetWorld().System<net::NetworkClient>().LocalPlayer()) {
          PlayerProperties::SetKills(*me, 0);
          PlayerProperties::SetDeaths(*me, 0);
        }
        ApplyOwnTeam();
        if (GuiManager* gui = GuiManager::Instance()) gui->OnClickRespawnButton();
        line = Fill(Tr("Round {0}"), std::to_string(state_.round));
        break;
      }
    }
    if (chat) chat->PostMassage(line);
    if (audio_ && sound) audio_->PlayOneShot(sound);
  }
}

void MatchMode::ApplyOwnTeam() {
  auto& net = GetWorld().System<net::NetworkClient>();
  const net::NetworkPlayer* me = net.LocalPlayer();
  if (!me) return;
  auto it = state_.teams.find(me->actor);
  if (it == state_.teams.end() || PlayerTeam(*me) == it->second) return;
  net.SetLocalPlayerProperties({{TEAM_KEY, net::Value(std::string(TeamName(it->second)))}});
}

void MatchMode::ModeDied(int viewId, Vector3 position) {
  Died(GetWorld().System<net::NetworkClient>().CurrentRpc().sender, viewId, position);
}

void MatchMode::Died(int sender, int viewId, Vector3 position) {
  auto& net = GetWorld().System<net::NetworkClient>();
  if (!TeamPlay() || !net.IsMasterClient()) return;
  net::NetworkView* view = net.FindView(viewId);
  // Only a player's own client reports its death.
  if (!view || view->Owner() != sender || !std::isfinite(position.x) || !std::isfinite(position.y) ||
      !std::isfinite(position.z)) {
    LogLine("ModeDied from actor " + std::to_string(sender) + " for view " + std::to_string(viewId) +
            ": dropped");
    return;
  }
  ModeState before = state_;
  state_.dead[sender] = viewId;
  for (int i = 0; i < 2; ++i)
    if (state_.flags[i].status == FlagStatus::Carried && state_.flags[i].carrier == sender)
      CaptureTheFlagRules::Drop(state_, i, position, Bases());
  for (ModeEvent e : DiffModeStates(before, state_)) {
    e.serial = ++state_.eventSerial;
    state_.recent.push_back(e);
    OnEvents({e});
  }
  Publish(true);
}

void MatchMode::LocalPlayerDied(Entity& player) {
  if (!TeamPlay()) return;
  auto* view = player.GetComponent<net::NetworkView>();
  if (!view) return;
  auto& net = GetWorld().System<net::NetworkClient>();
  // The master's own death may come inside another player's RPC: its sender is not the one who died.
  if (net.IsMasterClient())
    Died(net.LocalActor(), view->viewID, player.Position());
  else
    SendRpc(*this, "ModeDied", view->viewID, player.Position());
}

void MatchMode::BuildVisuals() {
  if (mode_ != GameModeKind::CaptureTheFlag) return;
  for (int i = 0; i < 2; ++i) {
    Team team = TeamAt(i);
    Entity& flag = GetWorld().CreateEntity("Flag_" + std::string(TeamName(team)));
    Entity& pole = GetWorld().CreateEntity("Pole", &flag);
    pole.SetLocalPosition({0, 1.2f, 0});
    auto& pr = pole.AddComponent<MeshRenderer>();
    pr.shape = MeshShape::Cylinder;
    pr.size = {0.07f, 2.4f, 0.07f};
    pr.color = {0.85f, 0.85f, 0.9f, 1};
    Entity& cloth = GetWorld().CreateEntity("Cloth", &flag);
    cloth.SetLocalPosition({0.45f, 2.05f, 0});
    auto& cr = cloth.AddComponent<MeshRenderer>();
    cr.shape = MeshShape::Box;
    cr.size = {0.85f, 0.55f, 0.05f};
    cr.color = TeamColor(team);
    flags_[i] = &flag;
  }
}

void MatchMode::UpdateVisuals() {
  FlagBases bases = Bases();
  for (int i = 0; i < 2; ++i) {
    Entity* flag = flags_[i].Get();
    if (!flag) continue;
    const FlagState& f = state_.flags[i];
    Entity* carrier = f.status == FlagStatus::Carried ? PlayerEntityOf(f.carrier) : nullptr;
    if (carrier) {
      // On the carrier's back, above the head: seen from anywhere around.
      flag->SetPositionAndRotation(carrier->Position() - carrier->Forward() * 0.3f + Vector3(0, 0.45f, 0),
                                   carrier->Rotation());
    } else {
      flag->SetPosition(f.status == FlagStatus::Home ? bases.base[i] : f.position);
    }
  }
  for (Entity* e : GetWorld().FindAllWithTag(Vocabulary::TAG_PLAYER)) {
    auto* pm = e->GetComponent<PlayerManager>();
    auto* view = e->GetComponent<net::NetworkView>();
    if (!pm || !view) continue;
    Team team = TeamOf(view->Owner());
    // The character model's own chest band (fitted to each body, bending with the torso) and armband take
    // the team colour.
    if (Entity* band = e->FindChild(TEAM_BAND)) band->SetActive(team != Team::None);
    if (Entity* model = e->FindChild("Model"))
      if (auto* r = model->GetComponent<ModelRenderer>())
        r->tint = team == Team::None ? Color::White() : TeamColor(team);
    if (pm->nick_name)
      if (auto* label = pm->nick_name->GetComponentInChildren<WorldText>(true))
        label->color = TeamColor(team);
  }
  if (mode_ == GameModeKind::TerritoryControl)
    for (int i = 0; i < CONTROL_POINTS && i < static_cast<int>(control_points.size()); ++i) {
      if (!control_points[i]) continue;
      const PointState& p = state_.points[i];
      Color c = TeamColor(p.owner);
      if (p.capturing != Team::None) c = Mix(c, TeamColor(p.capturing), p.progress);
      for (Renderer* r : RenderersInChildren(*control_points[i])) r->color = c;
    }
}

std::string MatchMode::StripText() const {
  std::string top =
      Colored(Team::Red, TeamLabel(Team::Red) + "  " + std::to_string(state_.score[0])) + "     " +
      Clock(state_.phase == RoundPhase::Ended ? 0 : limits_.timeLimit - state_.roundTime) + "     " +
      Colored(Team::Blue, std::to_string(state_.score[1]) + "  " + TeamLabel(Team::Blue));
  std::string bottom;
  if (mode_ == GameModeKind::CaptureTheFlag) {
    for (int i = 0; i < 2; ++i) {
      const FlagState& f = state_.flags[i];
      Team team = TeamAt(i);
      std::string status;
      if (f.status == FlagStatus::Home)
        status = Tr("Home");
      else if (f.status == FlagStatus::Carried)
        status = Fill(Tr("Taken by {0}"), Nick(f.carrier));
      else
        status = Fill(Tr("Dropped {0}"), std::to_string(static_cast<int>(std::ceil(f.returnIn))) + "s");
      if (i) bottom += "    ";
      bottom += Colored(team, Fill(Tr("{0} flag"), TeamLabel(team))) + ": " + status;
    }
  } else {
    for (int i = 0; i < CONTROL_POINTS; ++i) {
      const PointState& p = state_.points[i];
      if (i) bottom += "    ";
      std::string owner = p.owner == Team::None ? Tr("Neutral") : TeamLabel(p.owner);
      bottom += Colored(p.owner, std::string(POINT_NAMES[i]) + ": " + owner);
      if (p.capturing != Team::None)
        bottom += " " + Colored(p.capturing, std::to_string(static_cast<int>(p.progress * 100)) + "%");
    }
  }
  return top + "\n" + bottom;
}

std::string MatchMode::EndScreenText() const {
  std::string title = state_.winner == Team::None
                          ? Tr("The round is a draw")
                          : Colored(state_.winner, Fill(Tr("{0} wins the round"), TeamLabel(state_.winner)));
  std::string totals = Colored(Team::Red, TeamLabel(Team::Red) + "  " + std::to_string(state_.score[0])) +
                       "   -   " +
                       Colored(Team::Blue, std::to_string(state_.score[1]) + "  " + TeamLabel(Team::Blue));
  std::string next =
      Fill(Tr("Next round in {0}"), std::to_string(static_cast<int>(std::ceil(state_.endTime))));
  return title + "\n" + totals + "\n" + next;
}

void MatchMode::UpdateHud() {
  Entity* canvas = GetWorld().FindWithTag(Vocabulary::TAG_PLAYER_CANVAS);
  if (!canvas) return;
  // The compass's names stop short of the strip beneath them; the scoreboard, which has the team totals,
  // covers both, so they make way for it.
  GuiManager* gui = GuiManager::Instance();
  bool scoreboard = gui && gui->players_list && gui->players_list->ActiveInHierarchy();
  if (auto* compass = canvas->GetComponentInChildren<Compass>(true)) {
    compass->maxRows = COMPASS_ROWS;
    compass->GetEntity().SetActive(!scoreboard);
  }
  // The end screen has the totals; the strip and a death's respawn button would show through it, and the
  // next round respawns everyone anyway.
  bool ended = state_.phase == RoundPhase::Ended;
  if (ended && gui && gui->respawn_panel && gui->respawn_panel->ActiveSelf()) gui->respawn_panel->SetActive(false);
  if (Entity* strip = canvas->FindChild("ModeStrip")) {
    strip->SetActive(!scoreboard && !ended);
    if (auto* text = strip->GetComponentInChildren<Text>(true)) text->text = StripText();
  }
  if (Entity* end = canvas->FindChild("RoundEndPanel")) {
    end->SetActive(state_.phase == RoundPhase::Ended);
    if (end->ActiveSelf())
      if (Entity* label = end->FindChild("Text"))
        if (auto* text = label->GetComponent<Text>()) text->text = EndScreenText();
  }
}

bool TeamDamageHurts(World& world, int attackerActor, int victimActor) {
  MatchMode* mode = world.GetInstance<MatchMode>();
  if (!mode || !mode->TeamPlay()) return true;
  return DamageHurts(mode->Mode(), mode->TeamOf(attackerActor), mode->TeamOf(victimActor),
                     attackerActor == victimActor);
}

}  // namespace fray
