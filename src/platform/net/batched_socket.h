#pragma once
// Many datagrams per system call beneath ENet. This file's translation unit provides ENet's own socket send,
// receive, wait and destroy functions, which ENet calls through the dynamic linker and so reaches here. On a
// socket marked for batching, sends are kept and leave together with one sendmmsg at the next flush (before
// any wait, at destruction, when the batch is full, or when the owner flushes), and receives are read up to
// BATCH datagrams per recvmmsg. Every other socket behaves as with ENet's own functions.
#include <cstddef>

namespace fray::net {

/// Datagrams per system call at most.
inline constexpr size_t SOCKET_BATCH = 64;

/// Marks a socket (an ENetSocket) for batched sends and receives; undone when the socket is destroyed. With
/// `merge`, a datagram for the same address as the one waiting before it joins that one while both fit one
/// datagram (one ENet header, the commands of both): what a client sends between two flushes leaves as one.
void EnableSocketBatching(int socket, bool merge = false);
/// Seconds the oldest waiting send of a batched socket has waited; 0 when none waits.
double SocketBatchHeldSeconds(int socket);
/// Sends what is waiting on a batched socket now; nothing for other sockets.
void FlushSocketBatch(int socket);

/// Whether a batched socket's last read found no more datagrams and all it read has been handed out; false
/// for other sockets, whose state is unknown.
bool SocketBatchDrained(int socket);

struct SocketBatchCounters {
  size_t sendCalls = 0, sentDatagrams = 0;
  size_t receiveCalls = 0, receivedDatagrams = 0;
};
/// System calls and datagrams on a batched socket so far (zero for other sockets).
SocketBatchCounters SocketBatchCountersOf(int socket);

}  // namespace fray::net
