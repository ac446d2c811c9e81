/*
 * Turns transport events into state a test can assert on: one poll drains the transport, decodes
 * each received packet and appends its messages to the inbox, in the order they came.
 */
#include "test_client.h"

#include <gtest/gtest.h>

namespace fray::net::test {

void TestClient::Poll(double now) {
  std::vector<TransportEvent> events;
  transport->Poll(now, events);
  for (auto& e : events) {
    switch (e.kind) {
      case TransportEvent::Kind::CONNECTED:
        connected = true;
        break;
      case TransportEvent::Kind::TOO_LARGE:
        ADD_FAILURE() << "the server began a packet of " << e.size << " bytes";
        break;
      case TransportEvent::Kind::DISCONNECTED:
        disconnected = true;
        cause = e.cause;
        break;
      case TransportEvent::Kind::RECEIVED: {
        std::vector<Message> messages;
        std::string error;
        // A failed ASSERT returns from Poll alone: the remaining events of this batch are dropped
        // while the calling test runs on.
        ASSERT_TRUE(DecodePacket(e.data, 1 << 24, messages, error)) << error;
        for (auto& m : messages) {
          if (auto* j = std::get_if<JoinedRoom>(&m)) actor = j->actor;
          if (auto* s = std::get_if<StreamRelay>(&m)) {
            packetSizes.push_back(s->records.size());
            streamPacketBytes.push_back(e.data.size());
          }
          // The move comes last because j and s point into m.
          inbox.push_back(std::move(m));
        }
        break;
      }
    }
  }
}

}  // namespace fray::net::test
