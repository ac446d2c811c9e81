// The batched socket layer beneath ENet: sends kept until a flush and sent in order, receives read many at
// a time and handed out one by one with their senders, oversized datagrams dropped without losing the rest.
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/net/batched_socket.h"

namespace fray::net {
namespace {

// Runs the batched send and receive paths over real loopback UDP sockets and checks them from the
// far end with plain system calls. Each Udp owns one descriptor and gives it up when the test
// ends. Batching is turned on per descriptor, so the first test batches only the sender, the
// second only the receiver, and the third neither. Received bytes are compared with the text sent,
// and the layer's counters show how few system calls carried them.
struct Udp {
  int fd = -1;
  uint16_t port = 0;
  Udp() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the kernel picks a free one and tests running side by side
    // do not collide. getsockname then reads back the choice.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    timeval wait{1, 0};  // a missing datagram fails the test instead of hanging it
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // Over a hundred datagrams can queue before the first read, so a larger buffer is asked for to
    // keep the kernel from dropping some. The kernel may grant less than these 4 MiB.
    int big = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  }
  ~Udp() {
    if (fd >= 0) enet_socket_destroy(fd);
  }
  ENetAddress Address() const {
    ENetAddress a;
    // ENet keeps the host in network byte order but the port in host order, so only the host is
    // converted.
    a.host = htonl(INADDR_LOOPBACK);
    a.port = port;
    return a;
  }
  // A plain read, beside the batched layer.
  std::string Read() {
    char buf[8192];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // A timeout or an error becomes a text that matches no payload, so the comparison fails with a
    // readable message.
    return n < 0 ? std::string("<nothing>") : std::string(buf, static_cast<size_t>(n));
  }
  bool Empty() {
    char c;
    // MSG_DONTWAIT overrides the one second timeout. A datagram that is waiting would be consumed,
    // so this suits only a point where none is expected.
    return recv(fd, &c, 1, MSG_DONTWAIT) < 0;
  }
};

std::string Payload(int i) {
  // Makes each datagram distinct in text and varied in size: 8 gives "datagram 8" and 100 x's, 110
  // bytes, while 7 gives no padding at all.
  return "datagram " + std::to_string(i) + std::string(static_cast<size_t>(i % 7) * 100, 'x');
}

TEST(BatchedSocket, SendsWaitForTheFlushAndLeaveInOrderInFewCalls) {
  Udp from, to;
  EnableSocketBatching(from.fd);
  ENetAddress target = to.Address();
  const int COUNT = 150;
  for (int i = 0; i < 10; ++i) {
    // Two parts per datagram, as ENet sends a header and its commands.
    std::string p = Payload(i), head = p.substr(0, 4), rest = p.substr(4);
    ENetBuffer parts[2] = {{head.data(), head.size()}, {rest.data(), rest.size()}};
    // The full size is reported although the datagram is only kept. The strings die with each
    // pass, long before the flush, so the comparison below also shows that the layer holds its own
    // copy of the bytes.
    ASSERT_EQ(enet_socket_send(from.fd, &target, parts, 2), static_cast<int>(p.size()));
  }
  EXPECT_TRUE(to.Empty()) << "nothing leaves before the flush";
  for (int i = 10; i < COUNT; ++i) {
    std::string p = Payload(i);
    ENetBuffer part{p.data(), p.size()};
    ASSERT_EQ(enet_socket_send(from.fd, &target, &part, 1), static_cast<int>(p.size()));
  }
  FlushSocketBatch(from.fd);
  for (int i = 0; i < COUNT; ++i) ASSERT_EQ(to.Read(), Payload(i)) << i;
  SocketBatchCounters c = SocketBatchCountersOf(from.fd);
  EXPECT_EQ(c.sentDatagrams, static_cast<size_t>(COUNT));
  // Division rounded up, so a partly filled last batch counts as a call. If a batch held 64, 150
  // datagrams would take (150 + 63) / 64 = 3 calls.
  EXPECT_EQ(c.sendCalls, (COUNT + SOCKET_BATCH - 1) / SOCKET_BATCH);

  // A wait sends what is kept first: the host must never sleep on unsent datagrams.
  std::string last = "before the wait";
  ENetBuffer part{last.data(), last.size()};
  enet_socket_send(from.fd, &target, &part, 1);
  enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
  ASSERT_EQ(enet_socket_wait(from.fd, &condition, 0), 0);
  EXPECT_EQ(to.Read(), last);
}

TEST(BatchedSocket, ReceivesComeOneByOneWithTheirSendersAndOversizedOnesAreDropped) {
  Udp a, b, to;
  EnableSocketBatching(to.fd);
  sockaddr_in dest{};
  dest.sin_family = AF_INET;
  dest.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  dest.sin_port = htons(to.port);
  const int COUNT = 100;
  std::vector<std::string> sent;
  for (int i = 0; i < COUNT; ++i) {
    std::string p = i == 40 ? std::string(3000, 'L') : Payload(i);  // 40 is larger than the reader's buffer
    sent.push_back(p);
    // Senders alternate, so neighbours in a batch differ in origin. A sender remembered per batch
    // instead of per datagram would fail the port check below.
    Udp& src = i % 2 ? b : a;
    ASSERT_EQ(sendto(src.fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest),
              static_cast<ssize_t>(p.size()));
  }
  enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
  ASSERT_EQ(enet_socket_wait(to.fd, &condition, 1000), 0);
  ASSERT_EQ(condition, static_cast<enet_uint32>(ENET_SOCKET_WAIT_RECEIVE));
  EXPECT_FALSE(SocketBatchDrained(to.fd)) << "nothing read yet";
  std::vector<uint8_t> buffer(2048);
  for (int i = 0; i < COUNT; ++i) {
    // The dropped datagram takes no turn: the receive after number 39 must return number 41 at
    // once, not zero or an error.
    if (i == 40) continue;
    ENetAddress from{};
    ENetBuffer into{buffer.data(), buffer.size()};
    int n = enet_socket_receive(to.fd, &from, &into, 1);
    ASSERT_GT(n, 0) << "datagram " << i;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(n)), sent[i]);
    EXPECT_EQ(from.port, (i % 2 ? b : a).port) << i;
    EXPECT_EQ(from.host, htonl(INADDR_LOOPBACK));
    if (i == 10) {
      // Datagrams already read wait in the batch: a wait must not sleep on them.
      enet_uint32 again = ENET_SOCKET_WAIT_RECEIVE;
      ASSERT_EQ(enet_socket_wait(to.fd, &again, 5000), 0);
      EXPECT_EQ(again, static_cast<enet_uint32>(ENET_SOCKET_WAIT_RECEIVE));
      EXPECT_FALSE(SocketBatchDrained(to.fd)) << "read datagrams still wait to be handed out";
    }
  }
  ENetBuffer into{buffer.data(), buffer.size()};
  EXPECT_EQ(enet_socket_receive(to.fd, nullptr, &into, 1), 0) << "nothing more";
  EXPECT_TRUE(SocketBatchDrained(to.fd));
  SocketBatchCounters c = SocketBatchCountersOf(to.fd);
  // The oversized datagram counts too: 100 were read from the kernel although only 99 were handed
  // out.
  EXPECT_EQ(c.receivedDatagrams, static_cast<size_t>(COUNT));
  // The division rounds down, so the slack has to cover a partly filled batch and the read that
  // finds nothing.
  EXPECT_LE(c.receiveCalls, static_cast<size_t>(COUNT) / SOCKET_BATCH + 3);
}

TEST(BatchedSocket, OtherSocketsBehaveAsENetsOwn) {
  Udp from, to;
  ENetAddress target = to.Address();
  std::string big(200, 'B');  // larger than the reader's buffer: skipped, not an error
  ENetBuffer bigPart{big.data(), big.size()};
  // Goes first, so the single receive below has to pass over it to reach the small datagram.
  ASSERT_EQ(enet_socket_send(from.fd, &target, &bigPart, 1), static_cast<int>(big.size()));
  std::string p = "direct";
  ENetBuffer part{p.data(), p.size()};
  ASSERT_EQ(enet_socket_send(from.fd, &target, &part, 1), static_cast<int>(p.size()));
  std::vector<uint8_t> buffer(64);
  ENetBuffer into{buffer.data(), buffer.size()};
  ENetAddress sender{};
  enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
  ASSERT_EQ(enet_socket_wait(to.fd, &condition, 1000), 0);
  ASSERT_EQ(enet_socket_receive(to.fd, &sender, &into, 1), static_cast<int>(p.size()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), p.size()), p);
  EXPECT_EQ(sender.port, from.port);
  EXPECT_EQ(enet_socket_receive(to.fd, &sender, &into, 1), 0) << "nothing more";
  EXPECT_EQ(SocketBatchCountersOf(to.fd).receiveCalls, 0u);
  EXPECT_FALSE(SocketBatchDrained(to.fd)) << "unknown for a socket that is not batched";
}

}  // namespace
}  // namespace fray::net
