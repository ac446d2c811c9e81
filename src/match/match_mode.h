#pragma once
#include <array>
#include <map>
#include <string>
#include <vector>

#include "match/capture_the_flag.h"
#include "match/mode_state.h"
#include "match/round_manager.h"
#include "match/teams.h"
#include "match/territory_control.h"
#include "platform/audio/audio_clip.h"
#include "platform/core/component.h"
#include "platform/net/network_client.h"
#include "platform/net/network_view.h"

namespace fray {

class Text;
class SoundSource;

/// The team modes of a match. The master client places players in teams, runs the flag, point and round
/// rules over its copies of the players and publishes the result in the room property "ModeState"; every
/// client shows that state. A new master carries on from the last published state. In "Normal" it does
/// nothing at all.
class MatchMode : public Component, public net::NetworkListener, public net::RpcReceiver {
 public:
  static MatchMode* Instance();

  /// The flag bases, by team: also the middle of each team's half for spawns.
  Ref<Entity> red_base;
  Ref<Entity> blue_base;
  std::vector<Ref<Entity>> control_points;
  /// The parts of the map that show only in one mode.
  Ref<Entity> flag_sites;
  Ref<Entity> point_sites;
  float flag_touch_radius = 1.8f;
  float point_radius = 6;
  AudioClipPtr capture_audio;
  AudioClipPtr flag_audio;

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void Rpcs(net::RpcRegistry& rpc) override;
  void Start() override;
  void Update() override;
  void LateUpdate() override;
  void OnMasterSwitched(const net::NetworkPlayer& player) override;

  /// A client's report that its player died (to the master): the view of the dead player and where it fell.
  void ModeDied(int viewId, Vector3 position);

  GameModeKind Mode() const { return mode_; }
  bool TeamPlay() const { return IsTeamMode(mode_); }
  const ModeState& State() const { return state_; }
  /// The limits in force: the room's, else the defaults; tests may change them.
  RoundLimits& Limits() { return limits_; }
  /// A player's team: its "Team" property, else the master's placement.
  Team TeamOf(int actor) const;
  Team LocalTeam() const;
  /// The owning client's player died here.
  void LocalPlayerDied(Entity& player);
  /// The spawn points on `team`'s half (nearer its base than the other's); all of them outside team play.
  std::vector<Entity*> SpawnPointsFor(Team team, const std::vector<Ref<Entity>>& points) const;
  /// The bases and zones as the rules read them.
  FlagBases Bases() const;
  std::array<ControlZone, CONTROL_POINTS> Zones() const;
  /// The HUD strip's text and the end screen's, as shown now.
  std::string StripText() const;
  std::string EndScreenText() const;

 private:
  void Died(int actor, int viewId, Vector3 position);
  void MasterStep(float dt);
  std::vector<ModePlayer> GatherPlayers() const;
  void PlaceTeams();
  void Publish(bool force);
  void ReadPublished();
  void OnEvents(const std::vector<ModeEvent>& events);
  void ApplyOwnTeam();
  void BuildVisuals();
  void UpdateVisuals();
  void UpdateHud();
  std::string Nick(int actor) const;
  Entity* PlayerEntityOf(int actor) const;

  GameModeKind mode_ = GameModeKind::Normal;
  RoundLimits limits_;
  ModeState state_;
  std::string published_;  // the text last published or read
  double lastPublish_ = -1e9;
  bool haveState_ = false;
  std::map<int, Team> pending_;  // placements made, not yet seen in the published state
  std::array<Ref<Entity>, 2> flags_;
  Ref<Entity> strip_;
  Ref<Text> stripText_;
  Ref<Entity> endPanel_;
  Ref<Text> endText_;
  Ref<SoundSource> audio_;
};

/// Whether a hit from `attackerActor` (0: unknown) hurts the player of `victimActor`, by the world's mode.
bool TeamDamageHurts(World& world, int attackerActor, int victimActor);

}  // namespace fray
