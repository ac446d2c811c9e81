// The room server's side of a cluster against a stand-in directory, stepped in simulated time: the merged
// room list and its update rules, names held while the claim is out, redirects, and refusals without Redis.
#include <gtest/gtest.h>

#include "fake_cluster.h"
#include "server_fixture.h"

namespace fray::net::test {
namespace {

const std::string LOBBY = "fraybox\n1.0";

ClusterRoom Remote(const std::string& name, uint16_t players, bool visible = true) {
  ClusterRoom r;
  r.lobby = LOBBY;
  r.entry = RoomEntry{name, players, 8, true, {{"Map", std::string("Moon")}}};
  r.visible = visible;
  r.address = "10.1.2.3:29801";
  return r;
}

class ClusterHooks : public ServerTest {
 protected:
  void SetUp() override {
    settings.cluster = cluster;
    settings.flushInterval = 0;
  }
  std::shared_ptr<FakeCluster> cluster = std::make_shared<FakeCluster>();
};

TEST_F(ClusterHooks, TheLobbyListsTheOtherServersVisibleRoomsWithItsOwnInNameOrderAndPushesTheirChanges) {
  TestClient& watcher = InLobby("watcher");
  TestClient& host = InLobby("host");
  host.Send(Room("m-local"));
  Settle();
  ASSERT_EQ(cluster->claims.size(), 1u);
  EXPECT_EQ(host.Last<JoinedRoom>(), nullptr);  // not before the directory gave the name
  cluster->Answer(0, true);
  Settle();
  ASSERT_NE(host.Last<JoinedRoom>(), nullptr);
  cluster->SetRemote({{LOBBY, {Remote("a-remote", 3), Remote("hidden", 1, false), Remote("z-remote", 5)}},
                      {"fraybox\n2.0", {Remote("other version", 1)}}});
  Run(0.3);
  const RoomList* list = watcher.Last<RoomList>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->rooms.size(), 3u);
  EXPECT_EQ(list->rooms[0].name, "a-remote");
  EXPECT_EQ(list->rooms[0].playerCount, 3);
  EXPECT_EQ(list->rooms[1].name, "m-local");
  EXPECT_EQ(list->rooms[2].name, "z-remote");
  // A new read with nothing changed for this lobby pushes nothing; a change does, within the push interval.
  size_t pushes = watcher.Count<RoomList>();
  cluster->SetRemote(*cluster->remote);
  Run(0.5);
  EXPECT_EQ(watcher.Count<RoomList>(), pushes);
  cluster->SetRemote({{LOBBY, {Remote("a-remote", 4)}}});
  Run(0.3);
  EXPECT_EQ(watcher.Count<RoomList>(), pushes + 1);
  ASSERT_EQ(watcher.Last<RoomList>()->rooms.size(), 2u);
  EXPECT_EQ(watcher.Last<RoomList>()->rooms[0].playerCount, 4);
  // This server's rooms go to the directory with their lobby entry.
  Run(0.3);
  ASSERT_EQ(cluster->published.size(), 1u);
  EXPECT_EQ(cluster->published[0].entry.name, "m-local");
  EXPECT_EQ(cluster->published[0].entry.playerCount, 1);
  EXPECT_EQ(cluster->published[0].lobby, LOBBY);
}

TEST_F(ClusterHooks, JoiningAnotherServersRoomAnswersWithItsAddressAndCreatingItsNameIsRefused) {
  cluster->SetRemote({{LOBBY, {Remote("elsewhere", 2, false)}}});
  TestClient& c = InLobby("c");
  c.Send(JoinRoom{"elsewhere"});
  Settle();
  ASSERT_NE(c.Last<RoomRedirect>(), nullptr);
  EXPECT_EQ(c.Last<RoomRedirect>()->name, "elsewhere");
  EXPECT_EQ(c.Last<RoomRedirect>()->address, "10.1.2.3:29801");
  c.Send(Room("elsewhere"));
  Settle();
  ASSERT_NE(c.Last<RoomFailed>(), nullptr);
  EXPECT_EQ(c.Last<RoomFailed>()->code, static_cast<uint8_t>(RoomError::NAME_TAKEN));
  EXPECT_TRUE(cluster->claims.empty());
  c.Send(JoinRoom{"nowhere"});
  Settle();
  EXPECT_EQ(c.Last<RoomFailed>()->code, static_cast<uint8_t>(RoomError::NOT_FOUND));
}

TEST_F(ClusterHooks, ClaimsDecideNamesAndANameIsGivenBackWhenItsRoomCloses) {
  TestClient& a = InLobby("a");
  TestClient& b = InLobby("b");
  a.Send(Room("mine"));
  Settle();
  // A second creation of the same name here waits for nothing: the name is being claimed.
  b.Send(Room("mine"));
  Settle();
  ASSERT_NE(b.Last<RoomFailed>(), nullptr);
  EXPECT_EQ(b.Last<RoomFailed>()->code, static_cast<uint8_t>(RoomError::NAME_TAKEN));
  ASSERT_EQ(cluster->claims.size(), 1u);
  // Another server had it: the ordinary refusal.
  cluster->Answer(0, false);
  Settle();
  ASSERT_NE(a.Last<RoomFailed>(), nullptr);
  EXPECT_EQ(a.Last<RoomFailed>()->message, "a room of that name exists");
  // The store could not be asked: a clear reason, not a clash.
  a.Send(Room("mine"));
  Settle();
  cluster->Answer(1, false, true);
  Settle();
  EXPECT_EQ(a.Last<RoomFailed>()->code, static_cast<uint8_t>(RoomError::UNAVAILABLE));
  a.Send(Room("mine"));
  Settle();
  cluster->Answer(2, true);
  Settle();
  ASSERT_NE(a.Last<JoinedRoom>(), nullptr);
  a.Send(LeaveRoom{});
  Settle();
  EXPECT_EQ(cluster->released, std::vector<std::string>{LOBBY + "/mine"});
}

TEST_F(ClusterHooks, ACreatorThatLeavesBeforeTheClaimReturnsGivesTheNameBack) {
  TestClient& a = InLobby("a");
  a.Send(Room("orphan"));
  Settle();
  a.Disconnect();
  Settle();
  cluster->Answer(0, true);
  Settle();
  EXPECT_EQ(Server().RoomCount(), 0u);
  EXPECT_EQ(cluster->released, std::vector<std::string>{LOBBY + "/orphan"});
}

TEST_F(ClusterHooks, WithoutTheDirectoryNewRoomsAreRefusedAndRoomsKeepRelaying) {
  TestClient& a = InLobby("a");
  TestClient& b = InLobby("b");
  a.Send(Room("kept"));
  Settle();
  cluster->Answer(0, true);
  Settle();
  b.Send(JoinRoom{"kept"});
  Settle();
  cluster->available = false;
  TestClient& c = InLobby("c");
  c.Send(Room("new"));
  Settle();
  ASSERT_NE(c.Last<RoomFailed>(), nullptr);
  EXPECT_EQ(c.Last<RoomFailed>()->code, static_cast<uint8_t>(RoomError::UNAVAILABLE));
  EXPECT_EQ(c.Last<RoomFailed>()->message, "the room directory is unreachable: no new rooms for now");
  EXPECT_EQ(cluster->claims.size(), 1u);
  a.Send(Rpc{5, "Ping", static_cast<uint8_t>(RpcTarget::OTHERS), {int32_t{1}}});
  Settle();
  EXPECT_NE(b.Last<RpcRelay>(), nullptr);
}

}  // namespace
}  // namespace fray::net::test
