#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bots/bot_brain.h"
#include "frontend/bot_fill_request.h"
#include "platform/net/network_client.h"

namespace fray {

class World;

/// A bot world's frame: a person's reaction is slower than this, the weapons' fastest rate (0.12 s) still
/// fires on the frame it would at 60 frames a second, and the physics keeps its fixed step, so the bots
/// play as they would at a display's rate for half the frames.
constexpr float BOT_FRAME_SECONDS = 1.0f / 30;

/// A team match's two scores.
struct TeamScores {
  int red = 0;
  int blue = 0;
  /// Rounds these scores were made over: the finished ones and the one under way.
  int rounds = 1;
};

/// Adds up a team match's scores over its rounds: a round that ends gives way to a fresh one at 0, and a run
/// longer than a round would otherwise report only the last one's.
class RoundTally {
 public:
  /// The match as it stands now (its round number and this round's scores).
  void See(int round, int red, int blue);
  /// Every round's scores added up, the current round's as last seen.
  TeamScores Total() const;

 private:
  int round_ = -1;
  int rounds_ = 0;
  TeamScores done_{0, 0, 0};
  TeamScores now_{0, 0, 0};
};

struct BotSwarmOptions {
  int count = 1;
  net::ConnectionSettings server;
  /// The room every bot joins or creates; empty: a quick match on `map`.
  std::string room;
  std::string map = "SkiFi_City";
  /// The "GameMode" of the room to find or create.
  std::string gameMode = "Normal";
  /// Nicknames are this followed by the bot's number.
  std::string namePrefix = "Bot";
  uint64_t seed = 1;
  /// Bot worlds echo their log lines to stderr with their name in front.
  bool echoLog = false;
};

/// Headless bot clients in one process, each its own world and connection, entering a room the way a quick
/// match does; the owner steps them.
class BotSwarm {
 public:
  explicit BotSwarm(BotSwarmOptions options);
  ~BotSwarm();
  BotSwarm(const BotSwarm&) = delete;
  BotSwarm& operator=(const BotSwarm&) = delete;

  /// One frame of every bot world.
  void Frame(float dt);
  int Size() const { return static_cast<int>(bots_.size()); }
  World& BotWorld(int i) { return *bots_[i]->world; }
  /// True when every bot has a character in the room.
  bool AllPlaying() const;
  /// For each bot without a character: its name and why ("Bot3: the server refused: ..."), the server's
  /// reason when a room request was refused.
  std::vector<std::string> NotPlaying() const;
  /// Each bot's figures now; kills and deaths as the room's scoreboard has them on the bot's own client.
  std::vector<BotStats> Stats() const;
  /// The team scores, added up over the rounds played, as the first bot in a team match sees them; nothing
  /// outside team matches.
  std::optional<TeamScores> Teams() const;
  /// Every bot lets go of its controls and stops playing (the match goes on around it).
  void HandsDown();
  /// Kills and deaths by nickname as bot `i`'s client has them, which is what its scoreboard lists.
  std::map<std::string, std::pair<int, int>> Scoreboard(int i) const;
  /// True when the clients of the bots in each room list the same kills and deaths for every player all of
  /// them list (a person who came or went near the end is on some boards only).
  bool ScoreboardsAgree() const;
  /// The failure lines bot `i`'s world reported (its `errors`), oldest first.
  const std::vector<std::string>& ErrorLines(int i) const { return bots_[i]->errorLines; }
  /// Leaves the room and disconnects every bot.
  void Stop();

 private:
  struct Bot {
    std::unique_ptr<World> world;
    std::vector<std::string> errorLines;
  };
  BotSwarmOptions options_;
  std::vector<std::unique_ptr<Bot>> bots_;
  RoundTally tally_;
  bool teamPlay_ = false;
};

/// Runs the bots a world's BotFillRequest asks for as extra clients of this process, while that world's own
/// client stays in their room.
class BotHost {
 public:
  /// After each frame of `world`: starts the bots asked for, steps them, and ends them once the world's
  /// client has left their room.
  void AfterFrame(World& world, const net::ConnectionSettings& server, float dt);
  /// The bots running now, or nullptr.
  BotSwarm* Swarm() { return swarm_.get(); }

 private:
  std::unique_ptr<BotSwarm> swarm_;
  std::string room_;
  float botTime_ = 0;
};

/// The report of a run: {"bots": [{"name", "kills", "deaths", "shots", "hits", "pickups", "errors"}, ...]};
/// in a team match each bot also has "team" and "captures", and "teams": {"Red": SCORE, "Blue": SCORE}
/// (added up over the rounds played) and "rounds": N follow.
std::string BotReportJson(const std::vector<BotStats>& stats, const std::optional<TeamScores>& teams = {});
/// Writes the report to `path` (through a temporary file); false with `error` naming the file.
bool WriteBotReport(const std::string& path, const std::vector<BotStats>& stats,
                    const std::optional<TeamScores>& teams, std::string& error);

}  // namespace fray
