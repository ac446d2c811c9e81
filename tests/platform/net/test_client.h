#pragma once
// A protocol-level client for server tests: sends messages of the table and keeps what comes back.
#include <memory>
#include <string>
#include <vector>

#include "platform/net/protocol.h"
#include "platform/net/server/room_server.h"
#include "platform/net/transport.h"

namespace fray::net::test {

class TestClient {
 public:
  explicit TestClient(std::unique_ptr<Transport> transport) : transport(std::move(transport)) {}

  /// Takes in what arrived; decoding failures are test failures.
  void Poll(double now);

  template <class M>
  void Send(const M& m, Channel channel = Channel::RELIABLE) {
    std::vector<uint8_t> packet;
    AppendToPacket(packet, m);
    SendRaw(packet, channel);
  }
  void SendRaw(const std::vector<uint8_t>& bytes, Channel channel = Channel::RELIABLE) {
    transport->Send(0, channel, bytes);
  }
  void Disconnect() { transport->Disconnect(0); }

  /// Every received message of one type, oldest first.
  template <class M>
  std::vector<M> All() const {
    std::vector<M> out;
    for (const auto& m : inbox)
      if (auto* x = std::get_if<M>(&m)) out.push_back(*x);
    return out;
  }
  /// The latest received message of one type, or null.
  template <class M>
  const M* Last() const {
    for (auto it = inbox.rbegin(); it != inbox.rend(); ++it)
      if (auto* x = std::get_if<M>(&*it)) return x;
    return nullptr;
  }
  template <class M>
  size_t Count() const {
    return All<M>().size();
  }

  std::unique_ptr<Transport> transport;
  std::vector<Message> inbox;
  std::vector<size_t> packetSizes;        // messages per received stream packet
  std::vector<size_t> streamPacketBytes;  // the same packets' sizes
  bool connected = false;
  bool disconnected = false;
  DisconnectCause cause = DisconnectCause::CLOSED;
  int32_t actor = 0;
};

}  // namespace fray::net::test
