// The in-process transport: delay, jitter, loss, reordering, duplication, outages, ordering, and
// determinism for one seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/net/inproc_transport.h"

namespace fray::net {
namespace {

// Compared field by field, so two whole runs can be tested for equality.
struct Arrival {
  double time;
  Channel channel;
  uint8_t tag;
  bool operator==(const Arrival&) const = default;
};

// Sends 200 packets on each channel from client to server over 1 s and records what arrives when; an
// outage of the given length starts at 0.3 s.
std::vector<Arrival> Script(uint64_t seed, LinkConditions link, double outage = 0) {
  InProcessNetwork net(seed);
  auto client = net.Connect(link);
  std::vector<TransportEvent> events;
  std::vector<Arrival> arrivals;
  for (int step = 0; step < 400; ++step) {
    double now = step * 0.005;
    if (step == 60 && outage > 0) net.Outage(1, outage);
    client->Poll(now, events);
    if (step < 200) {
      uint8_t tag = static_cast<uint8_t>(step);
      client->Send(0, Channel::RELIABLE, std::vector<uint8_t>{tag});
      client->Send(0, Channel::UNRELIABLE, std::vector<uint8_t>{tag});
    }
    events.clear();
    net.Server().Poll(now, events);
    for (auto& e : events) {
      EXPECT_NE(e.kind, TransportEvent::Kind::DISCONNECTED) << "no fault here ends the connection";
      if (e.kind == TransportEvent::Kind::RECEIVED) arrivals.push_back({now, e.channel, e.data[0]});
    }
  }
  return arrivals;
}

std::vector<uint8_t> Tags(const std::vector<Arrival>& arrivals, Channel channel) {
  std::vector<uint8_t> tags;
  for (const auto& a : arrivals)
    if (a.channel == channel) tags.push_back(a.tag);
  return tags;
}

TEST(InProcessTransport, ReliableIsOrderedAndCompleteUnreliableIsSequencedAndLossy) {
  auto arrivals = Script(7, {.delay = 0.05, .jitter = 0.04, .loss = 0.3});
  std::vector<uint8_t> reliable, unreliable;
  for (const auto& a : arrivals) {
    // Tag 10 is sent at 0.05 s and may not arrive before 0.10 s. The 1e-9 absorbs rounding.
    EXPECT_GE(a.time, 0.05 + a.tag * 0.005 - 1e-9) << "arrived before the delay";
    (a.channel == Channel::RELIABLE ? reliable : unreliable).push_back(a.tag);
  }
  ASSERT_EQ(reliable.size(), 200u);
  for (size_t i = 0; i < reliable.size(); ++i) EXPECT_EQ(reliable[i], i);
  EXPECT_TRUE(std::is_sorted(unreliable.begin(), unreliable.end()));
  // A loss of 0.3 alone would leave about 140 of 200; jitter has to push the count lower.
  EXPECT_LT(unreliable.size(), 140u) << "jitter should have made some late packets be dropped";

  size_t arrived = 0;
  // Without jitter only loss thins the packets, so the count should lie near 140, within 30 either
  // way.
  for (const auto& a : Script(7, {.delay = 0.05, .loss = 0.3})) arrived += a.channel == Channel::UNRELIABLE;
  EXPECT_GT(arrived, 110u);
  EXPECT_LT(arrived, 170u);
}

TEST(InProcessTransport, TheSameSeedGivesTheSameDeliveries) {
  LinkConditions link{.delay = 0.02, .jitter = 0.03, .loss = 0.2};
  EXPECT_EQ(Script(11, link), Script(11, link));
  // Guards against a seed that is ignored, which would pass the check above.
  EXPECT_NE(Script(11, link), Script(12, link));
}

TEST(InProcessTransport, ABadLinkReordersDuplicatesAndCutsAsScriptedAndTheSameSeedRepeatsIt) {
  LinkConditions bare{.delay = 0.02, .jitter = 0.01, .duplicate = 0.3, .reorder = 0.3, .sequenced = false};
  std::vector<uint8_t> raw = Tags(Script(3, bare), Channel::UNRELIABLE);
  EXPECT_FALSE(std::is_sorted(raw.begin(), raw.end())) << "held-back packets arrive after later ones";
  EXPECT_GT(raw.size(), 230u) << "about three in ten arrive twice";
  EXPECT_EQ(Script(3, bare), Script(3, bare));

  // Sequenced as a real transport's unreliable channel: late packets and second copies are dropped.
  LinkConditions sequenced = bare;
  sequenced.sequenced = true;
  std::vector<uint8_t> kept = Tags(Script(3, sequenced), Channel::UNRELIABLE);
  EXPECT_TRUE(std::adjacent_find(kept.begin(), kept.end(), std::greater_equal<>()) == kept.end())
      << "strictly increasing";
  EXPECT_LT(kept.size(), 200u);

  // An outage of 0.4 s from 0.3 s: unreliable packets of that time are lost, reliable ones come after it,
  // all of them and in order, and the connection lives on.
  auto cut = Script(3, {.delay = 0.02}, 0.4);
  for (const auto& a : cut) {
    double sent = a.tag * 0.005;
    if (a.channel == Channel::UNRELIABLE) {
      EXPECT_FALSE(sent >= 0.3 && sent < 0.7 - 0.02) << "tag " << int(a.tag) << " crossed the outage";
    } else if (sent >= 0.28 && sent < 0.7) {
      EXPECT_GE(a.time, 0.72 - 1e-9) << "tag " << int(a.tag) << " arrived during the outage";
    }
  }
  std::vector<uint8_t> reliable = Tags(cut, Channel::RELIABLE);
  ASSERT_EQ(reliable.size(), 200u);
  EXPECT_TRUE(std::is_sorted(reliable.begin(), reliable.end()));

  // Loss on the reliable channel delays but never drops or reorders.
  std::vector<uint8_t> lossy =
      Tags(Script(4, {.delay = 0.02, .loss = 0.3, .resendReliable = true}), Channel::RELIABLE);
  ASSERT_EQ(lossy.size(), 200u);
  EXPECT_TRUE(std::is_sorted(lossy.begin(), lossy.end()));
}

TEST(InProcessTransport, DisconnectsAndTimeOutsReachBothEnds) {
  InProcessNetwork net;
  auto a = net.Connect({.delay = 0.01});
  auto b = net.Connect({.delay = 0.01});
  std::vector<TransportEvent> server, ea, eb;
  // Events pile up in the three vectors over the steps, so the checks see the whole history of
  // each end.
  auto step = [&](double now) {
    a->Poll(now, ea);
    b->Poll(now, eb);
    net.Server().Poll(now, server);
  };
  for (double t = 0; t < 0.1; t += 0.005) step(t);
  ASSERT_EQ(server.size(), 2u);
  ASSERT_EQ(ea.size(), 1u);
  EXPECT_EQ(ea[0].kind, TransportEvent::Kind::CONNECTED);
  server.clear();
  a->Disconnect(0);
  // b never disconnects itself; the loop runs on to 0.7 so that both ends can notice the lost
  // link.
  net.Sever(2, 0.5);
  for (double t = 0.1; t < 0.7; t += 0.005) step(t);
  std::vector<std::pair<PeerId, DisconnectCause>> seen;
  for (auto& e : server)
    if (e.kind == TransportEvent::Kind::DISCONNECTED) seen.emplace_back(e.peer, e.cause);
  // The order counts too: the clean close of peer 1 arrives before the time-out of peer 2.
  EXPECT_EQ(seen, (std::vector<std::pair<PeerId, DisconnectCause>>{{1, DisconnectCause::CLOSED},
                                                                   {2, DisconnectCause::TIMED_OUT}}));
  ASSERT_EQ(eb.size(), 2u);
  EXPECT_EQ(eb[1].cause, DisconnectCause::TIMED_OUT);
  EXPECT_EQ(ea.back().cause, DisconnectCause::LOCAL);
}

}  // namespace
}  // namespace fray::net
