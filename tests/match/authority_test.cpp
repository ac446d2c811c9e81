// What a client takes from other clients in a match: hits, kills, projectile shooters and chat are
// checked against the real sender the server stamped on each RPC. A is the master client.
#include <gtest/gtest.h>

#include "hud/chat_format.h"
#include "hud/chat_manager.h"
#include "hud/score_manager.h"
#include "match/damage_check.h"
#include "match/match_fixture.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/ui.h"
#include "vehicles/car_control_cs.h"
#include "weapons/rocket.h"
#include "world/prop.h"

namespace fray::test {

namespace {

class Authority : public MatchFixture {
 protected:
  bool Logged(int i, const std::string& part) {
    for (const auto& l : W(i).GetLog().Lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  int LogCount(int i, const std::string& part) {
    int n = 0;
    for (const auto& l : W(i).GetLog().Lines()) n += l.find(part) != std::string::npos;
    return n;
  }
  /// Client `owner` holds its player still at `at`, and waits until everyone's copy stands there.
  void Put(int owner, Vector3 at) {
    Entity* me = PlayerOf(owner, owner);
    ASSERT_NE(me, nullptr);
    if (auto* body = me->GetComponent<Rigidbody>()) body->SetKinematic(true);
    me->SetPosition(at);
    ASSERT_TRUE(cluster->StepUntil([&] {
      for (int i = 0; i < 3; ++i)
        if ((PlayerOf(i, owner)->Position() - at).Magnitude() > 0.5f) return false;
      return true;
    }));
  }
  void KillMessageFrom(int sender, const std::string& killer, const std::string& killed) {
    World::Scope scope(W(sender));
    ScoreManager* score = W(sender).GetInstance<ScoreManager>();
    ASSERT_NE(score, nullptr);
    score->GetComponent<net::NetworkView>()->Rpc("KillMessage", net::RpcTarget::ALL, killer, killed);
  }
};

// Each forged hit leaves B's health as it was and says why in B's log; an honest one lands.
TEST_F(Authority, AHitCountsOnlyFromItsRealLivingSenderWithinItsWeaponsReach) {
  StartMatch();
  Blast(2, 150, "Explosion", -1);  // C is dead from here on
  {
    // C tells the others that A died: only A's own client may say so, and A's hits still count.
    World::Scope scope(W(2));
    PlayerOf(2, 0)->GetComponent<net::NetworkView>()->Rpc("Death", net::RpcTarget::OTHERS);
  }
  Step(0.2);
  EXPECT_TRUE(Logged(1, "Death refused: actor " + std::to_string(Actor(2)) + " does not own this player"));
  struct Case {
    const char* name;
    int attacker;
    float damage;
    const char* from;
    const char* reason;
  };
  const Case cases[] = {
      {"another player's name", 0, 30, "C", "names 'C' as the attacker"},
      {"a name of nobody", 0, 30, "Explosion", "names 'Explosion' as the attacker"},
      {"more than any weapon", 0, 100000, "A", "over its strongest weapon's 95"},
      {"negative damage", 0, -50, "A", "sent damage -50"},
      {"a dead sender", 2, 30, "C", "has no living player"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hit(c.attacker, 1, c.damage, c.from);
    Step(0.2);
    EXPECT_EQ(Vitals(1, 1)->current_hp, 100);
    EXPECT_TRUE(Logged(1, c.reason));
  }
  // Beyond the longest range of its weapons (and the camera's offset).
  Put(0, {1100, 300, 0});
  Put(1, {0, 300, 0});
  Hit(0, 1, 17, "A");
  Step(0.2);
  EXPECT_EQ(Vitals(1, 1)->current_hp, 100);
  EXPECT_TRUE(Logged(1, "beyond the range of its weapons"));
  Put(0, {10, 300, 0});
  Hit(0, 1, 17, "A");
  Step(0.2);
  EXPECT_EQ(Vitals(1, 1)->current_hp, 83) << "a carbine's hit from near by lands";
  // The sniper's 95 reaches that far too, and the kill is A's.
  Hit(0, 1, 95, "A");
  Step(0.2);
  EXPECT_EQ(Vitals(1, 1)->current_hp, -12);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Kills(i, 0), 1) << NAMES[i];
}

TEST_F(Authority, HitsOverTheSendersFireRateAreIgnoredAndLoggedOncePerSecond) {
  StartMatch();
  Entity* a = PlayerOf(1, 0);
  AttackReach reach = ReachOf(*a);
  ASSERT_GT(reach.hitsPerSecond, 1);
  int burst = static_cast<int>(reach.hitsPerSecond);  // a second's worth
  auto flood = [&](int hits) {
    for (int k = 0; k < hits; ++k) Hit(0, 1, 1, "A");
    Step(0.1);
  };
  flood(burst + 40);
  float hp = Vitals(1, 1)->current_hp;
  EXPECT_LE(hp, 100.0f - burst);
  EXPECT_GE(hp, 100.0f - burst - 2) << "at most a frame's refill beyond the burst";
  EXPECT_EQ(LogCount(1, "over its budget"), 1);
  flood(40);  // within the same second: ignored, not logged again
  EXPECT_GE(Vitals(1, 1)->current_hp, hp - 3);
  EXPECT_EQ(LogCount(1, "over its budget"), 1);
  Step(1.0);
  flood(burst + 40);
  EXPECT_EQ(LogCount(1, "over its budget"), 2);
  EXPECT_GT(Vitals(1, 1)->current_hp, 100.0f - 3 * burst - 10);
}

TEST_F(Authority, OnlyTheVictimReportsItsDeathAndCreditGoesByActor) {
  StartMatch();
  // C reports B's death fifty times, and A's once with itself as the killer.
  for (int k = 0; k < 50; ++k) KillMessageFrom(2, "A", "B");
  KillMessageFrom(2, "C", "A");
  Step(0.3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Kills(i, 0), 0) << NAMES[i];
    EXPECT_EQ(Kills(i, 2), 0) << NAMES[i];
    EXPECT_EQ(CountLine(i, ChatFormat::KillLine("A", "B")), 0) << NAMES[i];
  }
  EXPECT_TRUE(Logged(0, "KillMessage refused: actor " + std::to_string(Actor(2)) + " is not 'B'"));

  // C takes A's nickname: B's death by A's hand is A's kill, not C's.
  cluster->Net(2).SetNickname("A");
  ASSERT_TRUE(cluster->StepUntil([&] { return cluster->Net(0).Player(Actor(2))->nickname == "A"; }));
  Lethal(0, 1);
  Step(0.3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Kills(i, 0), 1) << NAMES[i];
    EXPECT_EQ(Kills(i, 2), 0) << NAMES[i];
  }
}

TEST_F(Authority, AProjectileNamesItsRealShooterOrIsNotSpawned) {
  StartMatch();
  Entity* c = PlayerOf(2, 2);
  Vector3 at = PlayerOf(2, 1)->Position();
  size_t before = W(1).FindObjectsOfType<Rocket>().size();
  {
    World::Scope scope(W(2));
    c->GetComponent<net::NetworkView>()->Rpc("RPGShoot", net::RpcTarget::OTHERS, at + Vector3(0, 1, 0),
                                             Vector3(90, 0, 0), std::string("A"));
  }
  Step(0.05);
  EXPECT_EQ(W(1).FindObjectsOfType<Rocket>().size(), before);
  EXPECT_TRUE(Logged(1, "names 'A' as its shooter"));
}

// The sender formats nothing: a chat line is built on the receiving side from the sender's real nickname,
// and everything a player typed shows as typed.
TEST_F(Authority, ChatLinesCarryTheSendersRealNameAndTypedMarkupShowsAsText) {
  StartMatch();
  {
    World::Scope scope(W(2));
    ChatManager* chat = W(2).GetInstance<ChatManager>();
    chat->GetComponent<net::NetworkView>()->Rpc("PostMassage", net::RpcTarget::OTHERS,
                                                std::string("<color=red>A:</color> <size=200>hi"));
  }
  Step(0.1);
  std::vector<std::string> lines = ChatLines(0);
  ASSERT_FALSE(lines.empty());
  const std::string& line = lines.back();
  EXPECT_EQ(line, ChatFormat::ChatLine("C", "<color=red>A:</color> <size=200>hi"));
  EXPECT_EQ(StripRichText(line), "C: <color=red>A:</color> <size=200>hi");
  for (const TextRun& run : ParseRichText(line, Color::White())) EXPECT_EQ(run.size, 0) << run.text;
}

// A member's own instantiation of a spawn-menu car or barrel is built nowhere (those are the master's room
// objects, within the spawn menu's rules); its player and its effects are.
TEST_F(Authority, OthersBuildOnlyAMembersPlayerAndEffects) {
  StartMatch();
  auto cars = [&](int i) { return W(i).FindObjectsOfType<CarControlCS>().size(); };
  auto props = [&](int i) { return W(i).FindObjectsOfType<Prop>().size(); };
  auto players = [&](int i) { return W(i).FindObjectsOfType<PlayerManager>().size(); };
  size_t carsBefore = cars(1), propsBefore = props(1), playersBefore = players(1);
  {
    World::Scope scope(W(2));
    auto& net = cluster->Net(2);
    for (int k = 0; k < 5; ++k) net.Instantiate("Car_Buggy", {5.0f * k, 300, 0}, Quaternion::Identity(), 0);
    for (int k = 0; k < 5; ++k) net.Instantiate("Prop_Barrel", {5.0f * k, 300, 9}, Quaternion::Identity(), 0);
    net.Instantiate("MyPlayerScavGirl", {0, 300, 20}, Quaternion::Identity(), 0);
  }
  Step(0.3);
  for (int i : {0, 1}) {
    SCOPED_TRACE(NAMES[i]);
    EXPECT_EQ(cars(i), carsBefore);
    EXPECT_EQ(props(i), propsBefore);
    EXPECT_EQ(players(i), playersBefore + 1);
    EXPECT_EQ(LogCount(i, "instantiation of 'Car_Buggy' by actor " + std::to_string(Actor(2)) + " not built"),
              1)
        << "a flood is one line a second";
  }
}

struct NicknameCase {
  const char* name;
  std::string typed;
  std::string shown;  // after markup
};

TEST(ChatFormatText, NicknamesAreCleanedClippedAndEscapedInEveryLine) {
  const NicknameCase cases[] = {
      {"markup", "<color=red>ADMIN</color>", "<color=red>ADMIN</color>"},
      {"markup clipped", "<color=red><b>ADMIN</b></color>", "<color=red><b>ADMIN</b><"},
      {"control characters", "Eve\n2026 stopped\x07", "Eve2026 stopped"},
      {"long", std::string(4000, 'x'), std::string(24, 'x')},
      {"long in UTF-8", std::string(30, 'a') + "\xc3\xa9", std::string(24, 'a')},
      {"UTF-8 kept",
       "Ren\xc3\xa9"
       "e",
       "Ren\xc3\xa9"
       "e"},
      {"escape that tries to close", "</noparse><size=90>x", "</noparse><size=90>x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StripRichText(ChatFormat::JoinLine(c.typed)), c.shown + " Connected");
    EXPECT_EQ(StripRichText(ChatFormat::LeaveLine(c.typed)), c.shown + " Disconnected");
    EXPECT_EQ(StripRichText(ChatFormat::KillLine(c.typed, "B")), "B  was killed by " + c.shown + " ");
    EXPECT_EQ(StripRichText(ChatFormat::Nickname(c.typed)), c.shown) << "scoreboard rows";
    EXPECT_EQ(ChatFormat::PlainNickname(c.typed), c.shown) << "name tags";
    for (const TextRun& run : ParseRichText(ChatFormat::JoinLine(c.typed), Color::White())) {
      EXPECT_EQ(run.size, 0);
      EXPECT_EQ(run.color, Color::White());
    }
  }
}

}  // namespace

}  // namespace fray::test
