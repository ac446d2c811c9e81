#pragma once
#include <arpa/inet.h>
#include <cstdint>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fray::test {

/// A loopback port of socket `type` nobody uses now: the OS picks it and the socket is closed, so a process
/// started later binds it itself. 0 if the OS gave none.
inline uint16_t FreeLoopbackPort(int type) {
  int s = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

/// A loopback UDP port nobody uses now, so that parallel tests do not meet in one room server.
inline int FreeUdpPort() {
  return FreeLoopbackPort(SOCK_DGRAM);
}

/// A loopback TCP port nobody listens on now (Redis, the metrics page).
inline uint16_t FreeTcpPort() {
  return FreeLoopbackPort(SOCK_STREAM);
}

}  // namespace fray::test
