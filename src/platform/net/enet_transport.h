#pragma once
// The UDP transport: channel 0 reliable ordered, channel 1 unreliable sequenced, channel 2 the keep-alives
// by which a silent peer is found gone within a few seconds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/batched_socket.h"
#include "platform/net/transport.h"

namespace fray::net {

/// Gives ENet recycled blocks for its small allocations (a packet, its data and its command, in and out, for
/// every message) instead of malloc and free each time. Only before any other use of ENet in the process:
/// false, and nothing changed, once ENet has started.
bool UsePooledEnetMemory();

class EnetTransport : public Transport {
 public:
  /// A server end at port (0 picks a free one) on the IPv4 address `bindAddress`, or on every interface when
  /// it is empty; null and an error with the system's reason when the port is taken or the address bad. ENet
  /// speaks IPv4 only.
  static std::unique_ptr<EnetTransport> Listen(uint16_t port, size_t maxPeers, std::string& error,
                                               const std::string& bindAddress = {});
  /// A client end that starts connecting to host:port; CONNECTED, or DISCONNECTED(REFUSED) when nothing
  /// answers within connectTimeout seconds, follows. `localAddress` (an IP) chooses where it sends from.
  static std::unique_ptr<EnetTransport> Connect(const std::string& host, uint16_t port, std::string& error,
                                                double connectTimeout = 3.0,
                                                const std::string& localAddress = {});
  ~EnetTransport() override;

  void Poll(double now, std::vector<TransportEvent>& out, double waitSeconds = 0) override;
  void Recycle(std::vector<TransportEvent>& events) override;
  void Send(PeerId peer, Channel channel, std::span<const uint8_t> data) override;
  void Flush() override;
  /// A client end only: from now on what it sends (ENet's acknowledgements and pings among it) waits for the
  /// next Flush and leaves as one datagram, however many polls and sends it took; a poll sends it only once
  /// it has waited 50 ms. For an owner that flushes at its send rhythm.
  void HoldSendsForFlush();
  void Disconnect(PeerId peer) override;
  void Drop(PeerId peer) override;
  size_t Backlog(PeerId peer) const override;
  bool Quality(PeerId peer, double& roundTrip, double& loss) const override;
  std::string Describe(PeerId peer) const override;

  /// The local UDP port.
  uint16_t Port() const;
  /// System calls and datagrams of its socket so far, through the batched layer beneath ENet.
  SocketBatchCounters BatchCounters() const;
  /// How long a silent peer is kept before it is reported as timed out.
  void SetTimeout(double seconds);
  /// A client end only: while its owner does not poll (a scene loading, a long frame), a thread of its own
  /// services the connection for up to this long (30 s unless set), so the server does not take a busy
  /// client for a gone one; past that the owner counts as hung and the connection times out as usual.
  void SetStallCover(double seconds);
  /// Refuses incoming packets above maxBytes before they are reassembled (reported as TOO_LARGE) and bounds
  /// what one peer may have buffered; sending stays unlimited.
  void LimitIncoming(size_t maxBytes);
  /// Ignores connection attempts from an IP address that already has more than maxPeers connections (so
  /// the owner can still refuse the one over the limit politely); addresses in `exempt` are never limited.
  void LimitPerAddress(size_t maxPeers, const std::vector<std::string>& exempt);

  struct Impl;

 private:
  explicit EnetTransport(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl;
};

}  // namespace fray::net
