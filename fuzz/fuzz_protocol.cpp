// Feeds arbitrary packets to the protocol decoder, the room list reassembly, the stream record decoder and a
// live room server.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/net/inproc_transport.h"
#include "platform/net/protocol.h"
#include "platform/net/server/room_server.h"
#include "platform/net/stream_acks.h"
#include "platform/net/stream_codec.h"

namespace {

using namespace fray::net;

template <class M>
void Send(Transport& t, const M& m) {
  std::vector<uint8_t> packet;
  AppendToPacket(packet, m);
  t.Send(0, Channel::RELIABLE, packet);
}

// Whatever decodes must encode back to the same messages.
void CheckRoundTrip(const std::vector<Message>& messages) {
  std::vector<uint8_t> again;
  for (const auto& m : messages)
    std::visit(
        [&](const auto& x) {
          if constexpr (requires { x.TYPE; }) AppendToPacket(again, x);
        },
        m);
  std::vector<Message> decoded;
  std::string error;
  if (!DecodePacket(again, SIZE_MAX, decoded, error) || decoded != messages) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> input(data, size);
  std::vector<Message> messages;
  std::string error;
  if (DecodePacket(input, SIZE_MAX, messages, error)) CheckRoundTrip(messages);
  // Room list parts in any order and shape go through the client's reassembly.
  RoomListAssembler lists;
  std::vector<RoomEntry> rooms;
  for (const auto& m : messages)
    if (auto* part = std::get_if<RoomList>(&m)) lists.Add(*part, rooms, error);

  StreamDecoder streams;
  ValueList values;
  streams.Decode(input, values, error);
  // The same input as a delta on bases this receiver holds: a full record and acknowledged deltas of every
  // kind the encoder predicts (time, vectors, rotations), with the input's head naming its base.
  StreamEncoder encoder;
  StreamDecoder primed;
  std::vector<uint8_t> record;
  for (int i = 0; i < 4; ++i) {
    encoder.Encode({int32_t{50 * i}, Vec3{0.3f * i, 1, -2}, Quat{0, 0.1f * i, 0, 1}, i % 2 == 0,
                    std::string("AK47"), 1.5f},
                   record);
    primed.Decode(record, values, error);
    encoder.Acknowledge(primed.LastSeq(), 0x0F);
  }
  primed.Decode(input, values, error);
  uint16_t seq;
  StreamRecordSeq(input, size > 0 ? data[0] : 0, seq);

  // The input as relays arriving at a receiver: each pair of bytes a relay's number and the records it
  // kept (bit i for record i); what it acknowledges must name only relays it received, and misses only in
  // them.
  StreamAckTracker tracker;
  for (size_t i = 0; i + 1 < size; i += 2) {
    if (!tracker.Received(data[i], static_cast<double>(i) * 0.01)) continue;
    for (uint16_t r = 0; r < 8 && r <= data[i + 1] % 16; ++r) tracker.Record(r, (data[i + 1] >> r) & 1);
  }
  for (const StreamAck& ack : tracker.Take())
    for (const StreamAckMiss& m : ack.misses)
      if (m.back >= STREAM_ACK_REACH || (m.back > 0 && !((ack.earlier >> (m.back - 1)) & 1))) std::abort();

  // A room with an entity and two players; the second sends the input, then a follower checks the room.
  InProcessNetwork net(1);
  RoomServer server(net.Server(), ServerSettings{.appIds = {"fraybox"}, .flushInterval = 0}, {});
  auto host = net.Connect();
  auto guest = net.Connect();
  std::vector<TransportEvent> events;
  double now = 0;
  auto step = [&] {
    for (int i = 0; i < 4; ++i, now += 0.01) {
      events.clear();
      host->Poll(now, events);
      guest->Poll(now, events);
      server.Step(now);
    }
  };
  step();
  Send(*host, Hello{PROTOCOL_VERSION, "fraybox", "1", "eu", "host"});
  Send(*guest, Hello{PROTOCOL_VERSION, "fraybox", "1", "eu", "guest"});
  Send(*host, CreateRoom{"r", 0, true, true, {}, {}, true});
  step();
  Send(*guest, JoinRoom{"r"});
  Send(*host, Instantiate{"Car", {}, {}, 0, {}, {1001}, true});
  step();
  // Relays the guest may acknowledge, or not.
  for (uint8_t s : {1, 2}) {
    std::vector<uint8_t> packet;
    AppendToPacket(packet, Stream{{{1001, {0x80, s, 0, 1}}}});
    host->Send(0, Channel::UNRELIABLE, packet);
    step();
  }
  bool unreliable = size > 0 && (data[0] & 1);
  guest->Send(0, unreliable ? Channel::UNRELIABLE : Channel::RELIABLE, input);
  step();
  return 0;
}
