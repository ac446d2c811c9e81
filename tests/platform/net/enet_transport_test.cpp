// The UDP transport's server end under a burst: one poll hands out all that arrived, however many services
// of ENet that takes, and buffers reused from handled events carry only their new packet. A silent peer is
// found gone after the time-out, while one that stalls for less is kept; a client's busy thread is covered
// by the transport's own keeper for a while.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/enet_transport.h"

namespace fray::net {
namespace {

struct Pair {
  std::unique_ptr<EnetTransport> server, client;
  PeerId peer = 0;
  std::vector<TransportEvent> events;

  bool Open() {
    std::string error;
    server = EnetTransport::Listen(0, 4, error);
    if (!server) return false;
    client = EnetTransport::Connect("127.0.0.1", server->Port(), error);
    if (!client) return false;
    bool up = false, accepted = false;
    for (int i = 0; i < 300 && !(up && accepted); ++i) {
      std::vector<TransportEvent> got;
      client->Poll(0, got, 0.01);
      for (auto& e : got) up |= e.kind == TransportEvent::Kind::CONNECTED;
      got.clear();
      server->Poll(0, got, 0.01);
      for (auto& e : got)
        if (e.kind == TransportEvent::Kind::CONNECTED) {
          accepted = true;
          peer = e.peer;
        }
    }
    return up && accepted;
  }

  // Polls the server until `count` packets have come or a second has passed; the packets in order.
  std::vector<std::string> Receive(size_t count, int* polls = nullptr) {
    std::vector<std::string> got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      server->Recycle(events);
      server->Poll(0, events, 0.005);
      if (polls && !events.empty()) ++*polls;
      for (auto& e : events)
        if (e.kind == TransportEvent::Kind::RECEIVED) got.emplace_back(e.data.begin(), e.data.end());
    }
    return got;
  }
};

std::string Packet(int i, size_t size) {
  std::string s = std::to_string(i) + ":";
  s.resize(size, static_cast<char>('a' + i % 26));
  return s;
}

TEST(EnetServerEnd, OnePollHandsOutABurstBeyondOneServicesReads) {
  Pair pair;
  ASSERT_TRUE(pair.Open());
  // One datagram each, more than ENet reads in one service (256) and than one batched read (64).
  constexpr int COUNT = 700;
  std::vector<std::string> sent;
  for (int i = 0; i < COUNT; ++i) {
    sent.push_back(Packet(i, 900));
    // Unreliable: nothing holds these back on the client (the reliable window would).
    pair.client->Send(0, Channel::UNRELIABLE,
                      {reinterpret_cast<const uint8_t*>(sent.back().data()), sent.back().size()});
  }
  pair.client->Flush();
  // Everything is in the server's socket before it polls.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int polls = 0;
  std::vector<std::string> got = pair.Receive(COUNT, &polls);
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(got[i] == sent[i]) << "packet " << i;
  EXPECT_EQ(polls, 1) << "what had arrived should come out of one poll";
}

// Batching rests on the dynamic linker handing ENet's socket calls to ours: a real server end's counters show
// its traffic going through them, many datagrams a system call, both ways.
TEST(EnetServerEnd, ItsTrafficGoesThroughTheBatchedSocketCalls) {
  Pair pair;
  ASSERT_TRUE(pair.Open());
  SocketBatchCounters before = pair.server->BatchCounters();
  EXPECT_GT(before.receivedDatagrams, 0u) << "the handshake went through them";
  EXPECT_GT(before.sentDatagrams, 0u);
  constexpr size_t COUNT = 300;
  auto burst = [&](Transport& from, PeerId to) {
    for (size_t i = 0; i < COUNT; ++i) {
      std::string p = Packet(static_cast<int>(i), 900);  // one datagram each
      from.Send(to, Channel::UNRELIABLE, {reinterpret_cast<const uint8_t*>(p.data()), p.size()});
    }
    from.Flush();
  };
  burst(*pair.client, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(pair.Receive(COUNT).size(), COUNT);
  burst(*pair.server, pair.peer);
  SocketBatchCounters after = pair.server->BatchCounters();
  size_t got = after.receivedDatagrams - before.receivedDatagrams;
  size_t receiveCalls = after.receiveCalls - before.receiveCalls;
  size_t sent = after.sentDatagrams - before.sentDatagrams, sendCalls = after.sendCalls - before.sendCalls;
  EXPECT_GE(got, COUNT);
  EXPECT_GE(sent, COUNT);
  EXPECT_LE(receiveCalls * 8, got) << receiveCalls << " recvmmsg calls for " << got << " datagrams";
  EXPECT_LE(sendCalls * 8, sent) << sendCalls << " sendmmsg calls for " << sent << " datagrams";
}

TEST(EnetServerEnd, ReusedBuffersHoldOnlyTheirNewPacket) {
  Pair pair;
  ASSERT_TRUE(pair.Open());
  // Long packets first, then shorter ones into the same buffers, then long ones again.
  const std::vector<size_t> sizes = {1000, 700, 3, 1, 0, 1200, 50};
  for (size_t round = 0; round < sizes.size(); ++round) {
    std::vector<std::string> sent;
    for (int i = 0; i < 20; ++i) {
      sent.push_back(Packet(static_cast<int>(round * 20) + i, sizes[round]));
      pair.client->Send(0, Channel::RELIABLE,
                        {reinterpret_cast<const uint8_t*>(sent.back().data()), sent.back().size()});
    }
    pair.client->Flush();
    std::vector<std::string> got = pair.Receive(sent.size());
    ASSERT_EQ(got.size(), sent.size()) << "round " << round;
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_TRUE(got[i] == sent[i]) << "round " << round << " packet " << i;
  }
}

}  // namespace
}  // namespace fray::net

namespace fray::net {
namespace {

TEST(EnetServerEnd, PooledMemoryIsRefusedOnceENetHasStarted) {
  // Blocks ENet took from malloc must never reach the pool's free: switching late would corrupt the heap.
  std::string error;
  auto server = EnetTransport::Listen(0, 2, error);
  ASSERT_TRUE(server) << error;
  EXPECT_FALSE(UsePooledEnetMemory());
  std::vector<TransportEvent> events;
  server->Poll(0, events);  // still served by ENet's own allocator
  EXPECT_TRUE(events.empty());
}

// One connection under watch: which of its ends are serviced, and the disconnect either end reported, and
// when (seconds from the start of the poll).
struct Seen {
  bool server = false, client = false;
  DisconnectCause cause = DisconnectCause::CLOSED;
  double at = -1;
};
struct Probe {
  Pair* pair;
  bool pollServer = true, pollClient = true;
  Seen seen;
};

// Polls the chosen ends of every probe together for `seconds`, or with `untilGone` until each probe has
// seen a disconnect.
void PollFor(std::vector<Probe>& probes, double seconds, bool untilGone = false) {
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  auto note = [&](const std::vector<TransportEvent>& got, Seen& seen, bool& end) {
    for (auto& e : got)
      if (e.kind == TransportEvent::Kind::DISCONNECTED) {
        end = true;
        seen.cause = e.cause;
        seen.at = elapsed();
      }
  };
  while (elapsed() < seconds) {
    bool allGone = true;
    for (Probe& probe : probes) {
      std::vector<TransportEvent> got;
      if (probe.pollServer) probe.pair->server->Poll(0, got, 0.002);
      note(got, probe.seen, probe.seen.server);
      got.clear();
      if (probe.pollClient) probe.pair->client->Poll(0, got, 0.002);
      note(got, probe.seen, probe.seen.client);
      allGone &= probe.seen.server || probe.seen.client;
    }
    if (untilGone && allGone) break;
  }
}

// The same for one connection.
Seen PollFor(Pair& p, double seconds, bool pollServer, bool pollClient, bool untilGone = false) {
  std::vector<Probe> probes{{&p, pollServer, pollClient, {}}};
  PollFor(probes, seconds, untilGone);
  return probes[0].seen;
}

TEST(EnetTransport, ASilentPeerIsFoundGoneAfterTheTimeOutAndAStalledOneIsKept) {
  // The game's figures are a 4 s time-out and a 2 s stall; the same ratio at a quarter of the time. Two
  // connections side by side: on the first the client goes silent, on the second the server.
  Pair pairs[2];
  for (Pair& p : pairs) {
    ASSERT_TRUE(p.Open());
    p.server->SetTimeout(1.0);
    p.client->SetTimeout(1.0);
    // A client that goes silent here is one whose process is gone, not one whose thread is busy.
    p.client->SetStallCover(0);
  }
  const char* cases[2] = {"the client goes silent", "the server goes silent"};
  // Both ends of both serviced, or only the end that stays awake.
  auto watch = [&](bool oneEndOnly) {
    return std::vector<Probe>{{&pairs[0], true, !oneEndOnly, {}}, {&pairs[1], !oneEndOnly, true, {}}};
  };
  // Idle both ways: nothing is sent, yet the keep-alives hold the connection.
  std::vector<Probe> idle = watch(false);
  PollFor(idle, 1.5);
  // One end is not serviced for half the time-out, then both go on.
  std::vector<Probe> stall = watch(true), after = watch(false);
  PollFor(stall, 0.5);
  PollFor(after, 1.0);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(cases[k]);
    EXPECT_FALSE(idle[k].seen.server || idle[k].seen.client) << "an idle connection was dropped";
    EXPECT_FALSE(stall[k].seen.server || stall[k].seen.client || after[k].seen.server || after[k].seen.client)
        << "a stall ended it";
  }
  // Now it stays silent: the other end reports it timed out once the time-out has passed since it last
  // heard from it (a keep-alive at most a quarter of a second before).
  std::vector<Probe> gone = watch(true);
  PollFor(gone, 3.0, true);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(cases[k]);
    const Seen& seen = gone[k].seen;
    ASSERT_TRUE(k == 1 ? seen.client : seen.server);
    EXPECT_EQ(seen.cause, DisconnectCause::TIMED_OUT);
    EXPECT_GE(seen.at, 0.7);
    EXPECT_LT(seen.at, 1.5);
  }
}

// A client whose game thread is busy past the time-out (a scene loading, a long frame) stays connected: its
// keeper thread keeps sending keep-alives and reads what arrives, which the next poll hands out in order.
// A thread busy past the cover counts as hung, and the server finds the client gone after the time-out.
TEST(EnetTransport, AClientWhoseThreadIsBusyIsKeptUpToItsCover) {
  Pair p;
  ASSERT_TRUE(p.Open());
  p.server->SetTimeout(1.0);
  p.client->SetTimeout(1.0);
  p.client->SetStallCover(2.5);
  std::string hello = "sent while the client was busy";
  p.server->Send(p.peer, Channel::RELIABLE,
                 std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(hello.data()), hello.size()));
  p.server->Flush();
  // The client is not polled for twice the time-out; the server is.
  Seen busy = PollFor(p, 2.0, true, false);
  EXPECT_FALSE(busy.server) << "the server took a busy client for a gone one";
  std::vector<TransportEvent> got;
  p.client->Poll(0, got, 0.01);
  bool received = false, dropped = false;
  for (auto& e : got) {
    received |=
        e.kind == TransportEvent::Kind::RECEIVED && std::string(e.data.begin(), e.data.end()) == hello;
    dropped |= e.kind == TransportEvent::Kind::DISCONNECTED;
  }
  EXPECT_TRUE(received) << "what came during the stall is handed out";
  EXPECT_FALSE(dropped) << "and the client did not take the server for gone either";
  // Now hung for good: kept for the cover, then timed out.
  Seen hung = PollFor(p, 6.0, true, false, true);
  ASSERT_TRUE(hung.server);
  EXPECT_EQ(hung.cause, DisconnectCause::TIMED_OUT);
  EXPECT_GE(hung.at, 2.5);
  EXPECT_LT(hung.at, 5.0);
}

}  // namespace
}  // namespace fray::net
