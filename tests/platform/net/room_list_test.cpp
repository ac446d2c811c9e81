// Lobbies longer than one message may carry: the server sends the room list in parts, the client library puts
// them back together, and a part out of order or malformed changes nothing the player sees.
#include <gtest/gtest.h>

#include <cstdio>

#include "fake_cluster.h"
#include "harness/cluster.h"
#include "platform/net/protocol.h"

namespace fray::net::test {
namespace {

const std::string LOBBY = "fraybox\n1.0";

std::string RoomName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "room %05d", i);
  return name;
}

std::vector<RoomEntry> Rooms(int n, uint16_t players = 3) {
  std::vector<RoomEntry> rooms;
  for (int i = 0; i < n; ++i)
    rooms.push_back(RoomEntry{RoomName(i), players, 12, true, {{"Map", std::string("Moon")}}});
  return rooms;
}

TEST(RoomListParts, ALongListSplitsWithinTheDecodersLimitsAndComesBackWholeAndInOrder) {
  std::vector<RoomEntry> rooms = Rooms(10000);
  // One room with a table as large as the server allows makes a part of its own.
  rooms[5000].props = {{"Big", std::string(4000, 'x')}};
  std::vector<RoomList> parts = SplitRoomList(rooms);
  ASSERT_GT(parts.size(), 3u);
  RoomListAssembler assembler;
  std::vector<RoomEntry> shown = Rooms(2);
  for (size_t i = 0; i < parts.size(); ++i) {
    std::vector<uint8_t> packet;
    AppendToPacket(packet, parts[i]);
    // What goes over the wire is decoded with the limits that protect against hostile packets.
    std::vector<Message> decoded;
    std::string error;
    ASSERT_TRUE(DecodePacket(packet, 1 << 24, decoded, error)) << "part " << i << ": " << error;
    const RoomList& part = std::get<RoomList>(decoded.at(0));
    EXPECT_LE(part.rooms.size(), MAX_ARRAY_ELEMENTS);
    EXPECT_LE(packet.size(), ROOM_LIST_PART_BYTES + 4100) << "part " << i;
    EXPECT_EQ(part.part, static_cast<int32_t>(i));
    EXPECT_EQ(part.more, i + 1 < parts.size());
    auto result = assembler.Add(part, shown, error);
    if (i + 1 < parts.size()) {
      ASSERT_EQ(result, RoomListAssembler::Result::PENDING) << error;
      EXPECT_EQ(shown.size(), 2u) << "the old list stays until the last part";
    } else {
      ASSERT_EQ(result, RoomListAssembler::Result::COMPLETE) << error;
    }
  }
  EXPECT_EQ(shown, rooms);
  // An empty lobby is one empty, final part.
  std::vector<RoomList> none = SplitRoomList({});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_FALSE(none[0].more);
  std::string error;
  EXPECT_EQ(assembler.Add(none[0], shown, error), RoomListAssembler::Result::COMPLETE);
  EXPECT_TRUE(shown.empty());
}

TEST(RoomListParts, APartOutOfOrderOrMalformedIsRefusedAndTheShownListStays) {
  auto part = [](int32_t index, bool more, int rooms = 1) {
    RoomList p;
    p.part = index;
    p.more = more;
    p.rooms = Rooms(rooms);
    return p;
  };
  struct Case {
    const char* what;
    std::vector<RoomList> parts;
    const char* error;  // of the last part
  };
  const Case cases[] = {
      {"a part without its beginning",
       {part(1, false)},
       "room list part 1: no list was begun (expected part 0)"},
      {"a part skipped", {part(0, true), part(2, false)}, "room list part 2: out of order, expected part 1"},
      {"a part repeated", {part(0, true), part(1, true), part(1, false)}, "out of order, expected part 2"},
      {"a new list before the last one ended",
       {part(0, true), part(0, false)},
       "out of order, expected part 1"},
      {"a negative part", {part(-1, false)}, "room list part -1: no list was begun"},
      {"an empty part with more to come", {part(0, true), part(1, true, 0)}, "empty, yet more parts follow"},
  };
  for (const Case& c : cases) {
    RoomListAssembler assembler;
    std::vector<RoomEntry> shown = Rooms(3, 7);
    std::string error;
    RoomListAssembler::Result last = RoomListAssembler::Result::PENDING;
    for (const RoomList& p : c.parts) last = assembler.Add(p, shown, error);
    EXPECT_EQ(last, RoomListAssembler::Result::REFUSED) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find("the list shown stays as it was"), std::string::npos) << c.what;
    EXPECT_EQ(shown, Rooms(3, 7)) << c.what;
    // The next whole list after a refusal is taken as usual.
    error.clear();
    EXPECT_EQ(assembler.Add(part(0, true, 2), shown, error), RoomListAssembler::Result::PENDING) << c.what;
    EXPECT_EQ(assembler.Add(part(1, false, 1), shown, error), RoomListAssembler::Result::COMPLETE) << c.what;
    EXPECT_EQ(shown.size(), 3u) << c.what;
    EXPECT_EQ(shown[2].name, RoomName(0)) << c.what;
  }
}

ClusterRoom Remote(const RoomEntry& entry) {
  ClusterRoom r;
  r.lobby = LOBBY;
  r.entry = entry;
  r.address = "10.1.2.3:29801";
  return r;
}

// A lobby of the whole cluster: ten thousand rooms on other servers, more than one message may list.
TEST(RoomListParts, TenThousandRoomsReachTheClientLibraryInOrderAndAnUpdateStillApplies) {
  auto directory = std::make_shared<FakeCluster>();
  std::vector<ClusterRoom> remote;
  for (const RoomEntry& e : Rooms(10000)) remote.push_back(Remote(e));
  directory->SetRemote({{LOBBY, remote}});
  fray::test::ClusterOptions options;
  options.clients = 1;
  options.server.cluster = directory;
  fray::test::Cluster cluster(options);
  NetworkClient& net = cluster.Net(0);
  ASSERT_TRUE(cluster.StepUntil([&] { return net.InLobby() && net.RoomList().size() == 10000; }))
      << net.RoomList().size() << " rooms";
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(net.RoomList()[i].name, RoomName(i)) << i;
  EXPECT_EQ(net.RoomList()[9999].playerCount, 3);
  // Another read of the directory: one room fuller, one gone.
  remote[9999].entry.playerCount = 4;
  remote.erase(remote.begin() + 42);
  directory->SetRemote({{LOBBY, remote}});
  ASSERT_TRUE(cluster.StepUntil([&] { return net.RoomList().size() == 9999; }));
  EXPECT_EQ(net.RoomList()[42].name, RoomName(43));
  EXPECT_EQ(net.RoomList()[9998].playerCount, 4);
}

}  // namespace
}  // namespace fray::net::test
