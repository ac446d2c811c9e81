#include "platform/net/batched_socket.h"

#include <enet/enet.h>
#include <enet/protocol.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace fray::net {

namespace {

constexpr size_t SLOT_BYTES = ENET_PROTOCOL_MAXIMUM_MTU;  // ENet never sends or takes in more at once

struct Batch {
  // Sends waiting: one contiguous copy per datagram, as ENet reuses its buffers once a send returns.
  std::array<std::array<uint8_t, SLOT_BYTES>, SOCKET_BATCH> out;
  std::array<sockaddr_in, SOCKET_BATCH> outTo;
  std::array<size_t, SOCKET_BATCH> outBytes;
  size_t outCount = 0;
  // Datagrams read but not yet handed to ENet, from inNext on.
  std::array<std::array<uint8_t, SLOT_BYTES>, SOCKET_BATCH> in;
  std::array<sockaddr_in, SOCKET_BATCH> inFrom;
  std::array<size_t, SOCKET_BATCH> inBytes;
  std::array<bool, SOCKET_BATCH> inTruncated;
  size_t inCount = 0, inNext = 0;
  bool lastReadShort = false;  // the last recvmmsg returned fewer than it asked for
  bool merge = false;          // datagrams to one address leave as one while they fit
  uint64_t oldestHeldMs = 0;   // when the first datagram now waiting was handed over
  SocketBatchCounters counters;
};

// Each socket is used by one thread at a time (its host's); the lock only guards the table.
std::mutex tableLock;
// The unique_ptr keeps a Batch at one address when the table rehashes, so a pointer from Find
// stays good after the lock is released, until the entry is erased or replaced.
std::unordered_map<int, std::unique_ptr<Batch>> table;

Batch* Find(int socket) {
  std::lock_guard lock(tableLock);
  if (table.empty()) return nullptr;
  auto it = table.find(socket);
  return it == table.end() ? nullptr : it->second.get();
}

sockaddr_in ToSockaddr(const ENetAddress& a) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = ENET_HOST_TO_NET_16(a.port);
  // The host is already in network byte order, unlike the port.
  sin.sin_addr.s_addr = a.host;
  return sin;
}

uint16_t BigEndian16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Appends ENet datagram `add` to the waiting datagram `into` when both are for the same connection and the
// sum fits one datagram: one header for both, then the commands of each in order. The header's sent time
// (what the other end echoes in its acknowledgements of reliable commands) is the earlier one, so the round
// trip ENet measures only errs long and never makes it resend early. A connection's first datagrams (no
// peer id yet) and compressed ones stay as they are.
bool Merge(std::array<uint8_t, SLOT_BYTES>& into, size_t& intoBytes, const uint8_t* add, size_t addBytes) {
  constexpr uint16_t SENT = ENET_PROTOCOL_HEADER_FLAG_SENT_TIME;
  constexpr uint16_t COMPRESSED = ENET_PROTOCOL_HEADER_FLAG_COMPRESSED;
  if (intoBytes < 2 || addBytes < 2) return false;
  uint16_t a = BigEndian16(into.data()), b = BigEndian16(add);
  if ((a | b) & COMPRESSED) return false;
  if ((a & ~SENT) != (b & ~SENT) || (a & ENET_PROTOCOL_MAXIMUM_PEER_ID) == ENET_PROTOCOL_MAXIMUM_PEER_ID)
    return false;
  size_t headA = (a & SENT) ? 4 : 2, headB = (b & SENT) ? 4 : 2;
  if (intoBytes < headA || addBytes < headB) return false;
  size_t head = std::max(headA, headB);
  size_t total = head + (intoBytes - headA) + (addBytes - headB);
  if (total > ENET_HOST_DEFAULT_MTU) return false;
  if (headA < head) {
    // Only the later one carries a sent time: it goes into the header, the commands move up.
    std::memmove(into.data() + head, into.data() + headA, intoBytes - headA);
    into[0] = static_cast<uint8_t>((a | SENT) >> 8);
    into[2] = add[2];
    into[3] = add[3];
  }
  std::memcpy(into.data() + head + (intoBytes - headA), add + headB, addBytes - headB);
  intoBytes = total;
  return true;
}

uint64_t NowMs() {
  return enet_time_get();
}

// ENet's own send: one datagram now.
int SendNow(int socket, const ENetAddress* address, const ENetBuffer* buffers, size_t count) {
  msghdr header{};
  sockaddr_in sin;
  if (address) {
    sin = ToSockaddr(*address);
    header.msg_name = &sin;
    header.msg_namelen = sizeof sin;
  }
  // Relies on ENetBuffer having the same layout as iovec on this platform.
  header.msg_iov = reinterpret_cast<iovec*>(const_cast<ENetBuffer*>(buffers));
  header.msg_iovlen = count;
  ssize_t sent = sendmsg(socket, &header, MSG_NOSIGNAL);
  // A full socket buffer is reported as 0 bytes sent, not as an error.
  if (sent == -1) return errno == EWOULDBLOCK ? 0 : -1;
  return static_cast<int>(sent);
}

// Sends the out slots in order, going round again when the kernel takes only some: with 64 waiting
// and 40 taken, the next pass sends 24 from slot 40.
void Flush(int socket, Batch& b) {
  size_t done = 0;
  while (done < b.outCount) {
    std::array<mmsghdr, SOCKET_BATCH> messages{};
    std::array<iovec, SOCKET_BATCH> parts;
    size_t n = b.outCount - done;
    for (size_t i = 0; i < n; ++i) {
      parts[i] = iovec{b.out[done + i].data(), b.outBytes[done + i]};
      messages[i].msg_hdr.msg_name = &b.outTo[done + i];
      messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    int sent = sendmmsg(socket, messages.data(), static_cast<unsigned>(n), MSG_NOSIGNAL);
    ++b.counters.sendCalls;
    if (sent < 0) {
      if (errno == EINTR) continue;
      break;  // a full or failing socket loses these datagrams, as a direct send would; ENet resends
              // reliables
    }
    b.counters.sentDatagrams += static_cast<size_t>(sent);
    // A result of 0 counts as all done, so the loop cannot spin without progress.
    done += static_cast<size_t>(sent == 0 ? n : sent);
  }
  b.outCount = 0;
}

// Overwrites the in slots from the start, so call it only when inNext has reached inCount.
void Fill(int socket, Batch& b) {
  std::array<mmsghdr, SOCKET_BATCH> messages{};
  std::array<iovec, SOCKET_BATCH> parts;
  for (size_t i = 0; i < SOCKET_BATCH; ++i) {
    parts[i] = iovec{b.in[i].data(), SLOT_BYTES};
    messages[i].msg_hdr.msg_name = &b.inFrom[i];
    messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
    messages[i].msg_hdr.msg_iov = &parts[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  int n = recvmmsg(socket, messages.data(), SOCKET_BATCH, MSG_DONTWAIT, nullptr);
  ++b.counters.receiveCalls;
  b.inNext = 0;
  b.inCount = n > 0 ? static_cast<size_t>(n) : 0;
  // A full read of 64 may have left more in the kernel; 10 means the socket had run empty or the
  // read stopped early.
  b.lastReadShort = b.inCount < SOCKET_BATCH;
  for (size_t i = 0; i < b.inCount; ++i) {
    b.inBytes[i] = messages[i].msg_len;
    // msg_len gives only the bytes stored, so the flag is what tells a cut datagram from one that
    // just fits.
    b.inTruncated[i] = (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
  }
  b.counters.receivedDatagrams += b.inCount;
}

}  // namespace

void EnableSocketBatching(int socket, bool merge) {
  std::lock_guard lock(tableLock);
  table[socket] = std::make_unique<Batch>();
  table[socket]->merge = merge;
}

double SocketBatchHeldSeconds(int socket) {
  Batch* b = Find(socket);
  if (!b || !b->outCount) return 0;
  return static_cast<double>(NowMs() - b->oldestHeldMs) / 1000.0;
}

void FlushSocketBatch(int socket) {
  if (Batch* b = Find(socket)) Flush(socket, *b);
}

bool SocketBatchDrained(int socket) {
  Batch* b = Find(socket);
  return b && b->lastReadShort && b->inNext == b->inCount;
}

SocketBatchCounters SocketBatchCountersOf(int socket) {
  Batch* b = Find(socket);
  return b ? b->counters : SocketBatchCounters{};
}

}  // namespace fray::net

using fray::net::Batch;
using fray::net::Find;

// ENet's socket functions, replaced (see the header). Those not here stay ENet's.
extern "C" {

int enet_socket_send(ENetSocket socket, const ENetAddress* address, const ENetBuffer* buffers,
                     size_t bufferCount) {
  Batch* b = address ? Find(socket) : nullptr;
  if (!b) return fray::net::SendNow(socket, address, buffers, bufferCount);
  size_t total = 0;
  for (size_t i = 0; i < bufferCount; ++i) total += buffers[i].dataLength;
  if (total > fray::net::SLOT_BYTES) {
    fray::net::Flush(socket, *b);  // keep the order
    return fray::net::SendNow(socket, address, buffers, bufferCount);
  }
  if (b->outCount == fray::net::SOCKET_BATCH) fray::net::Flush(socket, *b);
  if (!b->outCount) b->oldestHeldMs = fray::net::NowMs();
  size_t slot = b->outCount++;
  uint8_t* at = b->out[slot].data();
  for (size_t i = 0; i < bufferCount; ++i) {
    std::memcpy(at, buffers[i].data, buffers[i].dataLength);
    at += buffers[i].dataLength;
  }
  b->outBytes[slot] = total;
  b->outTo[slot] = fray::net::ToSockaddr(*address);
  if (b->merge && slot > 0) {
    sockaddr_in& last = b->outTo[slot - 1];
    if (last.sin_addr.s_addr == b->outTo[slot].sin_addr.s_addr && last.sin_port == b->outTo[slot].sin_port &&
        fray::net::Merge(b->out[slot - 1], b->outBytes[slot - 1], b->out[slot].data(), total))
      --b->outCount;
  }
  return static_cast<int>(total);
}

int enet_socket_receive(ENetSocket socket, ENetAddress* address, ENetBuffer* buffers, size_t bufferCount) {
  Batch* b = Find(socket);
  if (!b) {
    msghdr header{};
    sockaddr_in sin{};
    ssize_t n;
    // A datagram larger than ENet's buffer is skipped: ENet's own function fails the whole host service on
    // one, which lets anyone who can reach the port stall it.
    do {
      // recvmsg writes into the header, so each try starts from a fresh one.
      header = msghdr{};
      if (address) {
        header.msg_name = &sin;
        header.msg_namelen = sizeof sin;
      }
      header.msg_iov = reinterpret_cast<iovec*>(buffers);
      header.msg_iovlen = bufferCount;
      n = recvmsg(socket, &header, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n == -1) return errno == EWOULDBLOCK ? 0 : -1;
    } while (header.msg_flags & MSG_TRUNC);
    if (address) {
      address->host = static_cast<enet_uint32>(sin.sin_addr.s_addr);
      address->port = ENET_NET_TO_HOST_16(sin.sin_port);
    }
    return static_cast<int>(n);
  }
  // Goes on past dropped datagrams until one fits or a fresh read brings nothing. Returning 0 for
  // a dropped one would tell ENet that the socket is empty.
  for (;;) {
    if (b->inNext == b->inCount) {
      fray::net::Fill(socket, *b);
      if (b->inCount == 0) return 0;
    }
    size_t i = b->inNext++;
    size_t room = 0;
    for (size_t k = 0; k < bufferCount; ++k) room += buffers[k].dataLength;
    if (b->inTruncated[i] || b->inBytes[i] > room) continue;  // too large for ENet: dropped, as ENet would
    const uint8_t* from = b->in[i].data();
    size_t left = b->inBytes[i];
    for (size_t k = 0; k < bufferCount && left; ++k) {
      // Fills the buffers in turn: 150 bytes into two buffers of 100 go in as 100 and 50.
      size_t n = std::min(left, buffers[k].dataLength);
      std::memcpy(buffers[k].data, from, n);
      from += n;
      left -= n;
    }
    if (address) {
      address->host = static_cast<enet_uint32>(b->inFrom[i].sin_addr.s_addr);
      address->port = ENET_NET_TO_HOST_16(b->inFrom[i].sin_port);
    }
    return static_cast<int>(b->inBytes[i]);
  }
}

int enet_socket_wait(ENetSocket socket, enet_uint32* condition, enet_uint32 timeout) {
  if (Batch* b = Find(socket)) {
    fray::net::Flush(socket, *b);  // nothing may wait in the batch while the host sleeps
    // Datagrams already read have left the kernel, so poll would not see them and could sleep
    // through the whole timeout.
    if ((*condition & ENET_SOCKET_WAIT_RECEIVE) && b->inNext < b->inCount) {
      *condition = ENET_SOCKET_WAIT_RECEIVE;
      return 0;
    }
  }
  pollfd p{};
  p.fd = socket;
  if (*condition & ENET_SOCKET_WAIT_SEND) p.events |= POLLOUT;
  if (*condition & ENET_SOCKET_WAIT_RECEIVE) p.events |= POLLIN;
  int n = poll(&p, 1, static_cast<int>(timeout));
  if (n < 0) {
    // Only a caller that asked for interrupts gets a signal reported as a condition; for others it
    // is an error.
    if (errno == EINTR && (*condition & ENET_SOCKET_WAIT_INTERRUPT)) {
      *condition = ENET_SOCKET_WAIT_INTERRUPT;
      return 0;
    }
    return -1;
  }
  *condition = ENET_SOCKET_WAIT_NONE;
  if (n == 0) return 0;
  if (p.revents & POLLOUT) *condition |= ENET_SOCKET_WAIT_SEND;
  if (p.revents & POLLIN) *condition |= ENET_SOCKET_WAIT_RECEIVE;
  return 0;
}

void enet_socket_destroy(ENetSocket socket) {
  if (socket == ENET_SOCKET_NULL) return;
  {
    // The Batch is moved out under the lock but flushed after its release, so the system call does
    // not hold up other sockets' lookups.
    std::unique_ptr<Batch> gone;
    {
      std::lock_guard lock(fray::net::tableLock);
      auto it = fray::net::table.find(socket);
      if (it != fray::net::table.end()) {
        gone = std::move(it->second);
        fray::net::table.erase(it);
      }
    }
    if (gone) fray::net::Flush(socket, *gone);
  }
  // Closing comes last: the flush needs the open socket, and the system may give the number to a
  // new socket, which must not find the old entry.
  close(socket);
}

}  // extern "C"
