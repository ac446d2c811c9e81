// A match over a bad network: loss and jitter leave every client with the same match once the link is clean,
// a master lost to an outage hands on its duties within five seconds, and players find their way back in.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "frontend/main_menu.h"
#include "frontend/service_connection.h"
#include "match/match_fixture.h"
#include "platform/input/input.h"

namespace fray::test {

using LossyMatch = MatchFixture;

namespace {

// What every client of a room must agree on: the room, its master, each player's name and counts, and
// every networked entity with its controller. Positions are compared apart, within a tolerance.
std::string SharedState(World& w) {
  auto& net = w.System<net::NetworkClient>();
  std::ostringstream out;
  out << net.RoomName() << " master " << net.MasterActor() << "\n";
  for (const net::NetworkPlayer* p : net.Players())
    out << p->actor << " " << p->nickname << " kills " << PlayerProperties::GetKills(*p) << " deaths "
        << PlayerProperties::GetDeaths(*p) << "\n";
  std::vector<std::string> views;
  for (net::NetworkView* v : w.FindObjectsOfType<net::NetworkView>())
    if (!v->IsSceneView())
      views.push_back(std::to_string(v->viewID) + " " + v->GetEntity().Name() + " owner " +
                      std::to_string(v->Owner()));
  std::sort(views.begin(), views.end());
  for (const auto& v : views) out << v << "\n";
  return out.str();
}

net::NetworkView* ViewById(World& w, int id) {
  for (net::NetworkView* v : w.FindObjectsOfType<net::NetworkView>())
    if (v->viewID == id) return v;
  return nullptr;
}

const net::LinkConditions BAD_LINK{
    .delay = 0.03, .jitter = 0.03, .loss = 0.2, .duplicate = 0.05, .reorder = 0.1, .resendReliable = true};

}  // namespace

TEST_F(LossyMatch, ThreeClientsUnderTwentyPercentLossAgreeOnceTheLinkIsClean) {
  StartMatch();
  for (int i = 0; i < 3; ++i) cluster->SetLink(i, BAD_LINK);
  // Everyone runs about for twelve seconds, then stands still.
  double stopAt = cluster->Now() + 12;
  cluster->script = [&](int i, World& w) {
    Input& in = w.System<Input>();
    bool moving = cluster->Now() < stopAt;
    double t = cluster->Now();
    in.SetAxis("Vertical", moving ? 1.0f : 0.0f);
    in.SetAxis("Horizontal", moving ? static_cast<float>(std::sin(t * 0.7 + i)) : 0.0f);
    in.SetAxis("Mouse X", moving ? 0.5f : 0.0f);
  };
  Step(4);
  Lethal(0, 1);  // a kill on the bad link
  {
    World::Scope scope(W(2));
    Gm(2)->SpawnOjectGui("Car_Buggy");  // a room object the master makes for another client
  }
  Step(9);
  for (int i = 0; i < 3; ++i) cluster->SetLink(i, {.delay = 0.03});
  Step(3);

  std::string state = SharedState(W(0));
  EXPECT_NE(state.find("B kills 0 deaths 1"), std::string::npos) << state;
  EXPECT_NE(state.find("Car_Buggy"), std::string::npos) << state;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(NAMES[i]);
    EXPECT_EQ(SharedState(W(i)), state);
    EXPECT_EQ(cluster->Net(i).RefusedRecords(), 0u) << "a state record did not decode";
    // Every copy of a living player stands where its owner has it (B lies where it fell).
    for (int owner : {0, 2}) {
      Entity* mine = PlayerOf(owner, owner);
      Entity* copy = PlayerOf(i, owner);
      ASSERT_TRUE(mine && copy) << "player of " << NAMES[owner];
      EXPECT_LT((mine->Position() - copy->Position()).Magnitude(), 0.05f) << "player of " << NAMES[owner];
    }
  }
}

TEST_F(LossyMatch, AMasterLostToAnOutageHandsOnItsDutiesWithinFiveSeconds) {
  StartMatch();
  int car = 0;
  {
    World::Scope scope(W(0));
    Gm(0)->SpawnOjectGui("Car_Buggy");
  }
  ASSERT_TRUE(cluster->StepUntil([&] {
    for (net::NetworkView* v : W(1).FindObjectsOfType<net::NetworkView>())
      if (v->GetEntity().Name() == "Car_Buggy") car = v->viewID;
    return car != 0;
  }));
  // A's connection dies without a word (a phone whose network is gone); the transport gives up on it after
  // its four seconds of silence, on both ends.
  int aActor = Actor(0);
  cluster->Network().Sever(cluster->PeerOf(0), 4.0);
  double cut = cluster->Now();
  ASSERT_TRUE(cluster->StepUntil([&] { return cluster->Net(1).IsMasterClient(); }, 6));
  EXPECT_LE(cluster->Now() - cut, 5.0);
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(NAMES[i]);
    EXPECT_EQ(cluster->Net(i).Player(aActor), nullptr) << "A's place is free";
    EXPECT_EQ(PlayersSeenBy(i), 2) << "A's character went with it";
    net::NetworkView* view = ViewById(W(i), car);
    ASSERT_NE(view, nullptr) << "the room's car stays";
    EXPECT_EQ(view->IsMine(), i == 1) << "the new master drives the room's objects";
  }
  // A itself is back on the main menu, told why, with the way back offered.
  ASSERT_TRUE(cluster->StepUntil([&] { return W(0).ActiveSceneName() == "MainMenu"; }, 2));
  cluster->Step(0.1);
  auto menus = W(0).FindObjectsOfType<MainMenu>();
  ASSERT_EQ(menus.size(), 1u);
  ASSERT_TRUE(menus[0]->status_text && menus[0]->rejoin_button);
  EXPECT_EQ(menus[0]->status_text->text, "Timed out: the room server stopped answering");
  EXPECT_TRUE(menus[0]->rejoin_button->ActiveSelf());
}

// When the room server goes, a player whose room server ran in another player's game is told its host left,
// with Retry (which serves the room server itself); the others get the reason, with Rejoin.
TEST_F(LossyMatch, ThePlayersOfAGoneServerAreToldWhyWithTheirWayBack) {
  StartMatch();
  W(1).State<ServiceConnection>().hostIsAnotherPlayer = true;
  cluster->KillServer(1.0);
  ASSERT_TRUE(cluster->StepUntil([&] {
    for (int i = 0; i < 3; ++i)
      if (W(i).ActiveSceneName() != "MainMenu") return false;
    return true;
  }, 4));
  cluster->Step(0.1);
  for (int i : {0, 1}) {
    SCOPED_TRACE(NAMES[i]);
    auto menus = W(i).FindObjectsOfType<MainMenu>();
    ASSERT_EQ(menus.size(), 1u);
    MainMenu& menu = *menus[0];
    ASSERT_TRUE(menu.status_text && menu.retry_button && menu.rejoin_button);
    bool hostLeft = i == 1;
    EXPECT_EQ(menu.status_text->text,
              hostLeft ? "The host left the game" : "Timed out: the room server stopped answering");
    EXPECT_EQ(menu.retry_button->ActiveSelf(), hostLeft);
    EXPECT_EQ(menu.rejoin_button->ActiveSelf(), !hostLeft);
  }
}

TEST_F(LossyMatch, RejoinTakesAPlayerBackIntoItsRoomWithItsNameAndCounts) {
  StartMatch();
  Lethal(0, 2);
  Step(0.5);
  ASSERT_EQ(Deaths(2, 2), 1);
  std::string character = Gm(2)->PlayerTemplateName();
  cluster->Network().Sever(cluster->PeerOf(2), 4.0);
  ASSERT_TRUE(cluster->StepUntil([&] { return W(2).ActiveSceneName() == "MainMenu"; }, 6));
  cluster->Step(0.1);
  auto menus = W(2).FindObjectsOfType<MainMenu>();
  ASSERT_EQ(menus.size(), 1u);
  ASSERT_TRUE(menus[0]->rejoin_button && menus[0]->rejoin_button->ActiveSelf());
  {
    World::Scope scope(W(2));
    menus[0]->Rejoin();  // the player presses "Rejoin"
  }
  ASSERT_TRUE(cluster->StepUntil([&] { return Gm(2) && Gm(2)->player && PlayersSeenBy(0) == 3; }, 10));
  EXPECT_EQ(cluster->Net(2).RoomName(), "Match");
  EXPECT_EQ(cluster->Net(2).Nickname(), "C");
  EXPECT_EQ(Gm(2)->PlayerTemplateName(), character);
  EXPECT_TRUE(cluster->ServerLogHas("takes back the properties of 'C'"));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(NAMES[i]);
    EXPECT_EQ(Deaths(i, 2), 1) << "the room kept C's deaths";
    EXPECT_EQ(Kills(i, 0), 1);
  }
}

// A phone that switched networks: C's client finds its connection dead after a second and goes back in,
// while the server would hold the old connection for half a minute. The server knows C by the token of its
// stay, drops the old connection at once and gives C its counts; nobody sees C twice.
TEST_F(LossyMatch, APlayerBackBeforeTheServerNoticedItsOldConnectionKeepsItsCountsAndIsThereOnce) {
  StartMatch();
  for (QuickMatch* q : W(2).FindObjectsOfType<QuickMatch>()) q->rejoin = true;
  Lethal(0, 2);
  Step(0.5);
  ASSERT_EQ(Deaths(2, 2), 1);
  int oldActor = Actor(2);
  cluster->Network().Sever(cluster->PeerOf(2), 1.0, 30.0);
  double cut = cluster->Now();
  ASSERT_TRUE(cluster->StepUntil([&] { return !cluster->Net(2).InRoom(); }, 3));
  ASSERT_TRUE(cluster->StepUntil(
      [&] { return cluster->Net(2).InRoom() && Gm(2) && Gm(2)->player && PlayersSeenBy(0) == 3; }, 10));
  EXPECT_LT(cluster->Now() - cut, 5.0) << "back well before the server's time-out";
  EXPECT_NE(Actor(2), oldActor);
  EXPECT_TRUE(cluster->ServerLogHas("dropping the old connection"));
  EXPECT_TRUE(cluster->ServerLogHas("takes back the properties of 'C'"));
  Step(0.5);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(NAMES[i]);
    EXPECT_EQ(cluster->Net(i).Player(oldActor), nullptr) << "the old connection's player is gone";
    EXPECT_EQ(cluster->Net(i).Players().size(), 3u);
    EXPECT_EQ(PlayersSeenBy(i), 3);
    EXPECT_EQ(Deaths(i, 2), 1) << "C's deaths came back with it";
    EXPECT_EQ(Kills(i, 0), 1);
  }
}

// Two players of one nickname: the one that drops and comes back takes back its own counts, never the
// other's, whichever of them it is.
TEST_F(LossyMatch, ARejoinTakesBackTheCountsOfItsOwnStayNotOfItsNickname) {
  StartMatch();
  {
    World::Scope scope(W(1));
    cluster->Net(1).SetNickname("C");  // B and C now share a name
  }
  for (QuickMatch* q : W(2).FindObjectsOfType<QuickMatch>()) q->rejoin = true;
  Lethal(0, 1);  // B, also called "C", dies once; C never
  Step(0.5);
  ASSERT_EQ(Deaths(1, 1), 1);
  ASSERT_EQ(Deaths(2, 2), 0);
  // Both drop; the server notices B's drop last, so a room that kept counts by nickname would hand B's to
  // C. B stays away.
  cluster->Network().Sever(cluster->PeerOf(2), 1.0);
  cluster->Network().Sever(cluster->PeerOf(1), 1.0, 1.4);
  ASSERT_TRUE(cluster->StepUntil([&] { return !cluster->Net(2).InRoom(); }, 3));
  ASSERT_TRUE(cluster->StepUntil(
      [&] { return cluster->Net(2).InRoom() && Gm(2) && Gm(2)->player && PlayersSeenBy(0) == 2; }, 10));
  Step(0.5);
  for (int i : {0, 2}) {
    SCOPED_TRACE(NAMES[i]);
    EXPECT_EQ(Deaths(i, 2), 0) << "C took nothing of B's";
  }
}

TEST_F(LossyMatch, AfterTheServerIsKilledAndRestartedTenSecondsLaterEveryoneIsBackInTheRoom) {
  StartMatch();
  // As bots: each client's quick match goes back in by itself.
  for (int i = 0; i < 3; ++i)
    for (QuickMatch* q : W(i).FindObjectsOfType<QuickMatch>()) q->rejoin = true;
  cluster->KillServer(4.0);
  Step(10);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(cluster->Net(i).InRoom()) << NAMES[i];
  cluster->StartServer();
  ASSERT_TRUE(cluster->StepUntil(
      [&] {
        for (int i = 0; i < 3; ++i)
          if (!cluster->Net(i).InRoom() || !Gm(i) || !Gm(i)->player || PlayersSeenBy(i) < 3) return false;
        return true;
      },
      10));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cluster->Net(i).RoomName(), "Match") << NAMES[i];
    EXPECT_EQ(SharedState(W(i)), SharedState(W(0))) << NAMES[i];
  }
}

}  // namespace fray::test
