// State records over a bad link: every record decodes to exactly what was sent or is refused, whatever the
// link drops, delays, reorders, duplicates or cuts, and only what the receiver keeps is acknowledged.
#include <gtest/gtest.h>

#include <algorithm>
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
  // Nothing is acknowledged, so deltas follow the last full record (one in sixteen). The receiver held
  // records 0..330, then loses 331..576: 576 is full and lost, 577 is a delta on it. 576's slot still
  // holds 320, whose number an 8-bit sequence could not tell from 576's.
  static_assert(StreamEncoder::KEY_INTERVAL == 16, "the records below are counted in sixteens");
  Script s;
  ValueList out;
  for (int i = 0; i <= 330; ++i) s.Send(i, true, out);
  for (int i = 331; i <= 576; ++i) s.Send(i, false, out);
  EXPECT_EQ(s.Send(577, true, out), StreamDecodeResult::NEED_KEY);
  // The next full record brings the stream back, exactly.
  int i = 578;
  while (s.Send(i, true, out) != StreamDecodeResult::OK) ++i;
  EXPECT_EQ(i, 592);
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
  for (int i = 0; i < 16; ++i) late.Send(i, true, out);
  late.encoder.Encode(PlayerRecord(16), held);             // full
  for (int i = 17; i <= 48; ++i) late.Send(i, true, out);  // 48 takes 16's slot
  std::string error;
  ASSERT_EQ(late.decoder.Decode(held, out, error), StreamDecodeResult::OK) << error;
  EXPECT_FALSE(late.decoder.LastStored());
}

}  // namespace
}  // namespace fray::net

namespace fray::net {
namespace {

// What the server tells a sender: the records every receiver holds (its HeldByAll over the windows).
void TellSender(StreamEncoder& encoder, const std::vector<AckWindow*>& windows) {
  uint16_t ref = windows[0]->newest;
  uint32_t all = windows[0]->held;
  for (size_t i = 1; i < windows.size(); ++i) {
    int d = static_cast<int16_t>(static_cast<uint16_t>(windows[i]->newest - ref));
    all &= d >= 32 || d <= -32 ? 0 : d >= 0 ? windows[i]->held >> d : windows[i]->held << -d;
  }
  int first = 0;
  while (first < 32 && !((all >> first) & 1)) ++first;
  encoder.Acknowledge(static_cast<uint16_t>(ref - (first < 32 ? first : 0)),
                      first < 32 ? static_cast<uint8_t>(all >> first) : 0);
}

struct Receiver {
  uint8_t every = 1;
  int lossEvery = 0;  // loses every n-th record it would get (0: none)
  StreamDecoder decoder;
  AckWindow window;
  int got = 0, decoded = 0;
};

TEST(StreamLoss, ThinnedAndFullRateReceiversOfOneSenderBothDecodeExactly) {
  // One receiver gets every record (and loses some), one every second, one every fourth, as the server
  // thins them; the sender bases its deltas on what all of them hold. Everyone decodes exactly what a
  // receiver of everything decodes, and the thinned ones get about their share.
  StreamEncoder encoder;
  StreamDecoder perfect;
  std::vector<Receiver> receivers(3);
  receivers[0].lossEvery = 7;
  receivers[1].every = 2;
  receivers[2].every = 4;
  std::vector<AckWindow*> windows;
  for (auto& r : receivers) windows.push_back(&r.window);
  std::vector<uint8_t> bytes;
  const int RECORDS = 600;
  for (int i = 0; i < RECORDS; ++i) {
    encoder.Encode(PlayerRecord(i), bytes);
    ValueList expected, out;
    std::string error;
    ASSERT_EQ(perfect.Decode(bytes, expected, error), StreamDecodeResult::OK) << error;
    for (auto& r : receivers) {
      if (!StreamRecordWanted(bytes, r.every)) continue;
      ++r.got;
      if (r.lossEvery && r.got % r.lossEvery == 0) continue;
      StreamDecodeResult result = r.decoder.Decode(bytes, out, error);
      ASSERT_NE(result, StreamDecodeResult::MALFORMED) << "record " << i << ": " << error;
      if (result != StreamDecodeResult::OK) continue;
      ++r.decoded;
      EXPECT_EQ(out, expected) << "record " << i << " at every " << int(r.every);
      if (r.decoder.LastStored()) r.window.Add(r.decoder.LastSeq());
    }
    TellSender(encoder, windows);
  }
  EXPECT_GT(receivers[0].decoded, RECORDS * 8 / 10);
  EXPECT_NEAR(receivers[1].got, RECORDS / 2, RECORDS / 20);
  EXPECT_NEAR(receivers[2].got, RECORDS / 4, RECORDS / 20);
  EXPECT_GT(receivers[2].decoded, RECORDS / 5) << "the thinned receiver's records should decode";
}

TEST(StreamLoss, AViewStandingStillSendsSignsOfLifeAndTheMomentItMovesAgain) {
  // Moving for 20 records, still for 90, moving again: as the client sends them, a still view's records go
  // out only as signs of life, and the last still one goes just before the first moving one.
  StreamEncoder encoder;
  StreamDecoder receiver;
  AckWindow window;
  std::vector<uint8_t> bytes, skipped;
  std::vector<int> arrived;
  auto record = [](int i) {
    float x = i < 20    ? 0.5f * static_cast<float>(i)
              : i < 110 ? 10.0f
                        : 10.0f + 0.5f * static_cast<float>(i - 109);
    return ValueList{int32_t{50 * i}, Vec3{x, 0, 1}, false};
  };
  auto deliver = [&](int i, const std::vector<uint8_t>& data) {
    ValueList out;
    std::string error;
    ASSERT_EQ(receiver.Decode(data, out, error), StreamDecodeResult::OK) << "record " << i << error;
    EXPECT_EQ(std::get<int32_t>(out[0]), std::get<int32_t>(record(i)[0])) << "record " << i;
    EXPECT_EQ(out[1], record(i)[1]) << "record " << i;
    arrived.push_back(i);
    if (receiver.LastStored()) window.Add(receiver.LastSeq());
  };
  for (int i = 0; i < 130; ++i) {
    encoder.Encode(record(i), bytes);
    if (encoder.LastSkippable()) {
      skipped = bytes;
      continue;
    }
    if (!skipped.empty() && !encoder.LastStill()) deliver(i - 1, skipped);
    skipped.clear();
    deliver(i, bytes);
    encoder.Acknowledge(window.newest, static_cast<uint8_t>(window.held));
  }
  int still = 0;
  for (int i : arrived) still += i > 25 && i < 109;
  // One in four: a lost one leaves two more chances before the base goes out of reach.
  EXPECT_LE(still, 90 / 4 + 4) << "a still view should send only signs of life";
  EXPECT_GE(still, 90 / 4 - 2) << "signs of life should keep coming";
  for (int i : arrived) {
    if (i > 25 && i < 109) {
      EXPECT_EQ(i % 4, 0) << "sign of life " << i << " is not one a thinned receiver gets";
    }
  }
  EXPECT_NE(std::find(arrived.begin(), arrived.end(), 109), arrived.end())
      << "the last still record should go just before the view moves";
  for (int i = 110; i < 130; ++i)
    EXPECT_NE(std::find(arrived.begin(), arrived.end(), i), arrived.end()) << "moving record " << i;
}

TEST(StreamLoss, AViewThatMovesAgainAfterStandingStillReachesALossyReceiverAtOnce) {
  // The bench's players: 20 records a second, running 60 records, standing 20, over a link that loses a
  // fifth of everything both ways. The client's way with still records: skipped ones are not sent, the
  // last one goes with the next three moving ones. While the view moves, the receiver should never be
  // more than a few records behind: a receiver that lost a sign of life and then the full record the
  // deltas fall back on waited for the next full record, most of a second.
  for (uint64_t seed : {3, 11, 29}) {
    SCOPED_TRACE(seed);
    InProcessNetwork net(seed);
    auto sender = net.Connect({.delay = 0.03, .loss = 0.2});
    Transport& receiver = net.Server();
    StreamEncoder encoder;
    StreamDecoder decoder;
    AckWindow window;
    std::vector<TransportEvent> events;
    std::vector<uint8_t> bytes, skipped, repeat;
    int repeats = 0;
    PeerId peer = 0;
    auto moving = [](int i) { return i % 80 < 60; };
    auto record = [&](int i) {
      int run = i / 80 * 60 + std::min(i % 80, 59);
      float angle = 0.03f * static_cast<float>(run);
      return ValueList{int32_t{50 * i}, Vec3{8 * std::cos(angle), 0.1f, 8 * std::sin(angle)}, false};
    };
    int lastDecoded = -1, worst = 0, worstAt = -1;
    for (int i = 0; i < 2000; ++i) {
      double now = 0.05 * i;
      events.clear();
      sender->Poll(now, events);
      for (const auto& e : events) {
        if (e.kind != TransportEvent::Kind::RECEIVED || e.data.size() != 2) continue;
        window.Add(static_cast<uint16_t>(e.data[0] | e.data[1] << 8));
        encoder.Acknowledge(window.newest, static_cast<uint8_t>(window.held));
      }
      auto send = [&](int index, const std::vector<uint8_t>& data) {
        Writer w;
        w.U32(static_cast<uint32_t>(index));
        w.bytes.insert(w.bytes.end(), data.begin(), data.end());
        sender->Send(0, Channel::UNRELIABLE, w.bytes);
      };
      encoder.Encode(record(i), bytes);
      if (encoder.LastSkippable()) {
        skipped = bytes;
      } else {
        if (!skipped.empty() && !encoder.LastStill()) {
          repeat = skipped;
          repeats = 3;
        }
        skipped.clear();
        if (repeats > 0) {
          --repeats;
          send(i - 1, repeat);
        }
        send(i, bytes);
      }
      events.clear();
      receiver.Poll(now + 0.04, events);
      for (const auto& e : events) {
        if (e.kind == TransportEvent::Kind::CONNECTED) peer = e.peer;
        if (e.kind != TransportEvent::Kind::RECEIVED) continue;
        uint32_t index;
        std::memcpy(&index, e.data.data(), 4);
        ValueList out;
        std::string error;
        auto result = decoder.Decode(std::span<const uint8_t>(e.data).subspan(4), out, error);
        ASSERT_NE(result, StreamDecodeResult::MALFORMED) << error;
        if (result != StreamDecodeResult::OK) continue;
        lastDecoded = std::max(lastDecoded, static_cast<int>(index));
        if (decoder.LastStored()) {
          uint16_t seq = decoder.LastSeq();
          receiver.Send(peer, Channel::UNRELIABLE,
                        std::vector<uint8_t>{static_cast<uint8_t>(seq), static_cast<uint8_t>(seq >> 8)});
        }
      }
      // Behind by how many records, counted from the moment the view started moving.
      if (i > 100 && moving(i)) {
        int behind = i - std::max(lastDecoded, i - i % 80 - 1);
        if (behind > worst) {
          worst = behind;
          worstAt = i;
        }
      }
    }
    EXPECT_LE(worst, 6) << "at record " << worstAt;
  }
}

}  // namespace
}  // namespace fray::net
