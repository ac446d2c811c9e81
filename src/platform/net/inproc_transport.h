#pragma once
// An in-process transport for tests: one server end and any number of client ends in one thread, with
// per-client one-way delay, jitter, loss, reordering, duplication and outages, so a test can script a bad
// network. Deterministic for a given seed and sequence of calls; time is only what the ends are polled with.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/net/transport.h"

namespace fray::net {

struct LinkConditions {
  double delay = 0;      // one-way, seconds
  double jitter = 0;     // extra one-way delay, uniform in [0, jitter]
  double loss = 0;       // probability that an unreliable packet is lost
  double duplicate = 0;  // probability that an unreliable packet arrives twice
  double reorder = 0;    // probability that an unreliable packet is held back by reorderDelay
  double reorderDelay = 0.05;
  // As a real transport's unreliable channel: a packet older than one already delivered, or a second copy,
  // is dropped. Off, late and duplicated packets reach the receiver as they would on a bare datagram link.
  bool sequenced = true;
  // Loss holds reliable packets back too: a lost one arrives a resend later, after everything sent before it.
  bool resendReliable = false;
};

class InProcessNetwork {
 public:
  /// A network whose random choices (jitter, loss) follow the seed.
  explicit InProcessNetwork(uint64_t seed = 1);
  ~InProcessNetwork();
  InProcessNetwork(const InProcessNetwork&) = delete;
  InProcessNetwork& operator=(const InProcessNetwork&) = delete;

  /// The server end; it lives as long as the network.
  Transport& Server();
  /// A new client end that starts connecting at once; it must not outlive the network.
  std::unique_ptr<Transport> Connect(LinkConditions conditions = {});
  /// Changes the conditions of a client's link (both directions); the id is the server's peer id.
  void SetConditions(PeerId client, LinkConditions conditions);
  /// Cuts a client's link: both ends see a time-out after timeoutSeconds (the server's end after
  /// serverTimeoutSeconds when that is given), nothing more gets through.
  void Sever(PeerId client, double timeoutSeconds = 1.0, double serverTimeoutSeconds = -1);
  /// Cuts a client's link for a while, as a live peer switching networks: from now for `seconds` nothing
  /// gets through either way; unreliable packets on the way are lost, reliable ones arrive after it, as
  /// their resends would. The connection survives.
  void Outage(PeerId client, double seconds);

  class End;
  struct Link;

 private:
  friend class End;
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace fray::net
