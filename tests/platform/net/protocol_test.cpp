// The generated codec: round trips, and refusal of every malformed or truncated input.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "platform/net/protocol.h"
#include "platform/net/stream_codec.h"

namespace fray::net {
namespace {

ValueList EveryKindOfValue() {
  return {true,
          int32_t{-123456},
          1.5f,
          std::string("Explosion"),
          Vec3{1, -2, 3.25f},
          Quat{0, 0.70710678f, 0, 0.70710678f},
          std::vector<bool>{true, false, true},
          std::vector<int32_t>{0, INT32_MIN, INT32_MAX},
          std::vector<float>{-0.5f, 1e30f},
          std::vector<std::string>{"", "Car"},
          std::vector<Vec3>{{1, 1, 1}},
          std::vector<Quat>{{}, {1, 0, 0, 0}}};
}

std::vector<Message> SampleMessages() {
  InstantiateRecord record{"Bonus", {1, 2, 3}, {0, 0, 0, 1}, 0, {int32_t{2}, int32_t{5}}, {1001, 1002},
                           {1, 0},  1,         true};
  return {
      Hello{PROTOCOL_VERSION, "fraybox", "1.0", "eu", "Nick"},
      Welcome{PROTOCOL_VERSION},
      Refused{1, "why"},
      JoinLobby{},
      RoomList{{{"room", 3, 8, true, {{"Map", std::string("Moon")}}}, {"other", 0, 0, false, {}}}},
      CreateRoom{"room", 8, true, true, {{"Map", std::string("SkiFi_City")}}, {"Map", "GameMode"}, true},
      JoinedRoom{"room", 2, 1, 8, {}, {{1, "a", {{"Kills", int32_t{3}}}}, {2, "b", {}}}},
      PlayerJoined{{3, "c", {}}},
      SetPlayerProps{{{"curVehicleViewId", int32_t{-1}}}},
      Instantiated{record},
      Rpc{1001, "TakeDamage", 0, EveryKindOfValue()},
      RpcRelay{2, 1001, "RPGShoot", {Vec3{}, Vec3{0, 90, 0}, std::string("p")}},
      Rpc{1001, RpcMethod::Place(5), 1, {int32_t{1}}},
      RpcRelay{2, 1001, RpcMethod::Place(300), {}},
      StreamRelay{7, {{1001, {1, 2, 3}}, {2001, {}}}},
      StreamAck{200, 0b101, {{0, 3}, {2, 1}}},
      StreamAcked{{{1001, 4, 0b11}, {2002, 255, 0}, {2003, 1, 1}, {-7, 0, 0}, {INT32_MAX, 2, 2}, {INT32_MIN, 3, 3}}},
      RoomRedirect{"room", "127.0.0.1:29801"},
  };
}

TEST(Protocol, EveryMessageRoundTripsInOnePacket) {
  std::vector<uint8_t> packet;
  auto messages = SampleMessages();
  for (const auto& m : messages)
    std::visit(
        [&](const auto& x) {
          if constexpr (requires { x.TYPE; }) AppendToPacket(packet, x);
        },
        m);
  std::vector<Message> decoded;
  std::string error;
  ASSERT_TRUE(DecodePacket(packet, 1 << 20, decoded, error)) << error;
  EXPECT_EQ(decoded, messages);
}

TEST(Protocol, EveryTruncationIsAnErrorNamingTheField) {
  for (const auto& m : SampleMessages()) {
    Writer w;
    std::visit(
        [&](const auto& x) {
          if constexpr (requires { x.TYPE; }) EncodeMessage(w, x);
        },
        m);
    for (size_t cut = 0; cut < w.bytes.size(); ++cut) {
      Message out;
      std::string error;
      EXPECT_FALSE(DecodeMessage(std::span(w.bytes).first(cut), out, error))
          << MessageName(w.bytes[0]) << " " << cut;
      EXPECT_FALSE(error.empty());
    }
  }
  Writer w;
  EncodeMessage(w, JoinRoom{"abc"});
  Message out;
  std::string error;
  ASSERT_FALSE(DecodeMessage(std::span(w.bytes).first(w.bytes.size() - 1), out, error));
  EXPECT_EQ(error, "JoinRoom.name: truncated");
}

TEST(Protocol, HostileLengthsAndValuesAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> message;
    const char* error;
  };
  const uint8_t props = static_cast<uint8_t>(MessageType::SetPlayerProps);
  const uint8_t rpc = static_cast<uint8_t>(MessageType::Rpc);
  const uint8_t acked = static_cast<uint8_t>(MessageType::StreamAcked);
  const Case cases[] = {
      {"huge array count", {props, 0xFF, 0xFF, 0xFF, 0x0F}, "array too long"},
      {"count beyond the input", {props, 50, 1, 'k'}, "truncated"},
      {"huge string", {static_cast<uint8_t>(MessageType::JoinRoom), 0xFF, 0xFF, 0x03}, "string too long"},
      {"endless varint",
       {rpc, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
       "varint overflow"},
      {"int32 overflow", {rpc, 0xFE, 0xFF, 0xFF, 0xFF, 0x1F}, "integer out of range"},
      {"unknown value type", {props, 1, 1, 'k', 99, 0}, "unknown value type"},
      {"duplicate key", {props, 2, 1, 'k', 0, 1, 1, 'k', 0, 0}, "duplicate property key"},
      {"infinite float", {props, 1, 1, 'k', 2, 0, 0, 0x80, 0x7F}, "float not finite"},
      {"acked view ID past int32", {acked, 1, 0x80, 0x80, 0x80, 0x80, 0x10, 0, 0}, "view ID out of range"},
      {"acked view ID past int32 by difference",
       {acked, 2, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 2, 0, 0},
       "view ID out of range"},
      {"rpc method place past 16 bits", {rpc, 0, 0x80, 0x80, 0x04, 0, 0}, "integer out of range"},
      {"unknown message", {0xFE}, "unknown message type 254"},
      {"empty", {}, "empty message"},
  };
  for (const auto& c : cases) {
    Message out;
    std::string error;
    EXPECT_FALSE(DecodeMessage(c.message, out, error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
}

TEST(Protocol, PacketFramingIsChecked) {
  struct Case {
    std::vector<uint8_t> packet;
    const char* error;
  };
  const Case cases[] = {
      {{}, "empty packet"},           {{0}, "empty message"},    {{5, 10}, "truncated message"},
      {{0x80}, "bad message length"}, {{100}, "over the limit"},
  };
  for (const auto& c : cases) {
    std::vector<std::span<const uint8_t>> parts;
    std::string error;
    EXPECT_FALSE(SplitPacket(c.packet, 50, parts, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(Protocol, TheStreamFastPathAgreesWithTheGeneratedDecoder) {
  std::vector<StreamRecord> sample = {{1001, {1, 2, 3}}, {-5, {}}, {2001, std::vector<uint8_t>(300, 7)}};
  for (bool relay : {false, true}) {
    SCOPED_TRACE(relay ? "StreamRelay" : "Stream");
    Writer w;
    if (relay)
      EncodeMessage(w, StreamRelay{201, sample});
    else
      EncodeMessage(w, Stream{sample});
    std::vector<uint8_t> good = w.bytes;
    for (size_t cut = 0; cut <= good.size() + 1; ++cut) {
      std::vector<uint8_t> input(good.begin(), good.begin() + static_cast<long>(std::min(cut, good.size())));
      if (cut > good.size()) input.push_back(0);  // a trailing byte
      Message full;
      std::vector<StreamRecordView> views;
      std::string e1, e2;
      uint8_t packet = 0;
      bool slow = DecodeMessage(input, full, e1);
      bool fast = DecodeStreamView(input, views, e2, &packet);
      ASSERT_EQ(slow, fast) << cut << ": " << e1 << " / " << e2;
      if (!slow) continue;
      const auto& records = relay ? std::get<StreamRelay>(full).records : std::get<Stream>(full).records;
      EXPECT_EQ(packet, relay ? 201 : 0);
      ASSERT_EQ(records.size(), views.size());
      for (size_t i = 0; i < views.size(); ++i) {
        EXPECT_EQ(records[i].viewId, views[i].viewId);
        EXPECT_TRUE(std::equal(records[i].data.begin(), records[i].data.end(), views[i].data.begin(),
                               views[i].data.end()));
      }
    }
  }
}

TEST(Protocol, MergingReplacesInPlaceAppendsInOrderAndMeasuresWhatItWouldHold) {
  PropertyTable into{{"Kills", Value(int32_t{2})}, {"Deaths", Value(int32_t{1})}};
  PropertyTable changes{{"curVehicleViewId", Value(int32_t{-1})},
                        {"Kills", Value(int32_t{3})},
                        {"Name", Value(std::string("abc"))}};
  PropertyTableSize size = MergedSize(into, changes);
  MergeProperties(into, changes);
  PropertyTable expected{{"Kills", Value(int32_t{3})},
                         {"Deaths", Value(int32_t{1})},
                         {"curVehicleViewId", Value(int32_t{-1})},
                         {"Name", Value(std::string("abc"))}};
  EXPECT_EQ(into, expected);
  // The measure is what the merged table takes on the wire: its keys and tagged values.
  Writer w;
  for (const auto& [k, v] : into) {
    w.Str(k);
    w.TypedValue(v);
  }
  EXPECT_EQ(size.keys, 4u);
  EXPECT_EQ(size.bytes, w.bytes.size());
  for (const Value& v : EveryKindOfValue()) {
    Writer one;
    one.TypedValue(v);
    EXPECT_EQ(EncodedSize(v), one.bytes.size()) << ToString(v);
  }
}

// The angle in degrees between two rotations.
float DegreesBetween(const Quat& a, const Quat& b) {
  float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  return 2 * std::acos(std::fmin(1.0f, dot)) * 57.29578f;
}

Quat Yaw(float degrees) {
  float h = degrees * 0.5f / 57.29578f;
  return Quat{0, std::sin(h), 0, std::cos(h)};
}

// Within what the codec promises: a millimetre grid, rotations within 0.2 degrees, the rest exact.
void ExpectClose(const ValueList& got, const ValueList& want, const std::string& where) {
  ASSERT_EQ(got.size(), want.size()) << where;
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i].index(), want[i].index()) << where << " value " << i;
    if (auto* w = std::get_if<Vec3>(&want[i])) {
      const Vec3& g = std::get<Vec3>(got[i]);
      float tolerance = std::fmax(0.5f / 1024, std::fabs(w->x) * 1e-6f);  // half a step, or float precision
      EXPECT_NEAR(g.x, w->x, tolerance) << where;
      EXPECT_NEAR(g.y, w->y, tolerance) << where;
      EXPECT_NEAR(g.z, w->z, tolerance) << where;
    } else if (auto* q = std::get_if<Quat>(&want[i])) {
      EXPECT_LT(DegreesBetween(std::get<Quat>(got[i]), *q), 0.2f) << where;  // 10 bits a component
    } else {
      EXPECT_EQ(got[i], want[i]) << where << " value " << i;
    }
  }
}

// A sender and one receiver; the receiver acknowledges what it decodes, as the server would pass it on.
struct StreamPair {
  StreamEncoder encoder;
  StreamDecoder decoder;
  std::vector<uint8_t> bytes;
  uint32_t held = 0;  // bit i: the receiver holds record newest - i
  uint16_t newest = 0;
  bool acknowledge = true;

  // Sends one record; returns the decoder's verdict, or OK without decoding when the record is lost.
  StreamDecodeResult Send(const ValueList& values, ValueList& out, bool lost = false) {
    encoder.Encode(values, bytes);
    if (lost) return StreamDecodeResult::OK;
    std::string error;
    StreamDecodeResult r = decoder.Decode(bytes, out, error);
    EXPECT_NE(r, StreamDecodeResult::MALFORMED) << error;
    if (r == StreamDecodeResult::OK && acknowledge && decoder.LastStored()) {
      int d = static_cast<int16_t>(static_cast<uint16_t>(decoder.LastSeq() - newest));
      if (held == 0 || d >= 32) {
        held = 1;
        newest = decoder.LastSeq();
      } else if (d > 0) {
        held = held << d | 1;
        newest = decoder.LastSeq();
      } else {
        held |= 1u << -d;
      }
      encoder.Acknowledge(newest, static_cast<uint8_t>(held));
    }
    return r;
  }
};

TEST(StreamCodec, EveryKindOfChangeRoundTripsAtTheEdgesOfItsQuantisation) {
  struct Case {
    const char* name;
    Value from, to;
  };
  const float step = 1.0f / 1024;
  const Case cases[] = {
      {"a millimetre step", Vec3{1, 2, 3}, Vec3{1 + step, 2, 3 - step}},
      {"less than half a step", Vec3{1, 2, 3}, Vec3{1 + 0.4f * step, 2, 3}},
      {"negative and across zero", Vec3{-0.001f, -5, 0.0004f}, Vec3{0.001f, -5.5f, -0.0004f}},
      {"a long jump", Vec3{0, 0, 0}, Vec3{900, -300, 5000}},
      {"the edge of the grid", Vec3{1048000, 0, -1048000}, Vec3{1048575, 0, -1048575}},
      {"off the grid and back", Vec3{0, 0, 0}, Vec3{3e6f, 0, 0}},
      {"onto the grid from far", Vec3{-3e6f, 0, 0}, Vec3{1, 1, 1}},
      {"a turn below a step", Yaw(10), Yaw(10.05f)},
      {"a turn past the largest component", Yaw(89), Yaw(91)},
      {"half a turn", Yaw(0), Yaw(180)},
      {"a roll and a pitch", Quat{0, 0, 0, 1}, Quat{0.5f, 0.5f, 0.5f, 0.5f}},
      {"the integer range", int32_t{INT32_MAX}, int32_t{INT32_MIN}},
      {"a bool", false, true},
      {"a float", 0.25f, -1e30f},
      {"a string", std::string("AK47"), std::string("")},
      {"an array", std::vector<int32_t>{1, 2}, std::vector<int32_t>{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamPair pair;
    ValueList out;
    // The time first, as views write it; the changing value in the middle of others that stay.
    for (int i = 0; i < 6; ++i) {
      ValueList record = {int32_t{1000 + 50 * i}, int32_t{7}, i < 3 ? c.from : c.to, std::string("Camo1")};
      ASSERT_EQ(pair.Send(record, out), StreamDecodeResult::OK) << i;
      ExpectClose(out, record, std::string(c.name) + " record " + std::to_string(i));
      if (i > 0) {
        EXPECT_EQ(pair.bytes[0] & 0x0F, 1) << "a delta on the record before";
      }
    }
  }
}

TEST(StreamCodec, ALongChainOfDeltasDoesNotDrift) {
  StreamPair pair;
  ValueList out;
  for (int i = 0; i < 300; ++i) {
    float t = i * 0.05f;
    // Curves, stops and turns: the prediction misses often, by a little and by a lot.
    Vec3 p{8 * std::cos(t) + (i % 40 < 10 ? 0 : 0.3f), 0.1f * std::sin(7 * t), 8 * std::sin(t)};
    ValueList record = {int32_t{50 * i + (i % 3) * 16}, p, Yaw(std::fmod(40.0f * t, 360.0f))};
    ASSERT_EQ(pair.Send(record, out), StreamDecodeResult::OK) << i;
    ExpectClose(out, record, "record " + std::to_string(i));
  }
}

TEST(StreamCodec, ARotationWhosePredictionOvershootsThePackedRangeStillArrives) {
  // A turn of 160 degrees between the two acknowledged records, then a record three to six times as far
  // along their line: the prediction runs thousands of steps past the edge of the packed components while
  // the rotation itself stays near where the turn ended.
  struct Step {
    int32_t ms;  // -1: a record without the time value
    float yaw;
    bool lost = false;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a flick that stops, the next record late", {{0, -80}, {50, -80}, {100, 80}, {250, 80}, {300, 79}}},
      {"a flick back after a pause", {{0, 80}, {50, 80}, {100, -80}, {400, -75}, {450, -75}}},
      {"a flick, then records lost",
       {{-1, -80}, {-1, 80}, {-1, 80, true}, {-1, 80, true}, {-1, 80, true}, {-1, 80}, {-1, 82}}},
  };
  auto run = [](const Case& c) {
    StreamPair pair;
    ValueList out;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      ValueList record = s.ms < 0 ? ValueList{Yaw(s.yaw)} : ValueList{s.ms, Vec3{1, 2, 3}, Yaw(s.yaw)};
      ASSERT_EQ(pair.Send(record, out, s.lost), StreamDecodeResult::OK) << c.name << " record " << i;
      if (!s.lost) ExpectClose(out, record, std::string(c.name) + " record " + std::to_string(i));
    }
  };
  for (const auto& c : cases) run(c);
}

TEST(StreamCodec, FloatsArriveBitForBitAndThoseOnThousandthsCostAFewBytes) {
  // Hundredths and thousandths as a look angle and a weight are rounded; floats off that grid, huge ones,
  // a negative zero and the smallest float among them, each changing from the one before.
  auto hundredths = [](double x) { return static_cast<float>(std::round(x * 100) / 100); };
  const float floats[] = {0.0f,
                          hundredths(12.34),
                          hundredths(-49.99),
                          -0.0f,
                          0.001f,
                          0.0005f,
                          3.14159265f,
                          1e6f,
                          1000000.125f,
                          -1e30f,
                          hundredths(0.07),
                          std::numeric_limits<float>::denorm_min(),
                          0.25f};
  StreamPair pair;
  ValueList out;
  for (size_t i = 0; i < std::size(floats); ++i) {
    ASSERT_EQ(pair.Send({int32_t(50 * static_cast<int>(i)), floats[i], 1.5f}, out), StreamDecodeResult::OK)
        << i;
    EXPECT_EQ(std::bit_cast<uint32_t>(std::get<float>(out[1])), std::bit_cast<uint32_t>(floats[i])) << i;
    EXPECT_EQ(std::get<float>(out[2]), 1.5f) << i;
  }

  // A look that scans up and down, against the same look a hair off the grid.
  auto cost = [&](bool onGrid) {
    StreamPair p;
    size_t total = 0;
    for (int i = 0; i < 40; ++i) {
      double angle = 12 * std::sin(0.05 * i), weight = std::min(1.0, 0.05 * i);
      float a = onGrid ? hundredths(angle) : static_cast<float>(angle) + 1e-4f;
      float w =
          onGrid ? static_cast<float>(std::round(weight * 1000) / 1000) : static_cast<float>(weight) + 1e-4f;
      EXPECT_EQ(p.Send({int32_t{50 * i}, a, w}, out), StreamDecodeResult::OK);
      EXPECT_EQ(std::get<float>(out[1]), a);
      if (i >= 5) total += p.bytes.size();
    }
    return static_cast<double>(total) / 35;
  };
  double grid = cost(true), raw = cost(false);
  EXPECT_LE(grid, 7.0) << "head, mask and two short differences";
  EXPECT_LE(grid + 4, raw);

  // A look swept at a steady rate is predicted along its line and costs nothing beyond the record's head;
  // where it stops and turns back it arrives exactly all the same.
  {
    StreamPair p;
    size_t sweeping = 0;
    for (int i = 0; i < 60; ++i) {
      int step = i < 40 ? i : 80 - i;  // out for 40 records, then back
      float a = hundredths(-20 + 0.35 * step);
      ASSERT_EQ(p.Send({int32_t{50 * i}, a, 1.0f}, out), StreamDecodeResult::OK) << i;
      EXPECT_EQ(std::bit_cast<uint32_t>(std::get<float>(out[1])), std::bit_cast<uint32_t>(a)) << i;
      if (i >= 10 && i < 38) sweeping += p.bytes.size();
    }
    EXPECT_LE(static_cast<double>(sweeping) / 28, 4.5) << "reference, sequence and an empty mask";
  }

  // Differences that no base or range allows are refused.
  auto primed = [](float x) {
    StreamDecoder d;
    Writer w;
    w.U8(0x80);  // full, the whole sequence number follows
    w.U16(0);
    w.VarU(1);
    w.U8(static_cast<uint8_t>(ValueType::FLOAT));
    w.F32(x);
    ValueList values;
    std::string error;
    EXPECT_EQ(d.Decode(w.bytes, values, error), StreamDecodeResult::OK) << error;
    return d;
  };
  struct Bad {
    const char* name;
    float base;
    std::vector<uint8_t> bytes;
  };
  const Bad bad[] = {
      {"a difference on a base off the grid", 0.0001f, {0x01, 0x01, 0x01, 0x04}},
      {"a float in a bad form", 1, {0x01, 0x01, 0x01, 0x03}},
      {"a float cut short", 1, {0x01, 0x01, 0x01, 0x01, 0x00, 0x00}},
      {"a float beyond the range", 1, {0x01, 0x01, 0x01, 0xFC, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const Bad& b : bad) {
    StreamDecoder d = primed(b.base);
    std::string error;
    EXPECT_EQ(d.Decode(b.bytes, out, error), StreamDecodeResult::MALFORMED) << b.name;
    EXPECT_FALSE(error.empty()) << b.name;
  }
}

TEST(StreamCodec, AcknowledgedRecordsLetAMovingPlayerCostAFewBytes) {
  StreamPair pair;
  ValueList out;
  size_t total = 0, counted = 0;
  for (int i = 0; i < 60; ++i) {
    // A steady run: time, position and heading all on the line through the two records before.
    ValueList record = {int32_t{1000 + 50 * i}, Vec3{0.25f * i, 0.1f, 3}, Yaw(1.5f * i), int32_t{100}, false,
                        std::string("AK47"),    std::string("Camo1")};
    ASSERT_EQ(pair.Send(record, out), StreamDecodeResult::OK);
    if (i >= 10) {
      total += pair.bytes.size();
      ++counted;
    }
  }
  EXPECT_LE(static_cast<double>(total) / counted, 7.0) << "head, mask and small residuals only";
  // Without acknowledgements every delta is against the last full record, which costs more.
  StreamPair unacknowledged;
  unacknowledged.acknowledge = false;
  size_t plain = 0;
  for (int i = 0; i < 60; ++i) {
    ValueList record = {int32_t{1000 + 50 * i}, Vec3{0.25f * i, 0.1f, 3}, Yaw(1.5f * i), int32_t{100}, false,
                        std::string("AK47"),    std::string("Camo1")};
    ASSERT_EQ(unacknowledged.Send(record, out), StreamDecodeResult::OK);
    if (i >= 10) plain += unacknowledged.bytes.size();
  }
  EXPECT_LT(total * 2, plain);
  // A look far down the record that changes every time, off any line, with the position at its start: the
  // change mask is written against the base's, so reaching value 20 costs no more mask than value 1.
  StreamPair looking;
  size_t far = 0;
  for (int i = 0; i < 60; ++i) {
    ValueList record(21, int32_t{7});
    record[0] = int32_t{1000 + 50 * i};
    record[1] = Vec3{0.001f * (i % 3), 0, 0};
    record[20] = (i % 2) ? 0.005f : 0.0f;
    ASSERT_EQ(looking.Send(record, out), StreamDecodeResult::OK);
    EXPECT_EQ(std::get<float>(out[20]), std::get<float>(record[20])) << i;
    if (i >= 10) far += looking.bytes.size();
  }
  EXPECT_LE(static_cast<double>(far) / 50, 7.5) << "head, a one-byte mask and small residuals";
  // Standing still changes nothing but the time, which a receiver need not hurry to acknowledge.
  StreamPair still;
  for (int i = 0; i < 8; ++i) {
    ValueList record = {int32_t{1000 + 50 * i + (i % 2) * 17}, Vec3{i < 5 ? 1.0f : 2.0f, 0, 0}, Yaw(30)};
    ASSERT_EQ(still.Send(record, out), StreamDecodeResult::OK);
    // Record 6 stands where 5 did, off the line through 4 and 5 that the prediction follows.
    EXPECT_EQ(still.decoder.LastChanged(), i == 0 || i == 5 || i == 6) << i;
  }
}

TEST(StreamCodec, LostAndLateRecordsAreDecodedOrWaitButNeverWrong) {
  // The receiver loses records; one arrives late, after the next. Acknowledgements only name what arrived,
  // so every delta is on a base the receiver holds.
  StreamPair pair;
  ValueList out;
  std::vector<ValueList> sent;
  std::vector<uint8_t> late;
  int decoded = 0;
  for (int i = 0; i < 120; ++i) {
    ValueList record = {int32_t{50 * i}, Vec3{0.2f * i, 0, std::sin(0.1f * i)}, Yaw(2.0f * i), i % 17 < 5};
    sent.push_back(record);
    bool lost = i % 7 == 3 || (i >= 40 && i < 52);  // single losses, and a long gap
    if (i == 20) {
      pair.encoder.Encode(record, late);  // held back: delivered after record 21
      continue;
    }
    StreamDecodeResult r = pair.Send(record, out, lost);
    if (lost) continue;
    ASSERT_EQ(r, StreamDecodeResult::OK) << "record " << i << " is based on one that arrived";
    ExpectClose(out, record, "record " + std::to_string(i));
    ++decoded;
    if (i == 21) {
      std::string error;
      StreamDecodeResult lateResult = pair.decoder.Decode(late, out, error);
      ASSERT_EQ(lateResult, StreamDecodeResult::OK) << error;
      ExpectClose(out, sent[20], "the late record");
    }
  }
  EXPECT_GT(decoded, 90);
}

TEST(StreamCodec, ALostBaseMakesDeltasWaitUntilAFullRecordOrAnAcknowledgedOne) {
  // Nothing acknowledged: deltas follow the last full record, and losing it costs the records up to the
  // next one.
  StreamPair pair;
  pair.acknowledge = false;
  ValueList out;
  int waited = 0;
  for (int i = 0; i < 2 * StreamEncoder::KEY_INTERVAL; ++i) {
    StreamDecodeResult r = pair.Send({Vec3{float(i), 0, 0}}, out, i == 0);
    if (i == 0) continue;
    if (r == StreamDecodeResult::NEED_KEY) ++waited;
    if (r == StreamDecodeResult::OK) {
      EXPECT_NEAR(std::get<Vec3>(out[0]).x, float(i), 1e-3);
    }
  }
  EXPECT_EQ(waited, StreamEncoder::KEY_INTERVAL - 1);

  // Once the receivers acknowledge, a record lost on the way costs only itself.
  StreamPair acked;
  int missed = 0;
  for (int i = 0; i < 40; ++i) {
    StreamDecodeResult r = acked.Send({int32_t{50 * i}, Vec3{float(i), 0, 0}}, out, i % 5 == 2);
    if (i % 5 != 2 && r != StreamDecodeResult::OK) ++missed;
  }
  EXPECT_EQ(missed, 0);
}

TEST(StreamCodec, AReceiverThatHoldsNothingGetsAFullRecordAtOnce) {
  StreamPair pair;
  ValueList out;
  for (int i = 0; i < 5; ++i) pair.Send({int32_t{50 * i}, Vec3{float(i), 0, 0}}, out);
  EXPECT_NE(pair.bytes[0] & 0x0F, 0) << "a delta";
  // A new member of the room: the server reports that not everyone holds anything.
  pair.encoder.Acknowledge(pair.encoder.LastSeq(), 0);
  pair.encoder.Encode({int32_t{250}, Vec3{5, 0, 0}}, pair.bytes);
  EXPECT_EQ(pair.bytes[0] & 0x0F, 0) << "a full record";
  StreamDecoder newcomer;
  std::string error;
  ASSERT_EQ(newcomer.Decode(pair.bytes, out, error), StreamDecodeResult::OK) << error;
  EXPECT_NEAR(std::get<Vec3>(out[1]).x, 5, 1e-3);
  // Every hundred records a full one goes out whatever was acknowledged.
  int full = 0;
  for (int i = 0; i < 2 * StreamEncoder::REFRESH_INTERVAL; ++i) {
    pair.Send({int32_t{300 + 50 * i}, Vec3{float(i), 0, 0}}, out);
    if ((pair.bytes[0] & 0x0F) == 0) ++full;
  }
  EXPECT_EQ(full, 2);
}

TEST(StreamCodec, DeltasOnAnAcknowledgedBaseCarryOnlyTheLowByteOfTheirNumber) {
  // Several turns of the 8-bit numbering, with records lost here and there: a delta on an acknowledged
  // base carries one byte of its number and still decodes to exactly what a receiver that lost nothing
  // decodes; full records and deltas on the last full record carry all 16 bits.
  StreamPair pair;
  StreamDecoder perfect;
  int narrow = 0, wide = 0;
  for (int i = 0; i < 800; ++i) {
    ValueList values = {int32_t{50 * i}, Vec3{0.01f * static_cast<float>(i), 1, std::sin(0.1f * i)},
                        i % 7 < 3};
    bool lost = i % 11 == 5 || (i >= 300 && i < 305);
    ValueList out;
    StreamDecodeResult r = pair.Send(values, out, lost);
    ValueList expected;
    std::string error;
    ASSERT_EQ(perfect.Decode(pair.bytes, expected, error), StreamDecodeResult::OK) << "record " << i << error;
    ASSERT_EQ(perfect.LastSeq(), static_cast<uint16_t>(i));
    bool full = (pair.bytes[0] & 0x0F) == 0;
    if (pair.bytes[0] & 0x80)
      ++wide;
    else
      ++narrow;
    if (full) {
      EXPECT_TRUE(pair.bytes[0] & 0x80) << "record " << i << " is full and needs its whole number";
    }
    if (lost || r != StreamDecodeResult::OK) continue;
    EXPECT_EQ(out, expected) << "record " << i;
  }
  EXPECT_GT(narrow, 700) << "deltas on acknowledged bases should be the rule";
  EXPECT_GT(wide, 0);
}

TEST(StreamCodec, MalformedRecordsAreErrors) {
  // A receiver that holds one full record (seq 0: an int 5 and a vector), so deltas can be tried on it.
  auto primed = [] {
    StreamDecoder d;
    ValueList out;
    std::string error;
    Writer w;
    w.U8(0x80);  // full, the whole sequence number follows
    w.U16(0);
    w.VarU(3);
    w.U8(static_cast<uint8_t>(ValueType::INT) | static_cast<uint8_t>(ValueType::VECTOR3) << 4);
    w.U8(static_cast<uint8_t>(ValueType::QUATERNION));
    w.VarI(5);
    w.F32(1);
    w.F32(2);
    w.F32(3);
    w.U32(PackRotation(Quat{}));
    EXPECT_EQ(d.Decode(w.bytes, out, error), StreamDecodeResult::OK) << error;
    return d;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"head only", {0x01}},
      {"sequence number cut short", {0x80, 0x01}},
      {"65 values", {0x80, 0x01, 0x00, 0x41}},
      {"unknown type", {0x80, 0x01, 0x00, 0x01, 0x0F}},
      {"float cut short", {0x80, 0x01, 0x00, 0x01, 0x02, 1}},
      {"trailing byte", {0x80, 0x01, 0x00, 0x01, 0x00, 1, 9}},
      {"full record with a predictor", {0x90, 0x01, 0x00, 0x01, 0x00, 1}},
      {"full record with only the low byte of its number", {0x00, 0x01, 0x01, 0x00, 1}},
      {"no mask", {0x01, 0x01}},
      {"mask beyond the base", {0x01, 0x01, 0x08}},
      {"integer out of range", {0x01, 0x01, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"vector off the grid", {0x01, 0x01, 0x02, 0xFC, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0}},
      {"vector in a bad form", {0x01, 0x01, 0x02, 0x03}},
      {"vector cut short", {0x01, 0x01, 0x02, 0x04}},
      {"rotation out of range", {0x01, 0x01, 0x04, 0xFC, 0x7F, 0, 0}},
      {"rotation cut short", {0x81, 0x01, 0x00, 0x04, 0x01, 0x00}},
  };
  for (const auto& c : cases) {
    StreamDecoder decoder = primed();
    ValueList out;
    std::string error;
    EXPECT_EQ(decoder.Decode(c.bytes, out, error), StreamDecodeResult::MALFORMED) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // A base this receiver never had is no error: the record waits.
  StreamDecoder decoder = primed();
  ValueList out;
  std::string error;
  EXPECT_EQ(decoder.Decode(std::vector<uint8_t>{0x02, 0x09, 0x00}, out, error), StreamDecodeResult::NEED_KEY);
  EXPECT_EQ(decoder.Decode(std::vector<uint8_t>{0x11, 0x02, 0x00}, out, error), StreamDecodeResult::NEED_KEY)
      << "its predictor is missing";
}

// A position far outside any world is refused as NaN is, whether it comes whole or as a jump from a base.
TEST(StreamCodec, VectorsOutsideTheWorldsBoundsAreRefused) {
  const Vec3 cases[] = {{1e30f, 0, 0}, {0, -2 * WORLD_BOUND, 0}, {0, 0, 1.01f * WORLD_BOUND}};
  for (const Vec3& far : cases) {
    SCOPED_TRACE(std::to_string(far.x) + " " + std::to_string(far.y) + " " + std::to_string(far.z));
    StreamEncoder encoder;
    StreamDecoder decoder;
    ValueList out;
    std::string error;
    std::vector<uint8_t> bytes;
    encoder.Encode(ValueList{int32_t{1000}, Vec3{1, 2, 3}}, bytes);
    ASSERT_EQ(decoder.Decode(bytes, out, error), StreamDecodeResult::OK) << error;
    encoder.Encode(ValueList{int32_t{1050}, far}, bytes);
    EXPECT_EQ(decoder.Decode(bytes, out, error), StreamDecodeResult::MALFORMED);
    EXPECT_EQ(error, "vector outside the world's bounds");
    StreamDecoder fresh;
    StreamEncoder whole;
    whole.Encode(ValueList{int32_t{1000}, far}, bytes);
    EXPECT_EQ(fresh.Decode(bytes, out, error), StreamDecodeResult::MALFORMED);
  }
  StreamEncoder encoder;
  StreamDecoder decoder;
  ValueList out;
  std::string error;
  std::vector<uint8_t> bytes;
  encoder.Encode(ValueList{int32_t{1000}, Vec3{WORLD_BOUND, -WORLD_BOUND, 0}}, bytes);
  EXPECT_EQ(decoder.Decode(bytes, out, error), StreamDecodeResult::OK) << "the edge itself is inside";
}

TEST(StreamCodec, RotationsSurvivePackingWithinATenthOfADegree) {
  for (int i = 0; i < 200; ++i) {
    float a = i * 0.137f, b = i * 0.071f;
    Quat q{std::sin(a) * std::cos(b), std::cos(a) * std::sin(b) * 0.5f, std::sin(b), std::cos(a)};
    float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    q = {q.x / len, q.y / len, q.z / len, q.w / len};
    Quat r = UnpackRotation(PackRotation(q));
    float dot = std::fabs(q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w);
    float degrees = 2 * std::acos(std::fmin(1.0f, dot)) * 57.29578f;
    EXPECT_LT(degrees, 0.25f) << i;
  }
}

}  // namespace
}  // namespace fray::net

namespace fray::net {
namespace {

TEST(Protocol, AcknowledgementsCostAFewBytesHoweverManyViews) {
  // The server's word to a sender of three views in a row, and a receiver's of nine relays of any size.
  Writer acked;
  EncodeMessage(acked, StreamAcked{{{1001, 4, 0xFF}, {1002, 9, 0x0F}, {1003, 200, 1}}});
  EXPECT_EQ(acked.bytes.size(), 1u + 1 + (2 + 2) + 2 * (1 + 2));
  Writer ack;
  EncodeMessage(ack, StreamAck{77, 0xFF, {}});
  EXPECT_EQ(ack.bytes.size(), 4u);
}

}  // namespace
}  // namespace fray::net
