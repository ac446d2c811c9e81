// bench_udp_floor: what the kernel alone costs one core for the relay benchmark's datagrams on loopback.
// A "relay" thread on its own core takes every datagram its clients send (recvmmsg) and every flush interval
// sends one datagram to each client (sendmmsg, or one sendto each), doing nothing else: no ENet, no rooms,
// no copies. Its CPU per datagram and the clients one core could carry at that price are the ceiling any
// relay on this machine's loopback meets, ours and the bare one alike.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "load.h"

using namespace fray::bench;

namespace {

constexpr int BATCH = 64;
constexpr int RUNS = 3;

struct Options {
  int clients = 2000;
  int flushMs = 20;    // one datagram to each client per flush
  double upRate = 40;  // datagrams per second from each client (records, RPCs, acknowledgements)
  int upBytes = 80;    // payload sizes as bench_relay's runs put on the wire
  int downBytes = 300;
  double window = 4.0;
  bool batched = true;  // sendmmsg / recvmmsg, as our relay; else sendto / recvfrom, as ENet's own socket
};

double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int LoopbackSocket(sockaddr_in& bound) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  int buffer = 8 << 20;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  bound = sockaddr_in{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof bound;
  if (bind(s, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
    std::perror("bind");
    std::exit(1);
  }
  return s;
}

struct Result {
  double cpu = 0;           // relay CPU seconds per second
  double up = 0, down = 0;  // datagrams per second
  bool sendFailed = false;
};

Result RunOnce(const Options& o, int relayCpu) {
  sockaddr_in relayAddress;
  int relay = LoopbackSocket(relayAddress);
  // Clients: each sends its datagrams on schedule and drains what arrives, on the cores off the relay's,
  // sleeping on a timer as bench_relay's generator does so that the relay never wakes them; as there, each
  // thread's clients share one socket.
  int threads = std::clamp(o.clients / 300 + 1, 2, std::max(2, static_cast<int>(InheritedCpus().size()) - 3));
  std::vector<int> sockets(threads);
  std::vector<sockaddr_in> threadAddresses(threads), addresses(o.clients);
  for (int t = 0; t < threads; ++t) sockets[t] = LoopbackSocket(threadAddresses[t]);
  for (int i = 0; i < o.clients; ++i) addresses[i] = threadAddresses[i % threads];

  std::atomic<bool> stop{false};
  std::atomic<double> startAt{0}, endAt{0};
  Result result;

  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      KeepOffCpu(relayCpu, 1);
      std::vector<int> mine;
      for (int i = t; i < o.clients; i += threads) mine.push_back(i);
      std::vector<double> next(mine.size());
      double t0 = Now();
      for (size_t k = 0; k < mine.size(); ++k)
        next[k] = t0 + (k * 0.6180339887 - static_cast<int>(k * 0.6180339887)) / o.upRate;
      std::vector<char> out(o.upBytes, 'u');
      char in[2048];
      while (!stop.load(std::memory_order_relaxed)) {
        double now = Now();
        for (size_t k = 0; k < mine.size(); ++k)
          while (now >= next[k]) {
            next[k] += 1.0 / o.upRate;
            sendto(sockets[t], out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&relayAddress),
                   sizeof relayAddress);
          }
        while (recv(sockets[t], in, sizeof in, 0) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });

  // The relay.
  std::thread relayThread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(relayCpu, &set);
    sched_setaffinity(0, sizeof set, &set);
    std::vector<char> payload(o.downBytes, 'd');
    std::vector<mmsghdr> sends(BATCH), recvs(BATCH);
    std::vector<iovec> sendIov(BATCH), recvIov(BATCH);
    std::vector<std::vector<char>> buffers(BATCH, std::vector<char>(2048));
    std::vector<sockaddr_in> from(BATCH);
    double flushEvery = o.flushMs / 1000.0, nextFlush = Now() + flushEvery;
    double cpu0 = 0, up = 0, down = 0;
    bool counting = false;
    while (!stop.load(std::memory_order_relaxed)) {
      double now = Now();
      if (!counting && startAt.load() > 0 && now >= startAt.load()) {
        counting = true;
        cpu0 = ThreadCpu();
        up = down = 0;
      }
      if (counting && now >= endAt.load()) {
        result.cpu = (ThreadCpu() - cpu0) / o.window;
        result.up = up / o.window;
        result.down = down / o.window;
        counting = false;
        startAt = 0;
      }
      // Everything that arrived.
      for (;;) {
        int got = 0;
        if (o.batched) {
          for (int i = 0; i < BATCH; ++i) {
            recvIov[i] = iovec{buffers[i].data(), buffers[i].size()};
            recvs[i].msg_hdr = msghdr{&from[i], sizeof from[i], &recvIov[i], 1, nullptr, 0, 0};
          }
          got = recvmmsg(relay, recvs.data(), BATCH, MSG_DONTWAIT, nullptr);
        } else {
          socklen_t len = sizeof from[0];
          got = recvfrom(relay, buffers[0].data(), buffers[0].size(), 0,
                         reinterpret_cast<sockaddr*>(&from[0]), &len) > 0
                    ? 1
                    : 0;
        }
        if (got <= 0) break;
        up += got;
      }
      if (now >= nextFlush) {
        nextFlush += flushEvery;
        for (int at = 0; at < o.clients; at += BATCH) {
          int n = std::min(BATCH, o.clients - at);
          if (o.batched) {
            for (int i = 0; i < n; ++i) {
              sendIov[i] = iovec{payload.data(), payload.size()};
              sends[i].msg_hdr =
                  msghdr{&addresses[at + i], sizeof addresses[at + i], &sendIov[i], 1, nullptr, 0, 0};
            }
            int sent = sendmmsg(relay, sends.data(), n, 0);
            if (sent != n) result.sendFailed = true;
            down += std::max(sent, 0);
          } else {
            for (int i = 0; i < n; ++i) {
              if (sendto(relay, payload.data(), payload.size(), 0,
                         reinterpret_cast<sockaddr*>(&addresses[at + i]), sizeof addresses[at + i]) < 0)
                result.sendFailed = true;
              else
                down += 1;
            }
          }
        }
      } else {
        // Idle until the next flush or the next datagrams, as a relay sleeping in its poll would.
        pollfd p{relay, POLLIN, 0};
        poll(&p, 1, 1);
      }
    }
  });

  std::this_thread::sleep_for(std::chrono::seconds(1));  // let every client's schedule settle
  double start = Now();
  endAt = start + o.window;
  startAt = start;
  std::this_thread::sleep_for(std::chrono::duration<double>(o.window + 0.3));
  stop = true;
  relayThread.join();
  for (auto& w : workers) w.join();
  close(relay);
  for (int s : sockets) close(s);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<int> counts = {1000, 2000, 3000};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--clients" && i + 1 < argc) {
      counts.clear();
      for (char* p = std::strtok(argv[++i], ","); p; p = std::strtok(nullptr, ","))
        counts.push_back(std::atoi(p));
    } else if (a == "--flush-ms" && i + 1 < argc)
      o.flushMs = std::stoi(argv[++i]);
    else if (a == "--up-rate" && i + 1 < argc)
      o.upRate = std::stod(argv[++i]);
    else if (a == "--up-bytes" && i + 1 < argc)
      o.upBytes = std::stoi(argv[++i]);
    else if (a == "--down-bytes" && i + 1 < argc)
      o.downBytes = std::stoi(argv[++i]);
    else if (a == "--window" && i + 1 < argc)
      o.window = std::stod(argv[++i]);
    else if (a == "--unbatched")
      o.batched = false;
    else {
      std::printf(
          "usage: bench_udp_floor [--clients N,N,...] [--flush-ms MS] [--up-rate PER_S] [--up-bytes B] "
          "[--down-bytes B] [--window S] [--unbatched]\n");
      return 2;
    }
  }
  if (InheritedCpus().size() <= 4) {
    std::printf("only %zu cores: the relay thread cannot have one to itself; not measuring\n",
                InheritedCpus().size());
    return 1;
  }
  std::printf(
      "kernel only, loopback: per client %.0f datagrams/s of %d B up and one of %d B down every %d ms, %s; "
      "median of %d runs; load %s\n",
      o.upRate, o.upBytes, o.downBytes, o.flushMs, o.batched ? "sendmmsg/recvmmsg" : "sendto/recvfrom", RUNS,
      LoadAverage().c_str());
  for (int n : counts) {
    o.clients = n;
    std::vector<double> cpu, perDatagram;
    bool failed = false;
    double up = 0, down = 0;
    for (int r = 0; r < RUNS; ++r) {
      double idle = 0;
      int relayCpu = IdlestCpu(0.5, idle);
      Result res = RunOnce(o, relayCpu);
      failed |= res.sendFailed;
      cpu.push_back(res.cpu);
      perDatagram.push_back(res.up + res.down > 0 ? res.cpu / (res.up + res.down) * 1e6 : 0);
      up = res.up;
      down = res.down;
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(perDatagram.begin(), perDatagram.end());
    double c = cpu[RUNS / 2], us = perDatagram[RUNS / 2];
    double perClient = o.upRate + 1000.0 / o.flushMs;
    std::printf(
        "%5d clients: relay cpu %.2f s/s for %.0f datagrams/s in and %.0f out, %.2f us per datagram; one "
        "core "
        "at that price carries %.0f clients%s\n",
        n, c, up, down, us, us > 0 ? 1e6 / (us * perClient) : 0.0, failed ? "  (some sends failed)" : "");
    std::fflush(stdout);
  }
  std::printf("load average at the end %s\n", LoadAverage().c_str());
  return 0;
}
