// State records over a bad link: every record decodes to exactly what was sent or is refused, whatever the
// link drops, delays, reorders, duplicates or cuts, and only what the receiver keeps is acknowledged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "platform/net/inproc_transport.h"
#include "platform/net/stream_codec.h"
#include "platform/net/wire.h"

namespace fray::net {
namespace {

// A player's record as the game streams it: time, position, look, a state flag, a weapon and a float.
ValueList PlayerRecord(int i) {
  float t = 0.02f * static_cast<float>(i);
  float yaw = 0.7f * t;
  return {int32_t{20 * i},
          Vec3{8 * std::cos(t), 0.1f + 0.5f * std::fabs(std::sin(3 * t)), 8 * std::sin(t)},
          Quat{0, std::sin(yaw / 2), 0, std::cos(yaw / 2)},
          i % 90 < 30,
          std::string(i % 400 < 200 ? "AK47" : "Shootgun"),
          static_cast<float>(i % 50) / 10};
}

// What the server does with one receiver's acknowledgements before it tells the sender.
struct AckWindow {
  uint16_t newest = 0;
  uint32_t held = 0;
  void Add(uint16_t seq) {
    int d = static_cast<int16_t>(static_cast<uint16_t>(seq - newest));
    if (held == 0 || d >= 32 || d <= -32) {
      newest = seq;
      held = 1;
    } else if (d > 0) {
      held = held << d | 1;
      newest = seq;
    } else {
      held |= 1u << -d;
    }
  }
};

struct LinkResult {
  int sent = 0, arrived = 0, decoded = 0, waited = 0, refused = 0, wrong = 0;
  int decodedAfterOutage = 0;
};

// One sender and one receiver 20 ms apart a record, over an in-process link with the given conditions
// (both ways: the acknowledgements suffer as much as the records). Each datagram carries the record's
// index beside it, so the receiver can compare with what a receiver that lost nothing decoded.
LinkResult RunLink(LinkConditions link, uint64_t seed, int records, int outageAt = -1, double outage = 0) {
  InProcessNetwork net(seed);
  auto sender = net.Connect(link);
  Transport& receiver = net.Server();
  StreamEncoder encoder;
  StreamDecoder perfect, lossy;
  std::map<int, ValueList> truth;
  AckWindow window;
  LinkResult result;
  std::vector<TransportEvent> events;
  std::vector<uint8_t> bytes;
  PeerId peer = 0;
  for (int i = 0; i < records + 100; ++i) {
    double now = 0.02 * i;
    if (i == outageAt) net.Outage(1, outage);
    // The sender hears what the receiver kept.
    events.clear();
    sender->Poll(now, events);
    for (const auto& e : events) {
      if (e.kind != TransportEvent::Kind::RECEIVED || e.data.size() != 2) continue;
      window.Add(static_cast<uint16_t>(e.data[0] | e.data[1] << 8));
      encoder.Acknowledge(window.newest, static_cast<uint8_t>(window.held));
    }
    if (i < records) {
      encoder.Encode(PlayerRecord(i), bytes);
      std::string error;
      ValueList expected;
      EXPECT_EQ(perfect.Decode(bytes, expected, error), StreamDecodeResult::OK) << error;
      truth[i] = expected;
      Writer w;
      w.U32(static_cast<uint32_t>(i));
      w.bytes.insert(w.bytes.end(), bytes.begin(), bytes.end());
      sender->Send(0, Channel::UNRELIABLE, w.bytes);
      ++result.sent;
    }
    events.clear();
    receiver.Poll(now, events);
    for (const auto& e : events) {
      if (e.kind == TransportEvent::Kind::CONNECTED) peer = e.peer;
      if (e.kind != TransportEvent::Kind::RECEIVED) continue;
      ++result.arrived;
      uint32_t index;
      std::memcpy(&index, e.data.data(), 4);
      std::span<const uint8_t> record(e.data.data() + 4, e.data.size() - 4);
      ValueList out;
      std::string error;
      switch (lossy.Decode(record, out, error)) {
        case StreamDecodeResult::NEED_KEY:
          ++result.waited;
          continue;
        case StreamDecodeResult::MALFORMED:
          ++result.refused;
          ADD_FAILURE() << "record " << index << " refused: " << error;
          continue;
        case StreamDecodeResult::OK:
          break;
      }
      ++result.decoded;
      if (outageAt >= 0 && static_cast<int>(index) > outageAt + outage / 0.02) ++result.decodedAfterOutage;
      if (out != truth[static_cast<int>(index)]) {
        ++result.wrong;
        ADD_FAILURE() << "record " << index << " decoded to something else than was sent";
      }
      if (lossy.LastStored()) {
        uint16_t seq = lossy.LastSeq();
        receiver.Send(peer, Channel::UNRELIABLE,
                      std::vector<uint8_t>{static_cast<uint8_t>(seq), static_cast<uint8_t>(seq >> 8)});
      }
    }
  }
  return result;
}

TEST(StreamLoss, EveryFaultOfTheLinkGivesExactRecordsOrNone) {
  struct Case {
    const char* name;
    LinkConditions link;
    int outageAt = -1;
    double outage = 0;
  };
  const Case cases[] = {
      {"20 % loss", {.loss = 0.2}},
      {"5 % loss, 80 +- 20 ms", {.delay = 0.06, .jitter = 0.04, .loss = 0.05}},
      {"reordered on a bare datagram link", {.delay = 0.01, .reorder = 0.3, .sequenced = false}},
      {"duplicated on a bare datagram link", {.delay = 0.01, .duplicate = 0.3, .sequenced = false}},
      {"jitter far beyond the send interval, unsequenced",
       {.delay = 0.02, .jitter = 0.3, .sequenced = false}},
      // 600 records lost in a row: the old 8-bit numbering came round to the same numbers more than twice.
      {"an outage of 12 s", {.delay = 0.01}, 1000, 12},
      {"all at once",
       {.delay = 0.04, .jitter = 0.1, .loss = 0.2, .duplicate = 0.1, .reorder = 0.2, .sequenced = false},
       1500,
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkResult r = RunLink(c.link, 17, 3000, c.outageAt, c.outage);
    EXPECT_EQ(r.refused, 0);
    EXPECT_EQ(r.wrong, 0);
    // Loss costs records, yet the stream goes on: most of what arrives decodes.
    EXPECT_GT(r.decoded, r.arrived / 2)
        << r.decoded << " of " << r.arrived << " arrived, " << r.waited << " waited for their base";
    if (c.outageAt >= 0) {
      EXPECT_GT(r.decodedAfterOutage, 500) << "the stream came back after the outage";
    }
  }
}

TEST(StreamLoss, TheSameSeedGivesTheSameRun) {
  LinkConditions link{
      .delay = 0.04, .jitter = 0.1, .loss = 0.2, .duplicate = 0.1, .reorder = 0.2, .sequenced = false};
  LinkResult a = RunLink(link, 5, 1000), b = RunLink(link, 5, 1000);
  EXPECT_EQ(a.arrived, b.arrived);
  EXPECT_EQ(a.decoded, b.decoded);
  EXPECT_EQ(a.waited, b.waited);
}

// Sends records 0..n-1 from the encoder; `keep` says which the decoder gets.
struct Script {
  StreamEncoder encoder;
  StreamDecoder decoder;
  std::vector<uint8_t> bytes;
  StreamDecodeResult Send(int i, bool keep, ValueList& out) {
    encoder.Encode(PlayerRecord(i), bytes);
    if (!keep) return StreamDecodeResult::NEED_KEY;
    std::string error;
    StreamDecodeResult r = decoder.Decode(bytes, out, error);
    EXPECT_NE(r, StreamDecodeResult::MALFORMED) << error;
    return r;
  }
};

TEST(StreamLoss, ARecordFromAFormerTurnOfTheNumberingIsNeverTakenForItsBase) {
  // Nothing is acknowledged, so deltas follow the last full record (one in twenty). The receiver held
  // records 0..330, then loses 331..580: 580 is full and lost, 581 is a delta on it. 580's slot still
  // holds 324, whose number an 8-bit sequence could not tell from 580's.
  Script s;
  ValueList out;
  for (int i = 0; i <= 330; ++i) s.Send(i, true, out);
  for (int i = 331; i <= 580; ++i) s.Send(i, false, out);
  EXPECT_EQ(s.Send(581, true, out), StreamDecodeResult::NEED_KEY);
  // The next full record brings the stream back, exactly.
  int i = 582;
  while (s.Send(i, true, out) != StreamDecodeResult::OK) ++i;
  EXPECT_EQ(i, 600);
  StreamDecoder fresh;
  std::string error;
  ValueList expected;
  ASSERT_EQ(fresh.Decode(s.bytes, expected, error), StreamDecodeResult::OK);
  EXPECT_EQ(out, expected);
}

TEST(StreamLoss, AFreshRecordOverAStaleSlotIsKeptAndOnlyKeptRecordsCountAsHeld) {
  Script s;
  ValueList out;
  // Records 0..31 arrive, 32..159 are lost: 160 (full) lands on a slot four turns stale, once thought late.
  for (int i = 0; i < 32; ++i) s.Send(i, true, out);
  for (int i = 32; i < 160; ++i) s.Send(i, false, out);
  ASSERT_EQ(s.Send(160, true, out), StreamDecodeResult::OK);
  EXPECT_TRUE(s.decoder.LastStored());
  EXPECT_EQ(s.Send(161, true, out), StreamDecodeResult::OK) << "a delta on it decodes";

  // A late full record whose slot a newer one already holds decodes, but is not held, so it is not
  // acknowledged.
  Script late;
  std::vector<uint8_t> held;
  for (int i = 0; i < 20; ++i) late.Send(i, true, out);
  late.encoder.Encode(PlayerRecord(20), held);
  for (int i = 21; i <= 52; ++i) late.Send(i, true, out);  // 52 takes 20's slot
  std::string error;
  ASSERT_EQ(late.decoder.Decode(held, out, error), StreamDecodeResult::OK) << error;
  EXPECT_FALSE(late.decoder.LastStored());
}

}  // namespace
}  // namespace fray::net
