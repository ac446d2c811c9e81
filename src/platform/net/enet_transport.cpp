#include "platform/net/enet_transport.h"

#include <enet/enet.h>
#include <enet/time.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/net/batched_socket.h"

namespace fray::net {

namespace {
// 0 reliable, 1 unreliable, 2 the transport's own keep-alives (never reported).
constexpr size_t CHANNELS = 3;
constexpr enet_uint8 KEEPALIVE_CHANNEL = 2;
// A connection that sends nothing else sends a keep-alive this often, so silence means the peer is gone.
constexpr enet_uint32 KEEPALIVE_MS = 250;
// Longest a client's send waits in its socket's batch for its owner's flush.
constexpr double CLIENT_HOLD_SECONDS = 0.05;
// How often the peers are looked over for silence and idleness.
constexpr enet_uint32 SWEEP_MS = 50;
// A client's connection is serviced by its keeper thread once its owner has not polled for this long.
constexpr enet_uint32 KEEPER_MS = 100;
// What the keeper holds for its owner at most; past it, it only keeps the connection alive, and the server
// sees the client's backlog grow as with any client that stopped reading.
constexpr size_t HELD_BYTES = 8 << 20;
// Sent with every deliberate disconnect; a disconnect that carries 0 is ENet's time-out.
constexpr enet_uint32 DISCONNECT_CLOSED = 1;

std::atomic<bool> enetStarted{false};

bool InitEnet() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    enetStarted = true;
    ok = enet_initialize() == 0;
    if (ok) std::atexit(enet_deinitialize);
  });
  return ok;
}

// Blocks of up to CLASSES * CLASS_BYTES bytes come from per-thread free lists of their size class; each
// carries its class in a header so any thread may free it. Larger ones go to malloc directly.
namespace pool {

constexpr size_t CLASS_BYTES = 64, CLASSES = 32, HEADER = alignof(std::max_align_t);
constexpr size_t KEPT = 16384;  // blocks a thread keeps per class; more go back to malloc

struct Lists {
  std::array<std::vector<void*>, CLASSES> free;
  ~Lists();
};
thread_local bool gone = false;  // this thread's lists are destroyed (at its exit): plain malloc and free
thread_local Lists lists;

Lists::~Lists() {
  gone = true;
  for (auto& list : free)
    for (void* block : list) std::free(block);
}

void* Allocate(size_t bytes) {
  size_t c = std::max<size_t>(1, (bytes + CLASS_BYTES - 1) / CLASS_BYTES);
  void* block = nullptr;
  if (c > CLASSES || gone) {
    c = 0;
    block = std::malloc(HEADER + bytes);
  } else if (auto& list = lists.free[c - 1]; !list.empty()) {
    block = list.back();
    list.pop_back();
  } else {
    block = std::malloc(HEADER + c * CLASS_BYTES);
  }
  if (!block) return nullptr;
  std::memcpy(block, &c, sizeof c);
  return static_cast<uint8_t*>(block) + HEADER;
}

void Free(void* memory) {
  if (!memory) return;
  void* block = static_cast<uint8_t*>(memory) - HEADER;
  size_t c;
  std::memcpy(&c, block, sizeof c);
  if (c == 0 || gone || lists.free[c - 1].size() >= KEPT) return std::free(block);
  lists.free[c - 1].push_back(block);
}

}  // namespace pool

std::string AddressText(const ENetAddress& a) {
  char host[64] = "?";
  enet_address_get_host_ip(&a, host, sizeof host);
  return std::string(host) + ":" + std::to_string(a.port);
}
}  // namespace

struct EnetTransport::Impl {
  ENetHost* host = nullptr;
  bool client = false;
  bool holdSends = false;  // a client's sends wait for Flush (see HoldSendsForFlush)
  // A peer not heard from for this long is gone. Live peers are heard four times a second at least (their
  // keep-alives), so a stall of two seconds, a phone switching networks, is survived; ENet's own time-out
  // backs it up from further off, since its resends back off and would notice later.
  enet_uint32 timeoutMs = 4000;
  enet_uint32 lastSweep = 0;
  PeerId nextId = 1;
  size_t receiveLimit = 0;  // 0: ENet's own default
  size_t perAddress = 0;    // 0: no limit
  std::vector<enet_uint32> uncapped;
  struct PeerState {
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool closing = false;     // we asked for the disconnect
    bool tooLarge = false;    // reported once as TOO_LARGE
    enet_uint32 heardAt = 0;  // the last datagram of ours from it (keep-alives included)
    enet_uint32 sentAt = 0;   // the last packet we queued for it
  };
  std::unordered_map<PeerId, PeerState> peers;
  std::vector<TransportEvent> tooLarge;  // found by the intercept during a poll
  // Receive buffers of recycled events, reused by the next polls.
  static constexpr size_t SPARE_BYTES = 2048, SPARE_COUNT = 8192;
  std::vector<std::vector<uint8_t>> spareBuffers;

  // A client's keeper: while the game's thread does not poll (a scene loading, a long frame, a blocking
  // call), it services the connection, so keep-alives and acknowledgements still go out and the server
  // never takes a busy client for a gone one. What it reads waits in `held` for the next poll. Every use
  // of a client's host takes `lock`; a server's has no keeper and takes none.
  mutable std::mutex lock;
  std::condition_variable wake;
  std::thread keeper;
  bool stopping = false;
  enet_uint32 polledAt = 0;
  // A game thread that has not polled for longer is taken as hung: the connection then times out.
  enet_uint32 stallCoverMs = 30000;
  std::vector<TransportEvent> held;
  size_t heldBytes = 0;

  void Handle(const ENetEvent& event, std::vector<TransportEvent>& out);
  void Service(std::vector<TransportEvent>& out, enet_uint32 wait);
  void Sweep(std::vector<TransportEvent>& out);
  void Keep();
  void ApplyTimeout(ENetPeer* peer) const { enet_peer_timeout(peer, 0, 2 * timeoutMs, 2 * timeoutMs); }
  std::unique_lock<std::mutex> Hold() const {
    return client ? std::unique_lock<std::mutex>(lock) : std::unique_lock<std::mutex>();
  }

  ~Impl() {
    if (keeper.joinable()) {
      {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
      }
      wake.notify_all();
      keeper.join();
    }
    if (!host) return;
    for (auto& [id, p] : peers)
      if (p.peer) enet_peer_disconnect_now(p.peer, DISCONNECT_CLOSED);
    enet_host_flush(host);
    enet_host_destroy(host);
  }

  PeerId IdOf(ENetPeer* peer) { return static_cast<PeerId>(reinterpret_cast<uintptr_t>(peer->data)); }

  // Every datagram in and every send looks its peer up: ids are handed out in order, so a table indexed by
  // the id's low bits finds a live peer without hashing (the map's elements never move).
  static constexpr size_t CACHE = 4096;
  struct Cached {
    PeerId id = 0;
    PeerState* state = nullptr;
  };
  std::vector<Cached> cache = std::vector<Cached>(CACHE);

  PeerState* Find(PeerId id) {
    Cached& c = cache[id % CACHE];
    if (c.state && c.id == id) return c.state;
    auto it = peers.find(id);
    if (it == peers.end()) return nullptr;
    c = Cached{id, &it->second};
    return c.state;
  }

  void Erase(std::unordered_map<PeerId, PeerState>::iterator it) {
    Cached& c = cache[it->first % CACHE];
    if (c.id == it->first) c = Cached{};
    peers.erase(it);
  }
};

namespace {

// The transport being polled on this thread: ENet's intercept has no user pointer.
thread_local EnetTransport::Impl* polling = nullptr;

uint16_t Be16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return ntohs(v);
}

uint32_t Be32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return ntohl(v);
}

// A connection attempt from an address that has more peers than allowed (in any state, closing ones too).
bool OverAddressLimit(const EnetTransport::Impl& impl, const ENetHost* host) {
  enet_uint32 from = host->receivedAddress.host;
  if (std::find(impl.uncapped.begin(), impl.uncapped.end(), from) != impl.uncapped.end()) return false;
  size_t n = 0;
  for (const ENetPeer* q = host->peers; q < host->peers + host->peerCount; ++q)
    if (q->state != ENET_PEER_STATE_DISCONNECTED && q->address.host == from) ++n;
  return n > impl.perAddress;
}

// Looks at each datagram before ENet does. Connection attempts from an address over its limit are dropped
// here, before ENet spends a peer on them; fragments of packets above the receive limit are noted, as ENet
// drops them without telling anyone. Everything else goes on to ENet unchanged.
int Intercept(ENetHost* host, ENetEvent*) {
  EnetTransport::Impl* impl = polling;
  if (!impl || impl->host != host) return 0;
  const uint8_t* data = host->receivedData;
  size_t length = host->receivedDataLength;
  if (length < 2) return 0;
  uint16_t peerField = Be16(data);
  uint16_t flags = peerField & ENET_PROTOCOL_HEADER_FLAG_MASK;
  uint16_t peerIndex = peerField & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
  if (peerIndex == ENET_PROTOCOL_MAXIMUM_PEER_ID)
    return impl->perAddress && OverAddressLimit(*impl, host) ? 1 : 0;
  if (!impl->receiveLimit || (flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) || peerIndex >= host->peerCount)
    return 0;
  ENetPeer* peer = &host->peers[peerIndex];
  if (peer->address.host != host->receivedAddress.host || peer->address.port != host->receivedAddress.port)
    return 0;
  PeerId id = impl->IdOf(peer);
  EnetTransport::Impl::PeerState* state = impl->Find(id);
  if (!state || state->peer != peer || !state->connected || state->tooLarge) return 0;
  size_t at = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader) : 2;
  if (host->checksum) at += sizeof(enet_uint32);
  while (at + sizeof(ENetProtocolCommandHeader) <= length) {
    uint8_t command = data[at] & ENET_PROTOCOL_COMMAND_MASK;
    if (command >= ENET_PROTOCOL_COMMAND_COUNT) break;
    size_t size = enet_protocol_command_size(command);
    if (!size || at + size > length) break;
    const uint8_t* c = data + at;
    size_t payload = 0;
    switch (command) {
      case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
        payload = Be16(c + offsetof(ENetProtocolSendReliable, dataLength));
        break;
      case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
        payload = Be16(c + offsetof(ENetProtocolSendUnreliable, dataLength));
        break;
      case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
        payload = Be16(c + offsetof(ENetProtocolSendUnsequenced, dataLength));
        break;
      case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
      case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT: {
        payload = Be16(c + offsetof(ENetProtocolSendFragment, dataLength));
        uint32_t total = Be32(c + offsetof(ENetProtocolSendFragment, totalLength));
        if (total > impl->receiveLimit) {
          TransportEvent e;
          e.kind = TransportEvent::Kind::TOO_LARGE;
          e.peer = id;
          e.channel =
              command == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT ? Channel::RELIABLE : Channel::UNRELIABLE;
          e.size = total;
          if (Be32(c + offsetof(ENetProtocolSendFragment, fragmentNumber)) == 0 &&
              at + size + payload <= length)
            e.data.assign(c + size, c + size + std::min<size_t>(payload, 16));
          impl->tooLarge.push_back(std::move(e));
          state->tooLarge = true;
          return 0;
        }
        break;
      }
      default:
        break;
    }
    at += size + payload;
  }
  return 0;
}

}  // namespace

bool UsePooledEnetMemory() {
  if (enetStarted.exchange(true)) return false;
  ENetCallbacks callbacks{};
  callbacks.malloc = pool::Allocate;
  callbacks.free = pool::Free;
  if (enet_initialize_with_callbacks(ENET_VERSION, &callbacks) != 0) return false;
  return InitEnet();
}

EnetTransport::EnetTransport(std::unique_ptr<Impl> impl) : impl(std::move(impl)) {}
EnetTransport::~EnetTransport() = default;

std::unique_ptr<EnetTransport> EnetTransport::Listen(uint16_t port, size_t maxPeers, std::string& error,
                                                     const std::string& bindAddress) {
  if (!InitEnet()) {
    error = "ENet failed to initialise";
    return nullptr;
  }
  ENetAddress address{};
  address.host = ENET_HOST_ANY;
  address.port = port;
  if (!bindAddress.empty()) {
    in_addr ip{};
    if (inet_pton(AF_INET, bindAddress.c_str(), &ip) != 1) {
      error =
          "cannot listen on " + bindAddress + ": not an IPv4 address" +
          (bindAddress.find(':') != std::string::npos ? " (the game's UDP transport speaks IPv4 only)" : "");
      return nullptr;
    }
    address.host = ip.s_addr;
  }
  auto impl = std::make_unique<Impl>();
  size_t limit = std::min<size_t>(maxPeers, ENET_PROTOCOL_MAXIMUM_PEER_ID);
  errno = 0;
  impl->host = enet_host_create(&address, limit, CHANNELS, 0, 0);
  if (!impl->host) {
    int why = errno;
    error = "cannot listen on UDP port " + std::to_string(port) +
            (bindAddress.empty() ? std::string() : " of " + bindAddress) +
            (why ? std::string(": ") + std::strerror(why) : std::string());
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
                                                      std::string& error, double connectTimeout,
                                                      const std::string& localAddress) {
  if (!InitEnet()) {
    error = "ENet failed to initialise";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->client = true;
  ENetAddress local{};
  if (!localAddress.empty() && enet_address_set_host_ip(&local, localAddress.c_str()) != 0) {
    error = "bad local address " + localAddress;
    return nullptr;
  }
  impl->host = enet_host_create(localAddress.empty() ? nullptr : &local, 1, CHANNELS, 0, 0);
  if (!impl->host) {
    error = "cannot open a UDP socket" + (localAddress.empty() ? std::string() : " on " + localAddress);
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
  impl->polledAt = enet_time_get();
  Impl* keep = impl.get();
  impl->keeper = std::thread([keep] { keep->Keep(); });
  return std::unique_ptr<EnetTransport>(new EnetTransport(std::move(impl)));
}

void EnetTransport::Impl::Service(std::vector<TransportEvent>& out, enet_uint32 wait) {
  ENetEvent event;
  polling = this;
  int r = enet_host_service(host, &event, wait);
  // A bounded number per poll so one flooding peer cannot hold the caller forever.
  for (int n = 0; r > 0 && n < 65536; ++n) {
    Handle(event, out);
    // Each service passes over every peer twice; what one service read waits in ENet's dispatch queue and
    // is handed out without those passes. The host is serviced again only while its socket may hold more.
    r = enet_host_check_events(host, &event);
    if (r == 0 && !SocketBatchDrained(host->socket)) r = enet_host_service(host, &event, 0);
  }
  polling = nullptr;
}

void EnetTransport::Impl::Keep() {
  std::unique_lock<std::mutex> guard(lock);
  while (!stopping) {
    wake.wait_for(guard, std::chrono::milliseconds(KEEPER_MS));
    if (stopping) break;
    enet_uint32 idle = ENET_TIME_DIFFERENCE(enet_time_get(), polledAt);
    if (idle < KEEPER_MS || idle > stallCoverMs) continue;
    if (heldBytes < HELD_BYTES) {
      size_t before = held.size();
      Service(held, 0);
      for (size_t i = before; i < held.size(); ++i) heldBytes += held[i].data.size();
    }
    Sweep(held);
    enet_host_flush(host);
    // Held sends wait for a Flush the busy owner will not call: the keeper's keep-alives must leave now.
    FlushSocketBatch(host->socket);
  }
}

void EnetTransport::Poll(double, std::vector<TransportEvent>& out, double waitSeconds) {
  auto guard = impl->Hold();
  // What the keeper read while this thread was away comes first, in the order it arrived.
  for (auto& e : impl->held) out.push_back(std::move(e));
  impl->held.clear();
  impl->heldBytes = 0;
  // Whole milliseconds, rounded up: rounding down would spin through the last fraction.
  enet_uint32 wait = waitSeconds > 0 ? static_cast<enet_uint32>(std::ceil(waitSeconds * 1000)) : 0;
  impl->Service(out, wait);
  impl->Sweep(out);
  for (auto& e : impl->tooLarge) out.push_back(std::move(e));
  impl->tooLarge.clear();
  // A client's sends (its acknowledgements among them) wait for its owner's Flush, so that what it sends in
  // one send interval shares a datagram; a poll sends them only once they have waited that long anyway.
  if (!impl->holdSends || SocketBatchHeldSeconds(impl->host->socket) >= CLIENT_HOLD_SECONDS)
    FlushSocketBatch(impl->host->socket);
  impl->polledAt = enet_time_get();
}

void EnetTransport::Recycle(std::vector<TransportEvent>& events) {
  auto guard = impl->Hold();
  auto& spare = impl->spareBuffers;
  for (auto& e : events)
    if (e.data.capacity() && e.data.capacity() <= Impl::SPARE_BYTES && spare.size() < Impl::SPARE_COUNT) {
      e.data.clear();
      spare.push_back(std::move(e.data));
    }
  events.clear();
}

void EnetTransport::Impl::Sweep(std::vector<TransportEvent>& out) {
  enet_uint32 now = enet_time_get();
  if (ENET_TIME_DIFFERENCE(now, lastSweep) < SWEEP_MS) return;
  lastSweep = now;
  static const uint8_t KEEPALIVE = 0;
  for (auto it = peers.begin(); it != peers.end();) {
    PeerState& p = it->second;
    if (!p.peer || !p.connected || p.closing) {
      ++it;
      continue;
    }
    // ENet's own acknowledgements count as hearing from it too. Its lastReceiveTime stays 0 until its first
    // receipt, and 0 is a day or more away from the clock here, where the wrapping comparison reads it as
    // later than anything: a peer that had just connected would be timed out at once.
    enet_uint32 heard = p.heardAt;
    if (p.peer->lastReceiveTime != 0 && ENET_TIME_LESS(heard, p.peer->lastReceiveTime))
      heard = p.peer->lastReceiveTime;
    if (ENET_TIME_DIFFERENCE(now, heard) >= timeoutMs) {
      TransportEvent e;
      e.kind = TransportEvent::Kind::DISCONNECTED;
      e.peer = it->first;
      e.cause = DisconnectCause::TIMED_OUT;
      out.push_back(std::move(e));
      enet_peer_reset(p.peer);
      auto gone = it++;
      Erase(gone);
      continue;
    }
    if (ENET_TIME_DIFFERENCE(now, p.sentAt) >= KEEPALIVE_MS) {
      ENetPacket* packet = enet_packet_create(&KEEPALIVE, 1, ENET_PACKET_FLAG_UNSEQUENCED);
      if (packet && enet_peer_send(p.peer, KEEPALIVE_CHANNEL, packet) != 0) enet_packet_destroy(packet);
      p.sentAt = now;
    }
    ++it;
  }
}

void EnetTransport::Impl::Handle(const ENetEvent& event, std::vector<TransportEvent>& out) {
  TransportEvent e;
  switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT: {
      PeerId id = 0;
      if (!client) {
        id = nextId++;
        event.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
      }
      ApplyTimeout(event.peer);
      // Our own batching paces the unreliable channel; ENet's throttle would drop records at random.
      enet_peer_throttle_configure(event.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
      auto& state = peers[id];
      state.peer = event.peer;
      state.connected = true;
      state.heardAt = state.sentAt = enet_time_get();
      e.kind = TransportEvent::Kind::CONNECTED;
      e.peer = id;
      out.push_back(std::move(e));
      break;
    }
    case ENET_EVENT_TYPE_RECEIVE: {
      e.kind = TransportEvent::Kind::RECEIVED;
      e.peer = IdOf(event.peer);
      if (PeerState* state = Find(e.peer)) state->heardAt = enet_time_get();
      if (event.channelID == KEEPALIVE_CHANNEL) {
        enet_packet_destroy(event.packet);
        break;
      }
      e.channel = event.channelID == 0 ? Channel::RELIABLE : Channel::UNRELIABLE;
      if (!spareBuffers.empty()) {
        e.data = std::move(spareBuffers.back());
        spareBuffers.pop_back();
      }
      e.data.assign(event.packet->data, event.packet->data + event.packet->dataLength);
      enet_packet_destroy(event.packet);
      out.push_back(std::move(e));
      break;
    }
    case ENET_EVENT_TYPE_DISCONNECT: {
      PeerId id = IdOf(event.peer);
      auto it = peers.find(id);
      e.kind = TransportEvent::Kind::DISCONNECTED;
      e.peer = id;
      if (it == peers.end() || !it->second.connected)
        e.cause = DisconnectCause::REFUSED;
      else if (it->second.closing)
        e.cause = DisconnectCause::LOCAL;
      else
        e.cause = event.data == DISCONNECT_CLOSED ? DisconnectCause::CLOSED : DisconnectCause::TIMED_OUT;
      if (it != peers.end()) Erase(it);
      out.push_back(std::move(e));
      break;
    }
    case ENET_EVENT_TYPE_NONE:
      break;
  }
}

void EnetTransport::Send(PeerId peer, Channel channel, std::span<const uint8_t> data) {
  auto guard = impl->Hold();
  Impl::PeerState* state = impl->Find(peer);
  if (!state || !state->connected || state->closing) return;
  enet_uint32 flags = channel == Channel::RELIABLE ? ENET_PACKET_FLAG_RELIABLE : 0;
  ENetPacket* packet = enet_packet_create(data.data(), data.size(), flags);
  if (!packet) return;
  // ENet checks the one packet size limit on sends too; the receive limit must not cut what we send.
  size_t limit = impl->host->maximumPacketSize;
  impl->host->maximumPacketSize = std::max<size_t>(limit, ENET_HOST_DEFAULT_MAXIMUM_PACKET_SIZE);
  if (enet_peer_send(state->peer, static_cast<enet_uint8>(channel), packet) != 0) enet_packet_destroy(packet);
  impl->host->maximumPacketSize = limit;
  state->sentAt = enet_time_get();
}

void EnetTransport::HoldSendsForFlush() {
  if (!impl->client || impl->holdSends) return;
  impl->holdSends = true;
  EnableSocketBatching(impl->host->socket, /*merge=*/true);
}

void EnetTransport::Flush() {
  auto guard = impl->Hold();
  enet_host_flush(impl->host);
  FlushSocketBatch(impl->host->socket);
}

void EnetTransport::Disconnect(PeerId peer) {
  auto guard = impl->Hold();
  auto it = impl->peers.find(peer);
  if (it == impl->peers.end() || it->second.closing) return;
  it->second.closing = true;
  enet_peer_disconnect_later(it->second.peer, DISCONNECT_CLOSED);
}

void EnetTransport::Drop(PeerId peer) {
  auto guard = impl->Hold();
  auto it = impl->peers.find(peer);
  if (it == impl->peers.end() || !it->second.peer) return;
  it->second.closing = true;
  // Empties the peer's queues; the disconnect itself is sent, and a peer that never answers times out.
  enet_peer_disconnect(it->second.peer, DISCONNECT_CLOSED);
}

size_t EnetTransport::Backlog(PeerId peer) const {
  auto guard = impl->Hold();
  Impl::PeerState* state = impl->Find(peer);
  if (!state || !state->peer) return 0;
  const ENetPeer* p = state->peer;
  // Reliable data sent and not acknowledged, plus everything not sent yet (a peer that stops acknowledging
  // closes its window, and its reliable packets pile up there). Counted from the lists rather than ENet's
  // running total, which a disconnect's emptied queues leave behind.
  size_t bytes = 0;
  for (const ENetList* list : {&p->sentReliableCommands, &p->outgoingCommands})
    for (const ENetListNode* n = list->sentinel.next; n != &list->sentinel; n = n->next)
      bytes += reinterpret_cast<const ENetOutgoingCommand*>(n)->fragmentLength;
  return bytes;
}

bool EnetTransport::Quality(PeerId peer, double& roundTrip, double& loss) const {
  auto guard = impl->Hold();
  Impl::PeerState* state = impl->Find(peer);
  if (!state || !state->peer) return false;
  roundTrip = state->peer->roundTripTime / 1000.0;
  loss = static_cast<double>(state->peer->packetLoss) / static_cast<double>(int{ENET_PEER_PACKET_LOSS_SCALE});
  return true;
}

std::string EnetTransport::Describe(PeerId peer) const {
  auto guard = impl->Hold();
  auto it = impl->peers.find(peer);
  if (it == impl->peers.end()) return "peer#" + std::to_string(peer);
  return AddressText(it->second.peer->address);
}

uint16_t EnetTransport::Port() const {
  auto guard = impl->Hold();
  return impl->host->address.port;
}

SocketBatchCounters EnetTransport::BatchCounters() const {
  auto guard = impl->Hold();
  return SocketBatchCountersOf(impl->host->socket);
}

void EnetTransport::LimitIncoming(size_t maxBytes) {
  auto guard = impl->Hold();
  impl->receiveLimit = maxBytes;
  impl->host->maximumPacketSize = maxBytes;
  // A peer holding back one reliable packet cannot make us buffer more than a few largest packets after it.
  impl->host->maximumWaitingData = std::max<size_t>(8 * maxBytes, 64 * 1024);
  impl->host->intercept = Intercept;
}

void EnetTransport::LimitPerAddress(size_t maxPeers, const std::vector<std::string>& exempt) {
  auto guard = impl->Hold();
  impl->perAddress = maxPeers;
  impl->uncapped.clear();
  for (const auto& a : exempt) {
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, a.c_str()) == 0) impl->uncapped.push_back(address.host);
  }
  impl->host->intercept = Intercept;
}

void EnetTransport::SetStallCover(double seconds) {
  auto guard = impl->Hold();
  impl->stallCoverMs = static_cast<enet_uint32>(std::max(0.0, seconds) * 1000);
}

void EnetTransport::SetTimeout(double seconds) {
  auto guard = impl->Hold();
  impl->timeoutMs = static_cast<enet_uint32>(seconds * 1000);
  for (auto& [id, p] : impl->peers)
    if (p.peer && p.connected) impl->ApplyTimeout(p.peer);
}

}  // namespace fray::net
