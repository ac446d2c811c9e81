#include "platform/net/stream_acks.h"

#include <gtest/gtest.h>

namespace fray::net {
namespace {

TEST(StreamAckTracker, AcknowledgesTheRelaysItKeptSomethingOf) {
  struct Step {
    uint8_t packet;
    double at;
    std::vector<bool> kept;  // per record of the relay
    bool counted = true;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<StreamAck> acks;
  };
  const std::vector<bool> one = {true};
  const Case cases[] = {
      {"in order", {{0, 0, one}, {1, 0.05, one}, {2, 0.1, one}}, {StreamAck{2, 0b11, {}}}},
      {"one lost", {{0, 0, one}, {2, 0.1, one}}, {StreamAck{2, 0b10, {}}}},
      {"one late", {{0, 0, one}, {2, 0.1, one}, {1, 0.12, one}}, {StreamAck{2, 0b11, {}}}},
      {"a copy counts once", {{1, 0, one}, {1, 0.01, {false}, false}}, {StreamAck{1, 0, {}}}},
      {"a record not kept", {{5, 0, {true, false, true}}}, {StreamAck{5, 0, {{0, 1}}}}},
      {"misses of an earlier relay", {{5, 0, {false, true}}, {6, 0.05, one}}, {StreamAck{6, 0b1, {{1, 0}}}}},
      {"a relay that kept nothing is left out", {{3, 0, one}, {4, 0.05, {false, false}}}, {StreamAck{3, 0, {}}}},
      {"too many misses leave a relay out",
       {{3, 0, one}, {4, 0.05, std::vector<bool>(STREAM_ACK_MAX_MISSES + 1, false)}},
       {StreamAck{3, 0, {}}}},
      {"nothing kept at all", {{3, 0, {false}}}, {}},
      {"farther apart than one reaches, in two", {{0, 0, one}, {20, 0.05, one}},
       {StreamAck{20, 0, {}}, StreamAck{0, 0, {}}}},
      {"beyond what it keeps track of", {{0, 0, one}, {40, 0.05, one}}, {StreamAck{40, 0, {}}}},
      {"the eighth before", {{0, 0, one}, {8, 0.05, one}}, {StreamAck{8, 0x80, {}}}},
      {"round the numbering", {{254, 0, one}, {255, 0.05, one}, {0, 0.1, one}}, {StreamAck{0, 0b11, {}}}},
      {"too old", {{40, 0, one}, {0, 0.05, one, false}}, {StreamAck{40, 0, {}}}},
      {"relays beyond one acknowledgement's reach go in the next",
       {{0, 0, one}, {1, 0.01, one}, {2, 0.01, one}, {3, 0.01, one}, {4, 0.01, one}, {5, 0.01, one},
        {6, 0.02, one}, {7, 0.02, one}, {8, 0.02, one}, {9, 0.02, {false}}, {10, 0.03, one}, {11, 0.03, one}},
       {StreamAck{11, 0xFD, {}}, StreamAck{2, 0b11, {}}}},
      {"after a long silence any number starts afresh", {{10, 0, one}, {0, 5, one}}, {StreamAck{0, 0, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamAckTracker t;
    EXPECT_FALSE(t.Due());
    for (const Step& s : c.steps) {
      EXPECT_EQ(t.Received(s.packet, s.at), s.counted) << int(s.packet);
      if (!s.counted) continue;
      for (size_t i = 0; i < s.kept.size(); ++i) t.Record(static_cast<uint16_t>(i), s.kept[i]);
    }
    EXPECT_TRUE(t.Due());
    EXPECT_EQ(t.Take(), c.acks);
    EXPECT_FALSE(t.Due()) << "until the next relay";
  }
}

}  // namespace
}  // namespace fray::net
