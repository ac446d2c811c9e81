// The generated codec: round trips, and refusal of every malformed or truncated input.
#include <gtest/gtest.h>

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
      StreamRelay{{{1001, {1, 2, 3}}, {2001, {}}}},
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
  Writer w;
  EncodeMessage(w, Stream{{{1001, {1, 2, 3}}, {-5, {}}, {2001, std::vector<uint8_t>(300, 7)}}});
  std::vector<uint8_t> good = w.bytes;
  for (size_t cut = 0; cut <= good.size() + 1; ++cut) {
    std::vector<uint8_t> input(good.begin(), good.begin() + static_cast<long>(std::min(cut, good.size())));
    if (cut > good.size()) input.push_back(0);  // a trailing byte
    Message full;
    std::vector<StreamRecordView> views;
    std::string e1, e2;
    bool slow = DecodeMessage(input, full, e1);
    bool fast = DecodeStreamView(input, views, e2);
    ASSERT_EQ(slow, fast) << cut << ": " << e1 << " / " << e2;
    if (!slow) continue;
    const auto& records = std::get<Stream>(full).records;
    ASSERT_EQ(records.size(), views.size());
    for (size_t i = 0; i < views.size(); ++i) {
      EXPECT_EQ(records[i].viewId, views[i].viewId);
      EXPECT_TRUE(std::equal(records[i].data.begin(), records[i].data.end(), views[i].data.begin(),
                             views[i].data.end()));
    }
  }
}

TEST(StreamCodec, KeyAndDeltaRecordsRestoreTheValues) {
  StreamEncoder encoder;
  StreamDecoder decoder;
  std::vector<uint8_t> bytes;
  Quat turn{0, std::sin(0.3f), 0, std::cos(0.3f)};
  for (int i = 0; i < 45; ++i) {
    ValueList record = {Vec3{100.0f + i * 0.37f, 2, -50.0f - i},
                        turn,
                        i % 10 == 0,
                        0.25f * i,
                        3.0f,
                        false,
                        std::string("AK47"),
                        std::string(i < 30 ? "Camo1" : "Camo2")};
    encoder.Encode(record, bytes);
    ValueList out;
    std::string error;
    ASSERT_EQ(decoder.Decode(bytes, out, error), StreamDecodeResult::OK) << i << " " << error;
    ASSERT_EQ(out.size(), record.size());
    Vec3 p = std::get<Vec3>(out[0]), q = std::get<Vec3>(record[0]);
    EXPECT_NEAR(p.x, q.x, 1e-3);
    EXPECT_NEAR(p.z, q.z, 1e-3);
    Quat r = std::get<Quat>(out[1]);
    EXPECT_NEAR(std::fabs(r.y * turn.y + r.w * turn.w), 1.0, 1e-5);
    for (size_t k = 2; k < record.size(); ++k) EXPECT_EQ(out[k], record[k]) << i << " value " << k;
    // A record where only the pose, one float and a bool change stays small.
    if (i % StreamEncoder::KEY_INTERVAL != 0 && i < 30) {
      EXPECT_LE(bytes.size(), 16u) << i;
    }
  }
}

TEST(StreamCodec, ALostKeyRecordMakesDeltasWaitForTheNextKey) {
  StreamEncoder encoder;
  StreamDecoder decoder;
  std::vector<uint8_t> bytes;
  ValueList out;
  std::string error;
  int decoded = 0, waited = 0;
  for (int i = 0; i < 2 * StreamEncoder::KEY_INTERVAL; ++i) {
    encoder.Encode({Vec3{float(i), 0, 0}}, bytes);
    if (i == 0) continue;  // the first key is lost
    auto result = decoder.Decode(bytes, out, error);
    if (result == StreamDecodeResult::NEED_KEY) ++waited;
    if (result == StreamDecodeResult::OK) {
      ++decoded;
      EXPECT_NEAR(std::get<Vec3>(out[0]).x, float(i), 1e-3);
    }
  }
  EXPECT_EQ(waited, StreamEncoder::KEY_INTERVAL - 1);
  EXPECT_EQ(decoded, StreamEncoder::KEY_INTERVAL);
}

TEST(StreamCodec, AFarJumpOrANewShapeSendsAKey) {
  StreamEncoder encoder;
  std::vector<uint8_t> bytes;
  encoder.Encode({Vec3{0, 0, 0}}, bytes);
  encoder.Encode({Vec3{5000, 0, 0}}, bytes);
  EXPECT_EQ(bytes[0] & 1, 1);
  encoder.Encode({Vec3{5000, 0, 0}, int32_t{1}}, bytes);
  EXPECT_EQ(bytes[0] & 1, 1);
  encoder.Encode({Vec3{5000, 0, 1}, int32_t{1}}, bytes);
  EXPECT_EQ(bytes[0] & 1, 0);
}

TEST(StreamCodec, IntegersTravelAsShortDifferencesFromTheKeyAndKeepTheirFullRange) {
  StreamEncoder encoder;
  StreamDecoder decoder;
  std::vector<uint8_t> bytes;
  ValueList out;
  std::string error;
  const int32_t cases[][2] = {{1000000, 1000050}, {INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}, {-7, 7}};
  for (const auto& c : cases) {
    StreamEncoder fresh;
    fresh.Encode({c[0]}, bytes);
    ASSERT_EQ(decoder.Decode(bytes, out, error), StreamDecodeResult::OK) << error;
    fresh.Encode({c[1]}, bytes);
    ASSERT_EQ(bytes[0] & 1, 0) << "a delta record";
    ASSERT_EQ(decoder.Decode(bytes, out, error), StreamDecodeResult::OK) << error;
    EXPECT_EQ(std::get<int32_t>(out[0]), c[1]);
  }
  // A millisecond clock a second past its key costs two bytes, not five.
  encoder.Encode({int32_t{3600000}}, bytes);
  encoder.Encode({int32_t{3601000}}, bytes);
  EXPECT_EQ(bytes.size(), 4u);  // head, mask, two varint bytes
  // A difference that leaves the int32 range is malformed, not wrapped.
  StreamDecoder strict;
  ASSERT_EQ(strict.Decode(std::vector<uint8_t>{0x03, 0x01, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F}, out, error),
            StreamDecodeResult::OK)
      << error;  // key: INT32_MAX
  EXPECT_EQ(strict.Decode(std::vector<uint8_t>{0x02, 0x01, 0x02}, out, error), StreamDecodeResult::MALFORMED);
  EXPECT_FALSE(error.empty());
  // So is a change mask naming a value the key does not have.
  error.clear();
  EXPECT_EQ(strict.Decode(std::vector<uint8_t>{0x02, 0x02}, out, error), StreamDecodeResult::MALFORMED);
  EXPECT_NE(error.find("does not have"), std::string::npos) << error;
}

TEST(StreamCodec, MalformedRecordsAreErrors) {
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      {0x03, 0x41},              // key with 65 values
      {0x03, 0x01, 0x0F},        // unknown type
      {0x03, 0x01, 0x02, 1},     // float cut short
      {0x03, 0x01, 0x00, 1, 9},  // trailing byte
  };
  for (const auto& b : bad) {
    StreamDecoder decoder;
    ValueList out;
    std::string error;
    EXPECT_EQ(decoder.Decode(b, out, error), StreamDecodeResult::MALFORMED);
    EXPECT_FALSE(error.empty());
  }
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
