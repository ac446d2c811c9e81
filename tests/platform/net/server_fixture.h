#pragma once
// One room server and protocol-level clients over the in-process transport, stepped together.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/net/inproc_transport.h"
#include "platform/net/server/room_server.h"
#include "test_client.h"

namespace fray::net::test {

class ServerTest : public ::testing::Test {
 protected:
  /// The server, made on first use from `settings`.
  RoomServer& Server() {
    if (!server)
      server = std::make_unique<RoomServer>(net.Server(), settings,
                                            [this](const std::string& l) { logLines.push_back(l); });
    return *server;
  }

  /// Steps server and clients together for `seconds` of simulated time.
  void Run(double seconds, double dt = 0.005) {
    Server();
    for (double end = now + seconds; now < end; now += dt) {
      for (auto& c : clients) c->Poll(now);
      server->Step(now);
    }
    for (auto& c : clients) c->Poll(now);
  }

  /// Long enough for a request and its answer, flush interval included.
  void Settle() { Run(0.02 + 2 * settings.flushInterval); }

  TestClient& Connect(LinkConditions link = {}) {
    Server();
    clients.push_back(std::make_unique<TestClient>(net.Connect(link)));
    Run(2 * link.delay + link.jitter * 2 + 0.02);
    return *clients.back();
  }

  /// A connected client that has said hello.
  TestClient& Greet(const std::string& nickname, const std::string& gameVersion = "1.0",
                    uint16_t protocol = PROTOCOL_VERSION, const std::string& app = "fraybox") {
    TestClient& c = Connect();
    c.Send(Hello{protocol, app, gameVersion, "eu", nickname});
    Settle();
    return c;
  }

  TestClient& InLobby(const std::string& nickname, const std::string& gameVersion = "1.0") {
    TestClient& c = Greet(nickname, gameVersion);
    c.Send(JoinLobby{});
    Settle();
    return c;
  }

  static CreateRoom Room(const std::string& name, uint8_t maxPlayers = 0) {
    CreateRoom r;
    r.name = name;
    r.maxPlayers = maxPlayers;
    r.visible = true;
    r.open = true;
    r.cleanupOnLeave = true;
    return r;
  }

  /// A client in a room: the first creates it, later ones join it.
  TestClient& InRoom(const std::string& nickname, const std::string& room = "r1") {
    TestClient& c = InLobby(nickname);
    bool exists = false;
    for (auto& other : clients)
      if (other.get() != &c && other->Last<JoinedRoom>() && other->Last<JoinedRoom>()->name == room)
        exists = true;
    if (exists)
      c.Send(JoinRoom{room});
    else
      c.Send(Room(room));
    Settle();
    EXPECT_NE(c.Last<JoinedRoom>(), nullptr) << nickname << " did not get into " << room;
    return c;
  }

  bool LogHas(const std::string& part) const {
    for (const auto& l : logLines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  static Instantiate Spawn(const std::string& templateName, std::vector<int32_t> viewIds,
                           bool roomObject = false, bool claimable = false) {
    Instantiate m;
    m.templateName = templateName;
    m.viewIds = std::move(viewIds);
    m.roomObject = roomObject;
    m.claimable = claimable;
    return m;
  }

  InProcessNetwork net{42};
  ServerSettings settings{.appIds = {"fraybox"}, .flushInterval = 0};
  std::vector<std::string> logLines;
  std::unique_ptr<RoomServer> server;
  std::vector<std::unique_ptr<TestClient>> clients;
  double now = 0;
};

}  // namespace fray::net::test
