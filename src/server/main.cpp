// fraybox-server [--port P] [--app-id ID ...] [--max-peers N] [--flush-ms MS]
//                [--redis HOST:PORT [--public-address HOST:PORT] [--redis-ttl SECONDS]]
//                [--metrics-port P [--metrics-address ADDRESS]] and the limits against hostile peers of
//                Usage()
// The Redis password, when the store needs one, comes from FRAYBOX_REDIS_PASSWORD, never the command line.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>

#include "platform/core/stop_signal.h"
#include "platform/net/enet_transport.h"
#include "platform/net/protocol.h"
#include "platform/net/server/cluster.h"
#include "platform/net/server/embedded_server.h"

namespace {

void PrintLine(const std::string& line) {
  std::time_t t = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::gmtime(&t));
  std::printf("%s %s\n", stamp, line.c_str());
  std::fflush(stdout);
}

int Usage(const std::string& why) {
  std::fprintf(stderr,
               "fraybox-server: %s\nusage: fraybox-server [--port P] [--app-id ID ...] [--max-peers N] "
               "[--flush-ms MS]\n"
               "       [--redis HOST:PORT [--public-address HOST:PORT] [--redis-ttl SECONDS]]\n"
               "       [--metrics-port P [--metrics-address ADDRESS]]\n"
               "       (the Redis password, if any, is read from FRAYBOX_REDIS_PASSWORD)\n"
               "  limits per peer: [--max-bytes-per-second N] [--hello-timeout SECONDS]\n"
               "  per player's and room's properties: [--max-property-keys N] [--max-property-bytes N]\n"
               "  per address: [--max-peers-per-address N (0: none)] [--uncapped-address IP ...] "
               "(127.0.0.1 is uncapped)\n"
               "  lobbies (application and game version pairs): [--max-lobbies N]\n"
               "  bytes that may wait for one peer unacknowledged before it is cut off: "
               "[--max-send-queue-bytes N] (default %zu)\n",
               why.c_str(), fray::net::ServerSettings{}.maxSendQueueBytes);
  return 2;
}

bool ParseNumber(const char* text, long min, long max, long& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!end || *end || end == text || v < min || v > max) return false;
  out = v;
  return true;
}

// HOST:PORT with a non-empty host and a port from 1 to 65535.
bool ParseHostPort(const char* text, std::string& host, uint16_t& port) {
  std::string s = text ? text : "";
  size_t colon = s.rfind(':');
  long n;
  if (colon == std::string::npos || colon == 0 || !ParseNumber(s.c_str() + colon + 1, 1, 65535, n))
    return false;
  host = s.substr(0, colon);
  port = static_cast<uint16_t>(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else touches ENet: its allocations per message then come from recycled blocks.
  fray::net::UsePooledEnetMemory();
  uint16_t port = 29800;
  fray::net::ServerSettings settings;
  bool clustered = false;
  fray::net::ClusterSettings cluster;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    long n;
    if (arg == "--port") {
      const char* v = value();
      if (!v || !ParseNumber(v, 0, 65535, n)) return Usage("--port needs a number from 0 to 65535");
      port = static_cast<uint16_t>(n);
    } else if (arg == "--app-id") {
      const char* v = value();
      if (!v || !*v) return Usage("--app-id needs an identifier");
      settings.appIds.emplace_back(v);
    } else if (arg == "--max-peers") {
      const char* v = value();
      if (!v || !ParseNumber(v, 1, 4000, n)) return Usage("--max-peers needs a number from 1 to 4000");
      settings.maxPeers = static_cast<size_t>(n);
    } else if (arg == "--flush-ms") {
      const char* v = value();
      if (!v || !ParseNumber(v, 0, 1000, n)) return Usage("--flush-ms needs a number from 0 to 1000");
      settings.flushInterval = n / 1000.0;
    } else if (arg == "--max-bytes-per-second") {
      const char* v = value();
      if (!v || !ParseNumber(v, 1024, 1L << 30, n)) return Usage("--max-bytes-per-second needs 1024 to 2^30");
      settings.maxBytesPerSecond = static_cast<double>(n);
    } else if (arg == "--hello-timeout") {
      const char* v = value();
      if (!v || !ParseNumber(v, 1, 3600, n)) return Usage("--hello-timeout needs 1 to 3600 seconds");
      settings.helloTimeout = static_cast<double>(n);
    } else if (arg == "--max-property-keys") {
      const char* v = value();
      // A client decodes at most MAX_ARRAY_ELEMENTS entries in one table.
      if (!v || !ParseNumber(v, 1, static_cast<long>(fray::net::MAX_ARRAY_ELEMENTS), n))
        return Usage("--max-property-keys needs 1 to " + std::to_string(fray::net::MAX_ARRAY_ELEMENTS));
      settings.maxPropertyKeys = static_cast<size_t>(n);
    } else if (arg == "--max-property-bytes") {
      const char* v = value();
      if (!v || !ParseNumber(v, 64, 1L << 24, n)) return Usage("--max-property-bytes needs 64 to 2^24");
      settings.maxPropertyBytes = static_cast<size_t>(n);
    } else if (arg == "--max-peers-per-address") {
      const char* v = value();
      if (!v || !ParseNumber(v, 0, 4000, n)) return Usage("--max-peers-per-address needs 0 to 4000");
      settings.maxPeersPerAddress = static_cast<size_t>(n);
    } else if (arg == "--uncapped-address") {
      const char* v = value();
      if (!v || !*v) return Usage("--uncapped-address needs an IP address");
      settings.uncappedAddresses.emplace_back(v);
    } else if (arg == "--max-lobbies") {
      const char* v = value();
      if (!v || !ParseNumber(v, 1, 1000000, n)) return Usage("--max-lobbies needs 1 to 1000000");
      settings.maxLobbies = static_cast<size_t>(n);
    } else if (arg == "--max-send-queue-bytes") {
      const char* v = value();
      if (!v || !ParseNumber(v, 65536, 1L << 30, n))
        return Usage("--max-send-queue-bytes needs 65536 to 2^30");
      settings.maxSendQueueBytes = static_cast<size_t>(n);
    } else if (arg == "--redis") {
      if (!ParseHostPort(value(), cluster.host, cluster.port)) return Usage("--redis needs HOST:PORT");
      clustered = true;
    } else if (arg == "--public-address") {
      std::string host;
      uint16_t p;
      const char* v = value();
      if (!ParseHostPort(v, host, p)) return Usage("--public-address needs HOST:PORT");
      cluster.publicAddress = v;
    } else if (arg == "--redis-ttl") {
      const char* v = value();
      if (!v || !ParseNumber(v, 1, 3600, n)) return Usage("--redis-ttl needs seconds from 1 to 3600");
      cluster.ttl = static_cast<double>(n);
    } else if (arg == "--metrics-port") {
      const char* v = value();
      if (!v || !ParseNumber(v, 0, 65535, n)) return Usage("--metrics-port needs a number from 0 to 65535");
      settings.metricsPort = static_cast<int>(n);
    } else if (arg == "--metrics-address") {
      const char* v = value();
      if (!v || !*v) return Usage("--metrics-address needs an address");
      settings.metricsAddress = v;
    } else if (arg == "--help" || arg == "-h") {
      Usage("the room server");
      return 0;
    } else {
      return Usage("unknown argument " + arg);
    }
  }
  fray::InstallStopSignals();
  std::signal(SIGPIPE, SIG_IGN);
  std::string apps;
  for (const auto& a : settings.appIds) apps += " " + a;
  PrintLine("fraybox-server protocol " + std::to_string(fray::net::PROTOCOL_VERSION) +
            ", applications:" + (apps.empty() ? std::string(" any") : apps) + ", max peers " +
            std::to_string(settings.maxPeers) + " (" + std::to_string(settings.maxPeersPerAddress) +
            " per address), " + std::to_string(static_cast<long long>(settings.maxBytesPerSecond)) +
            " bytes/s per peer, properties " + std::to_string(settings.maxPropertyKeys) + " keys in " +
            std::to_string(settings.maxPropertyBytes) + " bytes, Hello within " +
            std::to_string(static_cast<int>(settings.helloTimeout)) + " s, " +
            std::to_string(settings.maxLobbies) + " lobbies, send queue " +
            std::to_string(settings.maxSendQueueBytes) + " bytes per peer");
  if (!clustered && !cluster.publicAddress.empty()) return Usage("--public-address needs --redis");
  std::shared_ptr<fray::net::RedisCluster> directory;
  if (clustered) {
    if (const char* pw = std::getenv("FRAYBOX_REDIS_PASSWORD")) cluster.password = pw;
    directory = std::make_shared<fray::net::RedisCluster>(cluster, PrintLine);
    settings.cluster = directory;
    PrintLine("cluster: room directory on redis " + cluster.host + ":" + std::to_string(cluster.port) +
              (cluster.password.empty() ? "" : " (with a password)") + ", rooms live " +
              std::to_string(static_cast<int>(cluster.ttl)) + " s without renewal");
  }
  auto onListening = [&](uint16_t bound) {
    if (!directory) return;
    directory->SetDefaultAddress("127.0.0.1:" + std::to_string(bound));
    directory->Start();
  };
  std::string error;
  bool served = fray::net::RunServer(port, settings, PrintLine, fray::StopRequested(), error, onListening);
  if (directory) directory->Stop();
  if (!served) {
    PrintLine("error: " + error);
    return 1;
  }
  PrintLine("stopped");
  return 0;
}
