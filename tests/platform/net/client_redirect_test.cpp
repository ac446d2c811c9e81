// The client library following a join to another server of a cluster, over in-process networks: the game
// sees one join that succeeded or failed, with its nickname kept and no second connect or lobby.
#include <gtest/gtest.h>

#include "net_content.h"
#include "platform/core/world.h"
#include "platform/net/inproc_transport.h"
#include "platform/net/network_client.h"
#include "platform/net/server/cluster.h"
#include "platform/net/server/room_server.h"

namespace fray::net::test {
namespace {

// A directory that knows a fixed set of rooms elsewhere and gives every name it is asked for.
class StaticDirectory : public Cluster {
 public:
  explicit StaticDirectory(RemoteRooms rooms) : remote(std::make_shared<RemoteRooms>(std::move(rooms))) {}
  bool Available() const override { return true; }
  // Grants each claim but only queues the answer under its ticket. The server gets it when it next
  // calls TakeClaims, not from within Claim.
  void Claim(uint64_t ticket, const ClusterRoom&) override { answers.push_back({ticket, true, false}); }
  void Release(const std::string&, const std::string&) override {}
  void Publish(std::vector<ClusterRoom>) override {}
  // Appends to what the caller already has, then empties the queue so that an answer is handed
  // over once.
  void TakeClaims(std::vector<ClaimResult>& out) override {
    out.insert(out.end(), answers.begin(), answers.end());
    answers.clear();
  }
  // The table is fixed at construction, so its generation never moves.
  uint64_t RemoteGeneration() const override { return 1; }
  std::shared_ptr<const RemoteRooms> Remote() const override { return remote; }
  ClusterStatus Status() const override { return {}; }
  std::shared_ptr<const RemoteRooms> remote;
  std::vector<ClaimResult> answers;
};

ClusterRoom On(const std::string& name, const std::string& address) {
  ClusterRoom r;
  // The same text keys the table in SetUp. Its halves match the app ID and the version the clients
  // connect with, and a mismatch would put the rooms in a lobby the guest is not in.
  r.lobby = "fraybox\n1.0";
  r.entry = RoomEntry{name, 1, 4, true, {}};
  r.address = address;
  return r;
}

class Redirect : public ::testing::Test {
 protected:
  // Puts the host on server B and the guest on server A, on separate in-process networks. The
  // guest can therefore reach the host's room only by being sent on.
  void SetUp() override {
    ServerSettings a{.appIds = {"fraybox"}, .flushInterval = 0};
    // One entry for each outcome: "there" is created on B below, "gone" points at B but is never
    // created, and "unreachable" has an address the connector refuses.
    a.cluster = std::make_shared<StaticDirectory>(
        RemoteRooms{{"fraybox\n1.0",
                     {On("there", "10.0.0.2:29802"), On("gone", "10.0.0.2:29802"),
                      On("unreachable", "10.0.0.3:29803")}}});
    ServerSettings b{.appIds = {"fraybox"}, .flushInterval = 0};
    b.cluster = std::make_shared<StaticDirectory>(RemoteRooms{});
    serverA = std::make_unique<RoomServer>(netA.Server(), a, LogSink{});
    serverB =
        std::make_unique<RoomServer>(netB.Server(), b, [this](const std::string& l) { logB.push_back(l); });
    WorldSettings ws;
    ws.contentDir = NetContent();
    for (auto* w : {&host, &guest}) {
      *w = std::make_unique<World>(ws);
      World::Scope scope(**w);
      (*w)->LoadSceneNow("Lobby");
    }
    ConnectionSettings where;
    Net(*host).SetNickname("host");
    Net(*guest).SetNickname("guest");
    Net(*host).ConnectWith(netB.Connect(), where, "1.0");
    Net(*guest).ConnectWith(netA.Connect(), where, "1.0");
    // Takes the place of opening a real connection: it notes the address, then gives a link to B
    // for one host, or null with the error text filled in for others.
    Net(*guest).SetConnector([this](const std::string& h, uint16_t port, double,
                                    std::string& error) -> std::unique_ptr<Transport> {
      asked.push_back(h + ":" + std::to_string(port));
      if (h != "10.0.0.2") {
        error = "no route";
        return nullptr;
      }
      return netB.Connect();
    });
    // Both clients must be in a lobby before a room can be created, and half a second gives about
    // 50 steps for that.
    Run(0.5);
    ASSERT_TRUE(Net(*host).InLobby() && Net(*guest).InLobby());
    Net(*host).CreateRoom("there", {});
    Run(0.3);
    ASSERT_TRUE(Net(*host).InRoom());
  }

  static NetworkClient& Net(World& w) { return w.System<NetworkClient>(); }

  // Advances both worlds and then both servers in steps of 10 ms on one simulated clock, which
  // carries on from call to call. Each frame runs in its own world's scope because the two worlds
  // share a thread.
  void Run(double seconds) {
    for (double end = now + seconds; now < end; now += 0.01) {
      for (auto* w : {host.get(), guest.get()}) {
        World::Scope scope(*w);
        w->Frame(0.01f);
      }
      serverA->Step(now);
      serverB->Step(now);
    }
  }

  // Members are destroyed in reverse order, so the networks outlive the servers and worlds that
  // were built on them.
  InProcessNetwork netA{1}, netB{2};
  std::unique_ptr<RoomServer> serverA, serverB;
  std::unique_ptr<World> host, guest;
  std::vector<std::string> logB, asked;
  double now = 0;
};

TEST_F(Redirect, AJoinSentToAnotherServerEndsInThatRoomAsOneJoinWithTheNicknameKept) {
  {
    World::Scope scope(*guest);
    Net(*guest).JoinRoom("there");
  }
  Run(0.5);
  ASSERT_TRUE(Net(*guest).InRoom());
  EXPECT_EQ(Net(*guest).RoomName(), "there");
  // A single entry shows that the guest followed the redirect once and did not try again.
  EXPECT_EQ(asked, std::vector<std::string>{"10.0.0.2:29802"});
  ASSERT_EQ(Net(*host).Players().size(), 2u);
  // The nickname was set before the guest connected to A, so seeing it here shows that it was
  // carried over to the new connection.
  EXPECT_EQ(Net(*host).Players()[1]->nickname, "guest");
  const Log& log = guest->GetLog();
  // The counts cover the whole log since SetUp, including the first connection to A. One of each
  // means the move to B raised no second callback.
  EXPECT_EQ(log.Count("cb connected"), 1);
  EXPECT_EQ(log.Count("cb lobby"), 1);
  EXPECT_EQ(log.Count("cb joined there"), 1);
  EXPECT_FALSE(log.Contains("cb disconnected"));
  EXPECT_FALSE(log.Contains("failed"));
  // Leaving puts it in the lobby of the server it is on now.
  {
    World::Scope scope(*guest);
    Net(*guest).LeaveRoom();
  }
  Run(0.3);
  EXPECT_TRUE(Net(*guest).InLobby());
  EXPECT_TRUE(Net(*guest).IsConnected());
}

TEST_F(Redirect, AJoinThatFailsOnTheOtherServerIsOneFailureAndTheClientStaysConnected) {
  {
    World::Scope scope(*guest);
    Net(*guest).JoinRoom("gone");
  }
  Run(0.5);
  const Log& log = guest->GetLog();
  // B is reached but has no such room, so the code is the one a plain failed join would give.
  EXPECT_EQ(log.Count("cb join failed " + std::to_string(static_cast<int>(RoomError::NOT_FOUND))), 1);
  EXPECT_EQ(log.Count("cb lobby"), 1);  // the lobby there is entered quietly
  EXPECT_EQ(log.Count("cb connected"), 1);
  EXPECT_FALSE(log.Contains("cb disconnected"));
  EXPECT_FALSE(Net(*guest).InRoom());
  EXPECT_TRUE(Net(*guest).InLobby());
  // And it can join the room that is there.
  {
    World::Scope scope(*guest);
    Net(*guest).JoinRoom("there");
  }
  Run(0.3);
  EXPECT_TRUE(Net(*guest).InRoom());
}

TEST_F(Redirect, AServerThatCannotBeReachedFailsTheJoinAndKeepsTheConnection) {
  {
    World::Scope scope(*guest);
    Net(*guest).JoinRoom("unreachable");
  }
  Run(0.3);
  const Log& log = guest->GetLog();
  // The text stops before the code, so a failure with whatever code counts, and there must be just
  // one.
  EXPECT_EQ(log.Count("cb join failed"), 1);
  EXPECT_TRUE(Net(*guest).IsConnected());
  EXPECT_FALSE(log.Contains("cb disconnected"));
}

}  // namespace
}  // namespace fray::net::test
