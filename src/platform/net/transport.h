#pragma once
// The transport seen by the room server and the client: peers, two channels, events polled on demand.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fray::net {

using PeerId = uint32_t;

enum class Channel : uint8_t {
  RELIABLE = 0,    // reliable, ordered
  UNRELIABLE = 1,  // unreliable, sequenced: late packets are dropped
};

enum class DisconnectCause : uint8_t {
  CLOSED = 0,     // the other side disconnected
  TIMED_OUT = 1,  // nothing heard for too long
  REFUSED = 2,    // the connection attempt failed
  LOCAL = 3,      // this side disconnected
};

/// A readable name of a cause, for log lines.
const char* CauseName(DisconnectCause cause);

struct TransportEvent {
  // TOO_LARGE: a peer began a packet above the receive limit, which was refused before reassembly; `size` is
  // the length it announced and `data` its first bytes when they arrived.
  enum class Kind : uint8_t { CONNECTED, RECEIVED, DISCONNECTED, TOO_LARGE };
  Kind kind = Kind::RECEIVED;
  PeerId peer = 0;
  Channel channel = Channel::RELIABLE;
  std::vector<uint8_t> data;
  DisconnectCause cause = DisconnectCause::CLOSED;
  size_t size = 0;
};

/// One end of a transport: a server end has many peers, a client end has one (the server).
class Transport {
 public:
  virtual ~Transport() = default;
  /// Appends the events that arrived by time `now` (seconds); may wait up to waitSeconds for the first one.
  virtual void Poll(double now, std::vector<TransportEvent>& out, double waitSeconds = 0) = 0;
  /// Takes back handled events and empties the vector; a transport may keep their buffers for the next
  /// poll, so a busy server does not allocate per packet.
  virtual void Recycle(std::vector<TransportEvent>& events) { events.clear(); }
  /// Queues one packet to a peer; dropped silently when the peer is gone.
  virtual void Send(PeerId peer, Channel channel, std::span<const uint8_t> data) = 0;
  /// Sends what is queued now rather than at the next poll.
  virtual void Flush() = 0;
  /// Disconnects a peer after what was queued for it has been sent; its DISCONNECTED event follows.
  virtual void Disconnect(PeerId peer) = 0;
  /// Disconnects a peer at once, throwing away what waits for it; its DISCONNECTED event follows.
  virtual void Drop(PeerId peer) { Disconnect(peer); }
  /// Bytes handed to Send for a peer and not yet acknowledged by it (queued or in flight); 0 when the
  /// transport does not keep them.
  virtual size_t Backlog(PeerId) const { return 0; }
  /// The peer's smoothed round trip in seconds and its packet loss from 0 to 1; false when the transport does
  /// not measure them.
  virtual bool Quality(PeerId, double& /*roundTrip*/, double& /*loss*/) const { return false; }
  /// A short text naming a peer for log lines (address or id).
  virtual std::string Describe(PeerId peer) const = 0;
};

}  // namespace fray::net
