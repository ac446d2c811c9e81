#include "platform/net/enet_transport.h"

#include <enet/enet.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/net/batched_socket.h"

namespace fray::net {

namespace {
constexpr size_t CHANNELS = 2;
// Sent with every deliberate disconnect; a disconnect that carries 0 is ENet's time-out.
constexpr enet_uint32 DISCONNECT_CLOSED = 1;

bool InitEnet() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    ok = enet_initialize() == 0;
    if (ok) std::atexit(enet_deinitialize);
  });
  return ok;
}

std::string AddressText(const ENetAddress& a) {
  char host[64] = "?";
  enet_address_get_host_ip(&a, host, sizeof host);
  return std::string(host) + ":" + std::to_string(a.port);
}
}  // namespace

struct EnetTransport::Impl {
  ENetHost* host = nullptr;
  bool client = false;
  enet_uint32 timeoutMs = 10000;
  PeerId nextId = 1;
  struct PeerState {
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool closing = false;  // we asked for the disconnect
  };
  std::unordered_map<PeerId, PeerState> peers;

  ~Impl() {
    if (!host) return;
    for (auto& [id, p] : peers)
      if (p.peer) enet_peer_disconnect_now(p.peer, DISCONNECT_CLOSED);
    enet_host_flush(host);
    enet_host_destroy(host);
  }

  PeerId IdOf(ENetPeer* peer) { return static_cast<PeerId>(reinterpret_cast<uintptr_t>(peer->data)); }
};

EnetTransport::EnetTransport(std::unique_ptr<Impl> impl) : impl(std::move(impl)) {}
EnetTransport::~EnetTransport() = default;

std::unique_ptr<EnetTransport> EnetTransport::Listen(uint16_t port, size_t maxPeers, std::string& error) {
  if (!InitEnet()) {
    error = "ENet failed to initialise";
    return nullptr;
  }
  ENetAddress address{};
  address.host = ENET_HOST_ANY;
  address.port = port;
  auto impl = std::make_unique<Impl>();
  size_t limit = std::min<size_t>(maxPeers, ENET_PROTOCOL_MAXIMUM_PEER_ID);
  impl->host = enet_host_create(&address, limit, CHANNELS, 0, 0);
  if (!impl->host) {
    error = "cannot listen on UDP port " + std::to_string(port);
    return nullptr;
  }
  // Room for what arrives between two batched sends (the kernel caps it at its own maximum).
  enet_socket_set_option(impl->host->socket, ENET_SOCKOPT_RCVBUF, 8 << 20);
  enet_socket_set_option(impl->host->socket, ENET_SOCKOPT_SNDBUF, 8 << 20);
  // A server sends a datagram per recipient per flush: many system calls' worth, taken in one.
  EnableSocketBatching(impl->host->socket);
  return std::unique_ptr<EnetTransport>(new EnetTransport(std::move(impl)));
}

std::unique_ptr<EnetTransport> EnetTransport::Connect(const std::string& hostName, uint16_t port,
                                                      std::string& error, double connectTimeout) {
  if (!InitEnet()) {
    error = "ENet failed to initialise";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->client = true;
  impl->host = enet_host_create(nullptr, 1, CHANNELS, 0, 0);
  if (!impl->host) {
    error = "cannot open a UDP socket";
    return nullptr;
  }
  ENetAddress address{};
  if (enet_address_set_host(&address, hostName.c_str()) != 0) {
    error = "unknown host " + hostName;
    return nullptr;
  }
  address.port = port;
  ENetPeer* peer = enet_host_connect(impl->host, &address, CHANNELS, 0);
  if (!peer) {
    error = "cannot start a connection";
    return nullptr;
  }
  peer->data = reinterpret_cast<void*>(uintptr_t{0});
  // Until the server answers; the session's own time-out takes over at CONNECTED.
  auto limit = static_cast<enet_uint32>(connectTimeout * 1000);
  enet_peer_timeout(peer, 0, limit, limit);
  impl->peers[0] = Impl::PeerState{peer, false, false};
  return std::unique_ptr<EnetTransport>(new EnetTransport(std::move(impl)));
}

void EnetTransport::Poll(double, std::vector<TransportEvent>& out, double waitSeconds) {
  ENetEvent event;
  // Whole milliseconds, rounded up: rounding down would spin through the last fraction.
  enet_uint32 wait = waitSeconds > 0 ? static_cast<enet_uint32>(std::ceil(waitSeconds * 1000)) : 0;
  // A bounded number per poll so one flooding peer cannot hold the caller forever.
  int r = enet_host_service(impl->host, &event, wait);
  for (int n = 0; r > 0 && n < 65536; ++n, r = enet_host_service(impl->host, &event, 0)) {
    TransportEvent e;
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        PeerId id = 0;
        if (!impl->client) {
          id = impl->nextId++;
          event.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
        }
        enet_peer_timeout(event.peer, 0, impl->timeoutMs, impl->timeoutMs);
        // Our own batching paces the unreliable channel; ENet's throttle would drop records at random.
        enet_peer_throttle_configure(event.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
        auto& state = impl->peers[id];
        state.peer = event.peer;
        state.connected = true;
        e.kind = TransportEvent::Kind::CONNECTED;
        e.peer = id;
        out.push_back(std::move(e));
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE: {
        e.kind = TransportEvent::Kind::RECEIVED;
        e.peer = impl->IdOf(event.peer);
        e.channel = event.channelID == 0 ? Channel::RELIABLE : Channel::UNRELIABLE;
        e.data.assign(event.packet->data, event.packet->data + event.packet->dataLength);
        enet_packet_destroy(event.packet);
        out.push_back(std::move(e));
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT: {
        PeerId id = impl->IdOf(event.peer);
        auto it = impl->peers.find(id);
        e.kind = TransportEvent::Kind::DISCONNECTED;
        e.peer = id;
        if (it == impl->peers.end() || !it->second.connected)
          e.cause = DisconnectCause::REFUSED;
        else if (it->second.closing)
          e.cause = DisconnectCause::LOCAL;
        else
          e.cause = event.data == DISCONNECT_CLOSED ? DisconnectCause::CLOSED : DisconnectCause::TIMED_OUT;
        if (it != impl->peers.end()) impl->peers.erase(it);
        out.push_back(std::move(e));
        break;
      }
      case ENET_EVENT_TYPE_NONE:
        break;
    }
  }
  FlushSocketBatch(impl->host->socket);
}

void EnetTransport::Send(PeerId peer, Channel channel, std::span<const uint8_t> data) {
  auto it = impl->peers.find(peer);
  if (it == impl->peers.end() || !it->second.connected || it->second.closing) return;
  enet_uint32 flags = channel == Channel::RELIABLE ? ENET_PACKET_FLAG_RELIABLE : 0;
  ENetPacket* packet = enet_packet_create(data.data(), data.size(), flags);
  if (!packet) return;
  if (enet_peer_send(it->second.peer, static_cast<enet_uint8>(channel), packet) != 0)
    enet_packet_destroy(packet);
}

void EnetTransport::Flush() {
  enet_host_flush(impl->host);
  FlushSocketBatch(impl->host->socket);
}

void EnetTransport::Disconnect(PeerId peer) {
  auto it = impl->peers.find(peer);
  if (it == impl->peers.end() || it->second.closing) return;
  it->second.closing = true;
  enet_peer_disconnect_later(it->second.peer, DISCONNECT_CLOSED);
}

std::string EnetTransport::Describe(PeerId peer) const {
  auto it = impl->peers.find(peer);
  if (it == impl->peers.end()) return "peer#" + std::to_string(peer);
  return AddressText(it->second.peer->address);
}

uint16_t EnetTransport::Port() const {
  return impl->host->address.port;
}

void EnetTransport::SetTimeout(double seconds) {
  impl->timeoutMs = static_cast<enet_uint32>(seconds * 1000);
  for (auto& [id, p] : impl->peers)
    if (p.peer) enet_peer_timeout(p.peer, 0, impl->timeoutMs, impl->timeoutMs);
}

}  // namespace fray::net
