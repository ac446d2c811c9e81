// The team modes over three clients: A (the master) and C play for Red, B for Blue.
#include <optional>
#include <regex>

#include "hud/compass.h"
#include "match/match_fixture.h"
#include "match/match_mode.h"
#include "match/rpc.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/model_renderer.h"
#include "platform/render/world_text.h"
#include "util/find_object.h"
#include "weapons/rocket.h"
#include "world/prop.h"

namespace fray::test {

class TeamModes : public MatchFixture {
 protected:
  void Start(const std::string& mode) {
    gameMode = mode;
    StartMatch();
    ASSERT_TRUE(cluster->StepUntil([&] {
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          if (TeamSeen(i, j) == Team::None) return false;
      return true;
    })) << "every client sees every player's team";
    Step(2.2);  // past the spawn protection, so hits count
  }
  MatchMode* Mm(int i) { return Inst<MatchMode>(i); }
  /// Client i's view of player j's "Team" property.
  Team TeamSeen(int i, int j) {
    const net::NetworkPlayer* p = cluster->Net(i).Player(Actor(j));
    return p ? PlayerTeam(*p) : Team::None;
  }
  const ModeState& S(int i) { return Mm(i)->State(); }
  /// Client `owner`'s player, held still at `at` by its own client.
  void Park(int owner, Vector3 at) {
    Entity* me = PlayerOf(owner, owner);
    ASSERT_NE(me, nullptr);
    if (auto* body = me->GetComponent<Rigidbody>()) body->SetKinematic(true);
    me->SetPosition(at);
  }
  Vector3 Base(Team t) { return Mm(0)->Bases().base[TeamIndex(t)]; }
  /// Steps until `done` holds on every client still in the room.
  bool UntilAll(const std::function<bool(int)>& done, double limit = 5, std::vector<int> who = {0, 1, 2}) {
    return cluster->StepUntil(
        [&] {
          for (int i : who)
            if (!done(i)) return false;
          return true;
        },
        limit);
  }
  bool Carrying(int i, Team flag, int carrier) {
    const FlagState& f = S(i).flags[TeamIndex(flag)];
    return f.status == FlagStatus::Carried && f.carrier == Actor(carrier);
  }
  std::string Plain(const std::string& s) { return std::regex_replace(s, std::regex("</?color[^>]*>"), ""); }
  bool Told(int i, const std::string& line) {
    for (const std::string& l : ChatLines(i))
      if (Plain(l) == line) return true;
    return false;
  }
  std::string Strip(int i) {
    Entity* canvas = W(i).FindWithTag("PlayerCanvas");
    Entity* strip = canvas ? canvas->FindChild("ModeStrip") : nullptr;
    if (!strip || !strip->ActiveInHierarchy()) return "";
    return Plain(strip->GetComponentInChildren<Text>(true)->text);
  }
  Entity* EndPanel(int i) { return W(i).FindWithTag("PlayerCanvas")->FindChild("RoundEndPanel"); }
  /// How much of player `owner`'s name tag client `viewer` shows.
  float TagAlpha(int viewer, int owner) {
    PlayerManager* pm = Vitals(viewer, owner);
    WorldText* tag = pm && pm->nick_name ? pm->nick_name->GetComponentInChildren<WorldText>(true) : nullptr;
    return tag ? tag->alpha : -1;
  }
  /// A fixed wall on client `viewer`'s map only, halfway between its camera and `at` (chest high).
  Entity& WallBefore(int viewer, Vector3 at) {
    World::Scope scope(W(viewer));
    Vector3 eye = Camera::Main(W(viewer))->GetEntity().Position();
    Entity& wall = W(viewer).CreateEntity("Wall");
    wall.SetPosition((eye + at + Vector3(0, 1.5f, 0)) * 0.5f);
    wall.AddComponent<BoxCollider>().size = {3, 8, 6};
    return wall;
  }
  /// The colour of client `viewer`'s compass marker for the player named `name`.
  std::optional<Color> MarkerColor(int viewer, const std::string& name) {
    Entity* strip = FindObject::Find(W(viewer).FindWithTag("PlayerCanvas"), "Compass");
    if (!strip) return std::nullopt;
    for (Entity* m : strip->Children())
      if (auto* t = m->GetComponent<Text>(); t && m->ActiveSelf() && t->text.rfind(name + " ", 0) == 0)
        return t->color;
    return std::nullopt;
  }
  /// A on the ring street behind Red's base, B and C side by side 20 m along it, in open sight of A's camera.
  void LineUp() {
    Park(0, {-25, 0.1f, -59});
    Park(1, {-5, 0.1f, -59.6f});
    Park(2, {-5, 0.1f, -58});
    Step(0.6);
  }
};

TEST_F(TeamModes, JoinersFillTheSmallerTeamSpawnOnTheirHalfAndALeaverFreesItsPlace) {
  Start("Capture The Flag");
  const Team expected[3] = {Team::Red, Team::Blue, Team::Red};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(TeamSeen(i, j), expected[j]) << NAMES[i] << " on " << NAMES[j];
  for (int j = 0; j < 3; ++j) {
    Vector3 at = PlayerOf(j, j)->Position();
    float own = (at - Base(expected[j])).Magnitude(), other = (at - Base(Opponent(expected[j]))).Magnitude();
    EXPECT_LT(own, other) << NAMES[j] << " spawned on its own half at " << at.x << "," << at.z;
  }
  // B leaves: its place in Blue is free, so B coming back (as a new actor) fills Blue again, not Red.
  int leaver = Actor(1);
  cluster->Net(1).LeaveRoom();
  ASSERT_TRUE(UntilAll([&](int i) { return S(i).teams.size() == 2; }, 5, {0, 2}));
  EXPECT_FALSE(S(2).teams.contains(leaver));
  Join(1, false);
  ASSERT_TRUE(cluster->StepUntil([&] { return cluster->Net(1).InRoom() && Gm(1) && Gm(1)->player; }, 10));
  ASSERT_TRUE(UntilAll([&](int i) { return TeamSeen(i, 1) == Team::Blue; }));
  EXPECT_EQ(S(0).teams.size(), 3u);
}

TEST(TeamModesNormal, ARoomWithoutATeamModeHasNoTeamsStripOrState) {
  struct Run : MatchFixture {
    void TestBody() override {}
    void Go() {
      StartMatch();
      Step(1);
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(NAMES[i]);
        for (auto& [key, value] : cluster->Net(i).RoomProperties()) EXPECT_NE(key, MODE_STATE_KEY);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(PlayerTeam(*cluster->Net(i).Player(Actor(j))), Team::None);
        EXPECT_FALSE(W(i).FindWithTag("PlayerCanvas")->FindChild("ModeStrip")->ActiveSelf());
        EXPECT_FALSE(W(i).GetLog().Contains("MatchMode"));
        EXPECT_EQ(PlayerOf(i, 0)->FindChild("TeamBand"), nullptr);
        for (int j = 0; j < 3; ++j) {
          EXPECT_FALSE(PlayerOf(i, j)->FindChild("Model/Torso/TeamBand")->ActiveInHierarchy());
          EXPECT_EQ(PlayerOf(i, j)->FindChild("Model")->GetComponent<ModelRenderer>()->tint, Color::White());
        }
      }
    }
  } run;
  run.Go();
}

// Each damage source, A on C (a teammate), A on B (an enemy) and A on A, in a team room and in "Normal".
class FriendlyFire : public TeamModes {
 protected:
  void Floor(Vector3 top) {
    for (int i = 0; i < 3; ++i) {
      World::Scope scope(W(i));
      Entity& e = W(i).CreateEntity("Floor");
      e.SetPosition(top - Vector3(0, 0.5f, 0));
      e.AddComponent<BoxCollider>().size = {8, 1, 8};
    }
  }
  float Hp(int j) { return Vitals(j, j)->current_hp; }
  void Heal() {
    for (int j = 0; j < 3; ++j) {
      Vitals(j, j)->current_hp = 1000;
      Vitals(j, j)->hasArmor = false;
      Vitals(j, j)->current_armor = 0;
    }
  }
  // Losses of A, B and C from one source aimed at `victim`.
  std::array<float, 3> Losses(const std::string& source, int victim) {
    Heal();
    Vector3 at = PlayerOf(victim, victim)->Position();
    if (source == "bullet") {
      Hit(0, victim, 30, "A");
      Step(0.3);
    } else if (source == "rocket") {
      World::Scope scope(W(0));
      Vector3 from = at + Vector3(0, 3.5f, 0);
      WeaponManager* wm = PlayerOf(0, 0)->GetComponent<WeaponManager>();
      wm->RPGShoot(from, Vector3(90, 0, 0), "A");
      SendRpc(*wm, "RPGShoot", from, Vector3(90, 0, 0), std::string("A"));
    } else if (source == "barrel") {
      Floor(at + Vector3(3, -0.9f, 0));
      Entity* barrel = nullptr;
      {
        World::Scope scope(W(0));
        barrel = cluster->Net(0).Instantiate("Prop_Barrel", at + Vector3(1.2f, -0.3f, 0),
                                             Quaternion::Identity(), 0, {}, true);
      }
      int view = barrel->GetComponent<net::NetworkView>()->ViewId();
      EXPECT_TRUE(cluster->StepUntil([&] {
        for (int i = 0; i < 3; ++i)
          if (!cluster->Net(i).FindView(view)) return false;
        return true;
      }));
      Step(0.3);
      World::Scope scope(W(0));
      SendRpc(*barrel->GetComponent<Prop>(), "TakeDamageProp");
    }
    Step(3);
    return {1000 - Hp(0), 1000 - Hp(1), 1000 - Hp(2)};
  }
};

TEST_F(FriendlyFire, ATeammatesBulletsRocketsAndBarrelsSpareYouYourOwnRocketDoesNot) {
  struct Case {
    std::string mode;
    std::string source;
    int victim;
    bool hurts;
  };
  const Case cases[] = {
      {"Capture The Flag", "bullet", 2, false},  {"Capture The Flag", "bullet", 1, true},
      {"Capture The Flag", "rocket", 2, false},  {"Capture The Flag", "rocket", 1, true},
      {"Capture The Flag", "rocket", 0, true},   {"Capture The Flag", "barrel", 2, false},
      {"Capture The Flag", "barrel", 1, true},   {"Capture The Flag", "barrel", 0, true},
      {"Territory Control", "bullet", 2, false}, {"Territory Control", "rocket", 2, false},
  };
  std::string started;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.source + " on " + NAMES[c.victim]);
    if (started != c.mode) {
      cluster.reset();
      Start(c.mode);
      started = c.mode;
      for (int j = 0; j < 3; ++j) Park(j, Vector3(60.0f * j, 300, 0));
      Step(0.5);
    }
    std::array<float, 3> loss = Losses(c.source, c.victim);
    EXPECT_EQ(loss[c.victim] > 0, c.hurts) << "loss " << loss[c.victim];
    for (int j = 0; j < 3; ++j) {
      if (j != c.victim) {
        EXPECT_EQ(loss[j], 0) << NAMES[j] << " stood out of reach";
      }
    }
  }
}

TEST(FriendlyFireNormal, InNormalEverySourceHurtsATeammateOfNoTeam) {
  struct Run : FriendlyFire {
    void TestBody() override {}
    void Go() {
      gameMode = "Normal";
      StartMatch();
      for (int j = 0; j < 3; ++j) Park(j, Vector3(60.0f * j, 300, 0));
      Step(0.5);
      for (std::string source : {"bullet", "rocket", "barrel"}) {
        SCOPED_TRACE(source);
        EXPECT_GT(Losses(source, 2)[2], 0);
      }
    }
  } run;
  run.Go();
}

// Each character's own chest band and armband, fitted to its model, carry the team colour on every client.
TEST_F(TeamModes, EveryClientShowsEachPlayersTeamOnTheBandOfItsModel) {
  Start("Territory Control");
  const Team expected[3] = {Team::Red, Team::Blue, Team::Red};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      SCOPED_TRACE(std::string(NAMES[i]) + " sees " + NAMES[j]);
      Entity* player = PlayerOf(i, j);
      ASSERT_NE(player, nullptr);
      Entity* band = player->FindChild("Model/Torso/TeamBand");
      ASSERT_NE(band, nullptr);
      EXPECT_TRUE(band->ActiveInHierarchy());
      auto* model = player->FindChild("Model")->GetComponent<ModelRenderer>();
      ASSERT_NE(model, nullptr);
      EXPECT_EQ(model->tint, TeamColor(expected[j]));
    }
}

TEST_F(TeamModes, AScriptedCaptureIsSeenByEveryoneWithTheFlagOnTheCarriersBack) {
  Start("Capture The Flag");
  Park(1, Base(Team::Red));
  ASSERT_TRUE(UntilAll([&](int i) { return Carrying(i, Team::Red, 1); }));
  Step(0.5);
  // On A's screen the red flag rides on B's copy.
  Entity* flag = nullptr;
  for (Entity* e : W(0).AllEntities())
    if (e->Name() == "Flag_Red") flag = e;
  ASSERT_NE(flag, nullptr);
  EXPECT_LT((flag->Position() - PlayerOf(0, 1)->Position()).Magnitude(), 1.0f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(Told(i, "B took the RED flag")) << NAMES[i];
    EXPECT_NE(Strip(i).find("RED flag: Taken by B"), std::string::npos) << Strip(i);
  }
  Park(1, Base(Team::Blue) + Vector3(0.5f, 0, 0));
  ASSERT_TRUE(UntilAll([&](int i) { return S(i).score[1] == 1; }));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(S(i).flags[0].status, FlagStatus::Home);
    EXPECT_EQ(S(i).captures.at(Actor(1)), 1);
    EXPECT_TRUE(Told(i, "B captured the RED flag")) << NAMES[i];
    EXPECT_EQ(Strip(i).rfind("RED  0     9:", 0), 0u) << Strip(i);
  }
}

TEST_F(TeamModes, AKilledCarrierDropsTheFlagWhereHeFellAndATeammateReturnsIt) {
  Start("Capture The Flag");
  Park(1, Base(Team::Red));
  ASSERT_TRUE(UntilAll([&](int i) { return Carrying(i, Team::Red, 1); }));
  Vector3 fell = Base(Team::Red) + Vector3(9, 0, 14);
  Park(1, fell);
  Step(0.5);
  Lethal(0, 1);
  ASSERT_TRUE(UntilAll([&](int i) { return S(i).flags[0].status == FlagStatus::Dropped; }));
  for (int i = 0; i < 3; ++i) {
    EXPECT_LT((S(i).flags[0].position - fell).Magnitude(), 0.3f) << NAMES[i];
    EXPECT_TRUE(Told(i, "B dropped the RED flag")) << NAMES[i];
  }
  Step(1);
  EXPECT_EQ(S(0).flags[0].status, FlagStatus::Dropped) << "B's body lying on it does not pick it up";
  Park(2, fell + Vector3(0.6f, 0, 0));
  ASSERT_TRUE(UntilAll([&](int i) { return S(i).flags[0].status == FlagStatus::Home; }));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Told(i, "The RED flag is back home")) << NAMES[i];
}

// Thrown over the edge of the map (a blast on a rooftop), a player would fall for ever with the flag: it dies
// down there, and the flag, which nobody could touch, goes home.
TEST_F(TeamModes, ACarrierThrownOutOfTheWorldDiesAndTheFlagGoesHome) {
  Start("Capture The Flag");
  Park(1, Base(Team::Red));
  ASSERT_TRUE(UntilAll([&](int i) { return Carrying(i, Team::Red, 1); }));
  int deaths = Deaths(0, 1);
  Park(1, Base(Team::Red) + Vector3(80, PlayerManager::OUT_OF_WORLD_Y + 5, -40));
  Step(0.5);
  EXPECT_FALSE(Vitals(1, 1)->death) << "still above the floor";
  Park(1, Base(Team::Red) + Vector3(90, PlayerManager::OUT_OF_WORLD_Y - 5, -40));
  ASSERT_TRUE(UntilAll([&](int i) { return S(i).flags[0].status == FlagStatus::Home; }));
  EXPECT_TRUE(Vitals(1, 1)->death);
  ASSERT_TRUE(UntilAll([&](int i) { return Deaths(i, 1) == deaths + 1; }));
}

// A's camera sees B (Blue) and C (Red, A's team) behind a wall: B's tag fades out, C's stays, as teammates
// are kept track of through walls; in open sight both show. The compass names each in its team's colour.
TEST_F(TeamModes, AnEnemysTagHidesBehindAWallATeammatesStaysAndTheCompassShowsTeamColours) {
  Start("Capture The Flag");
  LineUp();
  EXPECT_EQ(TagAlpha(0, 1), 1);
  EXPECT_EQ(TagAlpha(0, 2), 1);
  ASSERT_TRUE(MarkerColor(0, "B").has_value());
  ASSERT_TRUE(MarkerColor(0, "C").has_value());
  EXPECT_EQ(*MarkerColor(0, "B"), TeamColor(Team::Blue));
  EXPECT_EQ(*MarkerColor(0, "C"), TeamColor(Team::Red));
  EXPECT_EQ(*MarkerColor(1, "A"), TeamColor(Team::Red)) << "on Blue's screen too";
  Entity& wall = WallBefore(0, PlayerOf(0, 1)->Position());
  Step(0.1);
  EXPECT_GT(TagAlpha(0, 1), 0) << "it fades, not blinks";
  Step(0.4);
  EXPECT_EQ(TagAlpha(0, 1), 0) << "the enemy behind the wall";
  EXPECT_EQ(TagAlpha(0, 2), 1) << "the teammate behind it";
  EXPECT_EQ(TagAlpha(2, 1), 1) << "the wall stands on A's map only";
  W(0).Destroy(wall);
  Step(0.5);
  EXPECT_EQ(TagAlpha(0, 1), 1) << "back in sight";
}

TEST_F(TeamModes, InNormalEveryTagBehindAWallHidesAndTheCompassKeepsItsColours) {
  gameMode = "Normal";
  StartMatch();
  LineUp();
  EXPECT_EQ(TagAlpha(0, 1), 1);
  EXPECT_EQ(TagAlpha(0, 2), 1);
  WallBefore(0, PlayerOf(0, 1)->Position());
  Step(0.5);
  EXPECT_EQ(TagAlpha(0, 1), 0);
  EXPECT_EQ(TagAlpha(0, 2), 0) << "nobody is a teammate";
  // Other people, as the compass shows them outside team play: no team colour.
  for (const char* name : {"B", "C"}) {
    ASSERT_TRUE(MarkerColor(0, name).has_value()) << name;
    Color c = *MarkerColor(0, name);
    EXPECT_TRUE(c == Compass::PERSON_COLOR || c == Compass::NEAREST_PERSON_COLOR) << name;
  }
}

TEST_F(TeamModes, ADroppedFlagNobodyTouchesGoesHomeAfterThirtySeconds) {
  Start("Capture The Flag");
  Park(0, Base(Team::Blue));
  ASSERT_TRUE(UntilAll([&](int i) { return Carrying(i, Team::Blue, 0); }));
  Park(0, Vector3(30, 0.1f, 0));
  Step(0.5);
  Lethal(1, 0);
  ASSERT_TRUE(UntilAll([&](int i) { return S(i).flags[1].status == FlagStatus::Dropped; }));
  Step(28.5);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(S(i).flags[1].status, FlagStatus::Dropped) << NAMES[i];
    EXPECT_NE(Strip(i).find("BLUE flag: Dropped"), std::string::npos) << Strip(i);
  }
  ASSERT_TRUE(UntilAll([&](int i) { return S(i).flags[1].status == FlagStatus::Home; }, 2.5));
  EXPECT_EQ(S(0).score, (std::array<int, 2>{0, 0}));
}

TEST_F(TeamModes, TwoPlayersTouchingOneFlagInOneFrameGiveOneCarrierEverywhere) {
  Start("Capture The Flag");
  Park(0, Base(Team::Blue) + Vector3(0.4f, 0, 0));
  Park(2, Base(Team::Blue) - Vector3(0.4f, 0, 0));
  ASSERT_TRUE(UntilAll([&](int i) { return S(i).flags[1].status == FlagStatus::Carried; }));
  int carrier = S(0).flags[1].carrier;
  EXPECT_TRUE(carrier == Actor(0) || carrier == Actor(2));
  Step(0.5);
  for (int i = 0; i < 3; ++i) {
    int taken = 0;
    for (const std::string& l : ChatLines(i))
      taken += Plain(l).find("took the BLUE flag") != std::string::npos;
    EXPECT_EQ(taken, 1) << NAMES[i] << " was told of one taker";
  }
  Step(2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(S(i).flags[1].carrier, carrier) << NAMES[i];
}

TEST_F(TeamModes, TheMasterLeavingMidCarryKeepsCarrierScoresAndPoints) {
  Start("Capture The Flag");
  Park(1, Base(Team::Red));
  ASSERT_TRUE(UntilAll([&](int i) { return Carrying(i, Team::Red, 1); }));
  Park(1, Base(Team::Blue));
  ASSERT_TRUE(UntilAll([&](int i) { return S(i).score[1] == 1; }));
  Park(1, Vector3(-30, 0.1f, 0));
  Park(2, Base(Team::Blue));
  ASSERT_TRUE(UntilAll([&](int i) { return Carrying(i, Team::Blue, 2); }));
  Park(2, Vector3(10, 0.1f, 0));
  Step(0.5);
  cluster->Net(0).LeaveRoom();
  ASSERT_TRUE(cluster->StepUntil([&] { return cluster->Net(1).IsMasterClient(); }));
  Step(2);
  for (int i : {1, 2}) {
    SCOPED_TRACE(NAMES[i]);
    EXPECT_TRUE(Carrying(i, Team::Blue, 2));
    EXPECT_EQ(S(i).score, (std::array<int, 2>{0, 1}));
    EXPECT_EQ(S(i).flags[0].status, FlagStatus::Home);
    EXPECT_EQ(S(i).captures.at(Actor(1)), 1);
  }
  EXPECT_TRUE(W(1).GetLog().Contains("MatchMode: carrying on as master"));
  // The new master's rules go on: C brings the flag home.
  Park(2, Base(Team::Red));
  ASSERT_TRUE(UntilAll([&](int i) { return S(i).score[0] == 1; }, 5, {1, 2}));
}

TEST_F(TeamModes, APointIsTakenInFiveSecondsFrozenByAnEnemyAndPaysEveryTwoSeconds) {
  Start("Territory Control");
  Vector3 a = Mm(0)->Zones()[0].center, b = Mm(0)->Zones()[1].center;
  Park(0, a + Vector3(1, 0.05f, 0));
  ASSERT_TRUE(UntilAll([&](int i) { return S(i).points[0].capturing == Team::Red; }));
  Step(2.5);
  EXPECT_NE(Strip(2).find("A: Neutral"), std::string::npos) << Strip(2);
  EXPECT_NE(Strip(2).find("%"), std::string::npos) << "progress shows: " << Strip(2);
  ASSERT_TRUE(UntilAll([&](int i) { return S(i).points[0].owner == Team::Red; }, 3));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Told(i, "RED took point A")) << NAMES[i];
  // Point B: Blue starts, Red walks in and freezes it.
  Park(1, b + Vector3(-1, 0.05f, 0));
  ASSERT_TRUE(UntilAll([&](int i) { return S(i).points[1].capturing == Team::Blue; }));
  Step(1.5);
  Park(2, b + Vector3(1, 0.05f, 0));
  Step(1);
  float frozen = S(0).points[1].progress;
  EXPECT_GT(frozen, 0.2f);
  Step(4);
  EXPECT_FLOAT_EQ(S(0).points[1].progress, frozen);
  EXPECT_EQ(S(0).points[1].owner, Team::None);
  int red = S(0).score[0];
  Step(4);
  EXPECT_EQ(S(0).score[0], red + 2) << "one held point, two payouts in four seconds";
  EXPECT_EQ(S(0).score[1], 0);
  ASSERT_TRUE(UntilAll([&](int i) { return S(i).score == S(0).score; }));
}

TEST_F(TeamModes, TheRoundEndsAtTheScoreLimitShowsTheWinnerThenStartsAfreshAtTheTeamsSpawns) {
  Start("Capture The Flag");
  Mm(0)->Limits().captureLimit = 1;
  int views[3];
  for (int j = 0; j < 3; ++j) views[j] = PlayerOf(j, j)->GetComponent<net::NetworkView>()->viewID;
  Park(1, Base(Team::Red));
  ASSERT_TRUE(UntilAll([&](int i) { return Carrying(i, Team::Red, 1); }));
  // A player lying dead when the round ends: its respawn button would show through the end screen.
  GuiManager* dead = Gui(2);
  ASSERT_TRUE(dead && dead->respawn_panel);
  dead->respawn_panel->SetActive(true);
  Park(1, Base(Team::Blue));
  ASSERT_TRUE(UntilAll([&](int i) { return S(i).phase == RoundPhase::Ended; }));
  EXPECT_FALSE(dead->respawn_panel->ActiveSelf()) << "the end screen stands alone";
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(NAMES[i]);
    EXPECT_EQ(S(i).winner, Team::Blue);
    EXPECT_TRUE(EndPanel(i)->ActiveSelf());
    EXPECT_EQ(Strip(i), "") << "the strip makes way for the end screen, which has the totals";
    std::string text = Plain(EndPanel(i)->FindChild("Text")->GetComponent<Text>()->text);
    EXPECT_EQ(text.rfind("BLUE wins the round\nRED  0   -   1  BLUE\nNext round in ", 0), 0u) << text;
  }
  Step(9.5);
  EXPECT_EQ(S(0).phase, RoundPhase::Ended) << "the end screen lasts 10 s";
  ASSERT_TRUE(UntilAll([&](int i) { return S(i).round == 2 && !EndPanel(i)->ActiveSelf(); }, 2));
  ASSERT_TRUE(cluster->StepUntil([&] {
    for (int j = 0; j < 3; ++j) {
      Entity* me = PlayerOf(j, j);
      if (!me || me->GetComponent<net::NetworkView>()->viewID == views[j]) return false;
    }
    return true;
  })) << "everyone got a fresh player";
  const Team team[3] = {Team::Red, Team::Blue, Team::Red};
  for (int j = 0; j < 3; ++j) {
    Vector3 at = PlayerOf(j, j)->Position();
    EXPECT_LT((at - Base(team[j])).Magnitude(), (at - Base(Opponent(team[j]))).Magnitude()) << NAMES[j];
    EXPECT_EQ(S(j).score, (std::array<int, 2>{0, 0}));
    EXPECT_TRUE(S(j).captures.empty());
    EXPECT_EQ(Kills(0, j), 0);
    EXPECT_NE(Strip(j), "") << "the strip is back";
  }
}

TEST_F(TeamModes, TheRoundEndsAtTheTimeLimitAsADraw) {
  Start("Territory Control");
  Mm(0)->Limits().timeLimit = 3;
  ASSERT_TRUE(UntilAll([&](int i) { return S(i).phase == RoundPhase::Ended; }, 4));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(S(i).winner, Team::None);
    EXPECT_TRUE(Told(i, "The round is a draw")) << NAMES[i];
  }
  ASSERT_TRUE(UntilAll([&](int i) { return S(i).round == 2 && S(i).phase == RoundPhase::Playing; }, 11));
  EXPECT_LT(S(0).roundTime, 1);
}

// A scripted capture run twice with the same seeds ends in the same state on every client.
TEST(TeamModesDeterminism, SameScriptSameStateHash) {
  struct Run : TeamModes {
    void TestBody() override {}
    std::vector<uint64_t> Go() {
      Start("Capture The Flag");
      Park(1, Base(Team::Red));
      Step(2);
      Park(1, Base(Team::Blue));
      Park(0, Base(Team::Blue) + Vector3(0, 0, -3));
      Step(2);
      Lethal(0, 1);
      Step(1);
      std::vector<uint64_t> out;
      for (int i = 0; i < 3; ++i) out.push_back(W(i).StateHash());
      EXPECT_EQ(Mm(0)->State().score[1], 1);
      return out;
    }
  };
  std::vector<uint64_t> first = Run().Go();
  EXPECT_EQ(first, Run().Go());
}

}  // namespace fray::test
