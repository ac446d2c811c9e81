#include "bots/bot_swarm.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "frontend/quick_match.h"
#include "frontend/service_connection.h"
#include "match/game_manager.h"
#include "match/match_mode.h"
#include "match/player_manager.h"
#include "match/player_properties.h"
#include "platform/audio/audio_system.h"
#include "platform/core/application.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/render_system.h"
#include "platform/ui/ui.h"

namespace fray {

BotSwarm::BotSwarm(BotSwarmOptions options) : options_(std::move(options)) {
  for (int i = 0; i < options_.count; ++i) {
    auto bot = std::make_unique<Bot>();
    WorldSettings ws;
    std::string name = options_.namePrefix + std::to_string(i + 1);
    ws.name = name;
    ws.seed = options_.seed * 7919 + static_cast<uint64_t>(i) + 1;
    bot->world = std::make_unique<World>(ws);
    World& w = *bot->world;
    World::Scope scope(w);
    w.State<BotStats>().name = name;
    // The failures its world reports where they happen (Log::Error) are the bot's errors.
    World* raw = &w;
    Bot* self = bot.get();
    bool echo = options_.echoLog;
    w.GetLog().SetErrorListener([raw, self, name, echo](const std::string& line) {
      ++raw->State<BotStats>().errors;
      self->errorLines.push_back(line);
      if (echo) std::fprintf(stderr, "%s: %s\n", name.c_str(), line.c_str());
    });
    // A flag carrier's trail is read off the terminal to see which ways home work.
    if (echo)
      w.GetLog().SetListener([name](const std::string& line) {
        if (line.rfind(bots::FLAG_LOG, 0) == 0) std::fprintf(stderr, "%s: %s\n", name.c_str(), line.c_str());
      });
    w.System<Input>().SetTouchMode(TouchMode::Off);
    // Nobody hears or sees a bot's world: its sounds are never mixed, its compass and screens never laid out.
    w.System<AudioSystem>().SetHeard(false);
    w.System<RenderSystem>().SetSeen(false);
    w.System<Ui>().SetPointerless(true);
    w.GetPreferences().SetString("Nickname", name);
    auto& client = w.System<net::NetworkClient>();
    client.SetNickname(name);
    // The way back in after a lost connection goes to the same server.
    net::ConnectionSettings server = options_.server;
    w.State<ServiceConnection>().connect = [&client, server](std::string& error) {
      if (client.Connect(server, Application::Version())) return true;
      error = "no network socket, or a connection under way";
      return false;
    };
    w.State<ServiceConnection>().address = server.host + ":" + std::to_string(server.port);
    if (!client.Connect(options_.server, Application::Version()))
      w.GetLog().Error("Bot: cannot connect: no network socket");
    auto& quick = w.CreateEntity("QuickMatch").AddComponent<QuickMatch>();
    quick.map = options_.map;
    quick.gameMode = options_.gameMode;
    quick.roomName = options_.room;
    // Bots started together all fit in the room the first of them makes.
    quick.maxPlayers = std::max(QUICK_MATCH_MAX_PLAYERS, options_.count);
    quick.rejoin = true;
    w.CreateEntity("Bot").AddComponent<BotBrain>();
    bots_.push_back(std::move(bot));
  }
}

BotSwarm::~BotSwarm() {
  Stop();
}

void RoundTally::See(int round, int red, int blue) {
  if (round != round_) {
    if (rounds_ > 0) {
      done_.red += now_.red;
      done_.blue += now_.blue;
    }
    ++rounds_;
    round_ = round;
  }
  now_ = {red, blue, 0};
}

TeamScores RoundTally::Total() const {
  return {done_.red + now_.red, done_.blue + now_.blue, rounds_};
}

void BotSwarm::Frame(float dt) {
  for (auto& bot : bots_) {
    World::Scope scope(*bot->world);
    bot->world->Frame(dt);
  }
  // The scores of each round as they stand at its end, before the next one starts them at 0.
  for (const auto& bot : bots_)
    if (MatchMode* mode = bot->world->GetInstance<MatchMode>(); mode && mode->TeamPlay()) {
      const ModeState& s = mode->State();
      tally_.See(s.round, s.score[0], s.score[1]);
      teamPlay_ = true;
      break;
    }
}

std::vector<std::string> BotSwarm::NotPlaying() const {
  std::vector<std::string> out;
  for (const auto& bot : bots_) {
    World& w = *bot->world;
    GameManager* gm = w.GetInstance<GameManager>();
    if (gm && gm->player) continue;
    std::string why;
    for (QuickMatch* quick : w.FindObjectsOfType<QuickMatch>())
      if (!quick->LastRefusal().empty()) why = "the server refused: " + quick->LastRefusal();
    auto& client = w.System<net::NetworkClient>();
    if (why.empty() && !client.IsConnected())
      why = "no connection" + (client.LastDisconnectReason().empty()
                                   ? std::string()
                                   : " (" + client.LastDisconnectReason() + ")");
    if (why.empty()) why = client.InRoom() ? "in the room, no character yet" : "not in a room yet";
    out.push_back(w.State<BotStats>().name + ": " + why);
  }
  return out;
}

bool BotSwarm::AllPlaying() const {
  for (const auto& bot : bots_) {
    GameManager* gm = bot->world->GetInstance<GameManager>();
    if (!gm || !gm->player) return false;
  }
  return true;
}

std::optional<TeamScores> BotSwarm::Teams() const {
  if (!teamPlay_) return std::nullopt;
  return tally_.Total();
}

std::vector<BotStats> BotSwarm::Stats() const {
  std::vector<BotStats> out;
  for (const auto& bot : bots_) {
    World& w = *bot->world;
    BotStats s = w.State<BotStats>();
    if (const net::NetworkPlayer* me = w.System<net::NetworkClient>().LocalPlayer()) {
      s.kills = PlayerProperties::GetKills(*me);
      s.deaths = PlayerProperties::GetDeaths(*me);
      if (MatchMode* mode = w.GetInstance<MatchMode>(); mode && mode->TeamPlay())
        s.team = std::string(TeamName(mode->LocalTeam()));
    }
    auto& client = w.System<net::NetworkClient>();
    if (client.InRoom()) s.room = client.RoomName();
    out.push_back(s);
  }
  return out;
}

// Disables the brains first, since a running one would set the inputs again, then releases the
// movement and look axes and the fire button, which would otherwise hold their last values.
void BotSwarm::HandsDown() {
  for (auto& bot : bots_) {
    World& w = *bot->world;
    for (BotBrain* brain : w.FindObjectsOfType<BotBrain>()) brain->SetEnabled(false);
    Input& input = w.System<Input>();
    for (const char* axis : {"Horizontal", "Vertical", "Mouse X", "Mouse Y"}) input.SetAxis(axis, 0);
    input.SetButton("Fire", false);
  }
}

std::map<std::string, std::pair<int, int>> BotSwarm::Scoreboard(int i) const {
  std::map<std::string, std::pair<int, int>> rows;
  for (const net::NetworkPlayer* p : bots_[i]->world->System<net::NetworkClient>().Players())
    rows[p->nickname] = {PlayerProperties::GetKills(*p), PlayerProperties::GetDeaths(*p)};
  return rows;
}

bool BotSwarm::ScoreboardsAgree() const {
  // Bots in one room compare the rows all of them list: a person who joined or left near the end is on
  // some boards and not others, and bots in different rooms see different players.
  std::map<std::string, std::vector<int>> rooms;
  for (int i = 0; i < Size(); ++i) {
    auto& client = bots_[i]->world->System<net::NetworkClient>();
    if (client.InRoom()) rooms[client.RoomName()].push_back(i);
  }
  for (const auto& [room, members] : rooms) {
    std::vector<std::map<std::string, std::pair<int, int>>> boards;
    for (int i : members) boards.push_back(Scoreboard(i));
    for (const auto& [name, row] : boards[0]) {
      bool everywhere = true;
      for (const auto& board : boards) everywhere = everywhere && board.count(name);
      if (!everywhere) continue;
      for (const auto& board : boards)
        if (board.at(name) != row) return false;
    }
  }
  return true;
}

void BotSwarm::Stop() {
  for (auto& bot : bots_) {
    World::Scope scope(*bot->world);
    auto& client = bot->world->System<net::NetworkClient>();
    // Figures of a bot that leaves are final: later lines about its own leaving are not its errors.
    bot->world->GetLog().SetErrorListener({});
    if (client.InRoom()) client.LeaveRoom();
    client.Disconnect();
  }
}

void BotHost::AfterFrame(World& world, const net::ConnectionSettings& server, float dt) {
  if (BotFillRequest& fill = world.State<BotFillRequest>(); fill.count > 0) {
    BotSwarmOptions o;
    o.count = fill.count;
    o.server = server;
    o.room = fill.room;
    o.seed = static_cast<uint64_t>(world.GetRandom().Range(1, 1 << 30));
    // Names of their own, apart from the bots another player on this machine brought.
    o.namePrefix = "Bot" + std::to_string(world.GetRandom().Range(100, 1000)) + "-";
    world.GetLog().Write("Bots: " + std::to_string(fill.count) + " bots join \"" + fill.room + "\"");
    swarm_.reset();
    swarm_ = std::make_unique<BotSwarm>(o);
    botTime_ = 0;
    room_ = fill.room;
    fill.count = 0;
  }
  if (!swarm_) return;
  auto& client = world.System<net::NetworkClient>();
  // They leave with the player who brought them.
  if (!client.InRoom() || client.RoomName() != room_) {
    world.GetLog().Write("Bots: leaving \"" + room_ + "\"");
    swarm_.reset();
    return;
  }
  // The bots think at their own frame rate whatever the player's client draws at.
  botTime_ += dt;
  if (botTime_ < BOT_FRAME_SECONDS) return;
  swarm_->Frame(botTime_);
  botTime_ = 0;
}

std::string BotReportJson(const std::vector<BotStats>& stats, const std::optional<TeamScores>& teams) {
  nlohmann::ordered_json bots = nlohmann::ordered_json::array();
  for (const BotStats& s : stats) {
    nlohmann::ordered_json b = {{"name", s.name},     {"kills", s.kills}, {"deaths", s.deaths},
                                {"shots", s.shots},   {"hits", s.hits},   {"pickups", s.pickups},
                                {"errors", s.errors}, {"room", s.room},   {"spawn_deaths", s.spawn_deaths}};
    if (teams) {
      b["team"] = s.team;
      b["captures"] = s.captures;
    }
    bots.push_back(b);
  }
  nlohmann::ordered_json report;
  report["bots"] = bots;
  if (teams) {
    report["teams"] = {{"Red", teams->red}, {"Blue", teams->blue}};
    report["rounds"] = teams->rounds;
  }
  return report.dump(2) + "\n";
}

bool WriteBotReport(const std::string& path, const std::vector<BotStats>& stats,
                    const std::optional<TeamScores>& teams, std::string& error) {
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "cannot write the report " + path;
      return false;
    }
    out << BotReportJson(stats, teams);
    if (!out.flush()) {
      error = "cannot write the report " + path;
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    error = "cannot write the report " + path;
    return false;
  }
  return true;
}

}  // namespace fray
