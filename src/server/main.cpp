// fraybox-server: the room server on a UDP port. Options are GNU-style (--port=29800 or --port 29800); see
// Usage() or `man fraybox-server`. The Redis password, when the store needs one, comes from
// FRAYBOX_REDIS_PASSWORD, never the command line.
//
// Exit codes: 0 stopped by SIGINT, SIGTERM or SIGHUP after a clean shut-down; 1 could not serve (a port
// taken, an address that is not this machine's); 2 a bad command line.
#include <arpa/inet.h>
#include <getopt.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#ifdef FRAY_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

#include "platform/core/application.h"
#include "platform/core/log_format.h"
#include "platform/core/stop_signal.h"
#include "platform/net/enet_transport.h"
#include "platform/net/protocol.h"
#include "platform/net/server/cluster.h"
#include "platform/net/server/embedded_server.h"

namespace {

constexpr int EXIT_RUN_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr uint16_t DEFAULT_PORT = 29800;

// Log lines go to standard output (the journal under systemd); errors that end the run to standard error.
void Info(const std::string& subsystem, const std::string& line) {
  fray::WriteLogLine(stdout, fray::LevelOfLine(line), subsystem, line);
}

// Tells systemd (Type=notify) how the service stands; nothing outside systemd, or without libsystemd.
void Notify(const std::string& state) {
#ifdef FRAY_HAVE_SYSTEMD
  sd_notify(0, state.c_str());
#else
  (void)state;
#endif
}

void Error(const std::string& line) {
  fray::WriteLogLine(stderr, fray::LogLevel::ERROR, "server", line);
}

void PrintUsage(std::FILE* out) {
  const fray::net::ServerSettings d;
  const fray::net::ClusterSettings c;
  std::fprintf(
      out,
      "usage: fraybox-server [OPTION]...\n"
      "The room server: lobbies, rooms and the relay of their messages, on one UDP port.\n"
      "\n"
      "  --port=PORT              UDP port (0 picks a free one; default %u)\n"
      "  --bind=ADDRESS           IPv4 address of the UDP port (default: every interface)\n"
      "  --app-id=ID              accept this application id only; repeat for more (default: any)\n"
      "  --max-peers=N            connections at once, 1 to 4000 (default %zu)\n"
      "  --flush-ms=MS            most milliseconds a message waits for its batch, 0 to 1000 (default %.0f)\n"
      "  --stream-flush-ms=MS     most milliseconds a state record waits for its batch, 0 to 1000, never "
      "less\n"
      "                           than --flush-ms (default %.0f)\n"
      "\n"
      "Cluster (rooms shared through Redis; its password, if any, is read from FRAYBOX_REDIS_PASSWORD):\n"
      "  --redis=HOST:PORT        the Redis of the cluster ([::1]:6379 for an IPv6 address)\n"
      "  --public-address=HOST:PORT  where players are sent for this server's rooms (default 127.0.0.1 and\n"
      "                           the UDP port)\n"
      "  --redis-ttl=SECONDS      how long a room lives in the directory without renewal, 1 to 3600 "
      "(default %.0f)\n"
      "\n"
      "Metrics:\n"
      "  --metrics-port=PORT      serve the fraybox_* metrics at http://ADDRESS:PORT/metrics (0 picks a "
      "port;\n"
      "                           without it a summary line is logged a minute)\n"
      "  --metrics-address=ADDRESS  the page's address (default %s)\n"
      "\n"
      "Limits against hostile peers:\n"
      "  --max-bytes-per-second=N   per peer, 1024 to 2^30 (default %.0f)\n"
      "  --hello-timeout=SECONDS    for a connection's Hello, 1 to 3600 (default %.0f)\n"
      "  --max-property-keys=N      in a player's or a room's properties, 1 to %zu (default %zu)\n"
      "  --max-property-bytes=N     the same tables' size, 64 to 2^24 (default %zu)\n"
      "  --max-peers-per-address=N  connections from one IP address, 0 for no cap (default %zu)\n"
      "  --uncapped-address=IP      exempt from that cap; repeat for more (default 127.0.0.1)\n"
      "  --max-lobbies=N            application and game version pairs at once, 1 to 1000000 (default %zu)\n"
      "  --max-send-queue-bytes=N   unacknowledged bytes for one peer before it is cut off, 65536 to 2^30\n"
      "                             (default %zu)\n"
      "  --max-objects-per-member=N live entities one member instantiates as its own, 1 to 100000\n"
      "                             (default %zu)\n"
      "\n"
      "  -h, --help     show this help and exit\n"
      "  -V, --version  show the version and the protocol, and exit\n"
      "\n"
      "Exit status: 0 after a clean stop (SIGINT, SIGTERM or SIGHUP), 1 when it cannot serve (a port "
      "taken),\n"
      "2 for a bad command line.\n",
      DEFAULT_PORT, d.maxPeers, d.flushInterval * 1000, d.streamFlushInterval * 1000, c.ttl,
      d.metricsAddress.c_str(), d.maxBytesPerSecond, d.helloTimeout, fray::net::MAX_ARRAY_ELEMENTS,
      d.maxPropertyKeys, d.maxPropertyBytes, d.maxPeersPerAddress, d.maxLobbies, d.maxSendQueueBytes,
      d.maxObjectsPerMember);
}

int Usage(const std::string& why) {
  std::fprintf(stderr, "fraybox-server: %s\nTry 'fraybox-server --help' for more information.\n",
               why.c_str());
  return EXIT_USAGE;
}

bool ParseNumber(const char* text, long min, long max, long& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!end || *end || end == text || v < min || v > max) return false;
  out = v;
  return true;
}

// HOST:PORT with a non-empty host and a port from 1 to 65535; an IPv6 host goes in brackets ([::1]:6379).
bool ParseHostPort(const char* text, std::string& host, uint16_t& port) {
  std::string s = text ? text : "";
  size_t colon = s.rfind(':');
  long n;
  if (colon == std::string::npos || colon == 0 || !ParseNumber(s.c_str() + colon + 1, 1, 65535, n))
    return false;
  host = s.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false;  // an IPv6 address without brackets: which colon ends it?
  }
  port = static_cast<uint16_t>(n);
  return true;
}

enum Option {
  PORT = 1000,
  BIND,
  APP_ID,
  MAX_PEERS,
  FLUSH_MS,
  STREAM_FLUSH_MS,
  MAX_BYTES_PER_SECOND,
  HELLO_TIMEOUT,
  MAX_PROPERTY_KEYS,
  MAX_PROPERTY_BYTES,
  MAX_PEERS_PER_ADDRESS,
  UNCAPPED_ADDRESS,
  MAX_LOBBIES,
  MAX_SEND_QUEUE_BYTES,
  MAX_OBJECTS_PER_MEMBER,
  REDIS,
  PUBLIC_ADDRESS,
  REDIS_TTL,
  METRICS_PORT,
  METRICS_ADDRESS,
};

const option LONG_OPTIONS[] = {
    {"port", required_argument, nullptr, PORT},
    {"bind", required_argument, nullptr, BIND},
    {"app-id", required_argument, nullptr, APP_ID},
    {"max-peers", required_argument, nullptr, MAX_PEERS},
    {"flush-ms", required_argument, nullptr, FLUSH_MS},
    {"stream-flush-ms", required_argument, nullptr, STREAM_FLUSH_MS},
    {"max-bytes-per-second", required_argument, nullptr, MAX_BYTES_PER_SECOND},
    {"hello-timeout", required_argument, nullptr, HELLO_TIMEOUT},
    {"max-property-keys", required_argument, nullptr, MAX_PROPERTY_KEYS},
    {"max-property-bytes", required_argument, nullptr, MAX_PROPERTY_BYTES},
    {"max-peers-per-address", required_argument, nullptr, MAX_PEERS_PER_ADDRESS},
    {"uncapped-address", required_argument, nullptr, UNCAPPED_ADDRESS},
    {"max-lobbies", required_argument, nullptr, MAX_LOBBIES},
    {"max-send-queue-bytes", required_argument, nullptr, MAX_SEND_QUEUE_BYTES},
    {"max-objects-per-member", required_argument, nullptr, MAX_OBJECTS_PER_MEMBER},
    {"redis", required_argument, nullptr, REDIS},
    {"public-address", required_argument, nullptr, PUBLIC_ADDRESS},
    {"redis-ttl", required_argument, nullptr, REDIS_TTL},
    {"metrics-port", required_argument, nullptr, METRICS_PORT},
    {"metrics-address", required_argument, nullptr, METRICS_ADDRESS},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char** argv) {
  // Before anything else touches ENet: its allocations per message then come from recycled blocks.
  fray::net::UsePooledEnetMemory();
  uint16_t port = DEFAULT_PORT;
  fray::net::ServerSettings settings;
  bool clustered = false;
  fray::net::ClusterSettings cluster;
  opterr = 0;  // its messages are ours, below
  int opt;
  while ((opt = getopt_long(argc, argv, ":hV", LONG_OPTIONS, nullptr)) != -1) {
    const char* v = optarg;
    long n;
    switch (opt) {
      case 'h':
        PrintUsage(stdout);
        return 0;
      case 'V':
        std::printf("fraybox-server %s (protocol %u)\n", fray::Application::Version().c_str(),
                    static_cast<unsigned>(fray::net::PROTOCOL_VERSION));
        return 0;
      case PORT:
        if (!ParseNumber(v, 0, 65535, n)) return Usage("--port needs a number from 0 to 65535");
        port = static_cast<uint16_t>(n);
        break;
      case BIND:
        // UDP is ENet's, which speaks IPv4 only.
        if (in_addr ip{}; inet_pton(AF_INET, v, &ip) != 1) return Usage("--bind needs an IPv4 address");
        settings.bindAddress = v;
        break;
      case APP_ID:
        if (!*v) return Usage("--app-id needs an identifier");
        settings.appIds.emplace_back(v);
        break;
      case MAX_PEERS:
        if (!ParseNumber(v, 1, 4000, n)) return Usage("--max-peers needs a number from 1 to 4000");
        settings.maxPeers = static_cast<size_t>(n);
        break;
      case FLUSH_MS:
        if (!ParseNumber(v, 0, 1000, n)) return Usage("--flush-ms needs a number from 0 to 1000");
        settings.flushInterval = n / 1000.0;
        break;
      case STREAM_FLUSH_MS:
        if (!ParseNumber(v, 0, 1000, n)) return Usage("--stream-flush-ms needs a number from 0 to 1000");
        settings.streamFlushInterval = n / 1000.0;
        break;
      case MAX_BYTES_PER_SECOND:
        if (!ParseNumber(v, 1024, 1L << 30, n)) return Usage("--max-bytes-per-second needs 1024 to 2^30");
        settings.maxBytesPerSecond = static_cast<double>(n);
        break;
      case HELLO_TIMEOUT:
        if (!ParseNumber(v, 1, 3600, n)) return Usage("--hello-timeout needs 1 to 3600 seconds");
        settings.helloTimeout = static_cast<double>(n);
        break;
      case MAX_PROPERTY_KEYS:
        // A client decodes at most MAX_ARRAY_ELEMENTS entries in one table.
        if (!ParseNumber(v, 1, static_cast<long>(fray::net::MAX_ARRAY_ELEMENTS), n))
          return Usage("--max-property-keys needs 1 to " + std::to_string(fray::net::MAX_ARRAY_ELEMENTS));
        settings.maxPropertyKeys = static_cast<size_t>(n);
        break;
      case MAX_PROPERTY_BYTES:
        if (!ParseNumber(v, 64, 1L << 24, n)) return Usage("--max-property-bytes needs 64 to 2^24");
        settings.maxPropertyBytes = static_cast<size_t>(n);
        break;
      case MAX_PEERS_PER_ADDRESS:
        if (!ParseNumber(v, 0, 4000, n)) return Usage("--max-peers-per-address needs 0 to 4000");
        settings.maxPeersPerAddress = static_cast<size_t>(n);
        break;
      case UNCAPPED_ADDRESS:
        if (!*v) return Usage("--uncapped-address needs an IP address");
        settings.uncappedAddresses.emplace_back(v);
        break;
      case MAX_LOBBIES:
        if (!ParseNumber(v, 1, 1000000, n)) return Usage("--max-lobbies needs 1 to 1000000");
        settings.maxLobbies = static_cast<size_t>(n);
        break;
      case MAX_SEND_QUEUE_BYTES:
        if (!ParseNumber(v, 65536, 1L << 30, n)) return Usage("--max-send-queue-bytes needs 65536 to 2^30");
        settings.maxSendQueueBytes = static_cast<size_t>(n);
        break;
      case MAX_OBJECTS_PER_MEMBER:
        if (!ParseNumber(v, 1, 100000, n)) return Usage("--max-objects-per-member needs 1 to 100000");
        settings.maxObjectsPerMember = static_cast<size_t>(n);
        break;
      case REDIS:
        if (!ParseHostPort(v, cluster.host, cluster.port)) return Usage("--redis needs HOST:PORT");
        clustered = true;
        break;
      case PUBLIC_ADDRESS: {
        std::string host;
        uint16_t p;
        if (!ParseHostPort(v, host, p)) return Usage("--public-address needs HOST:PORT");
        cluster.publicAddress = v;
        break;
      }
      case REDIS_TTL:
        if (!ParseNumber(v, 1, 3600, n)) return Usage("--redis-ttl needs seconds from 1 to 3600");
        cluster.ttl = static_cast<double>(n);
        break;
      case METRICS_PORT:
        if (!ParseNumber(v, 0, 65535, n)) return Usage("--metrics-port needs a number from 0 to 65535");
        settings.metricsPort = static_cast<int>(n);
        break;
      case METRICS_ADDRESS:
        if (!*v) return Usage("--metrics-address needs an address");
        settings.metricsAddress = v;
        break;
      case ':':
        return Usage(std::string(argv[optind - 1]) + " needs a value");
      default:
        return Usage("unknown option " + std::string(argv[optind - 1]));
    }
  }
  if (optind < argc) return Usage("unexpected argument " + std::string(argv[optind]));
  if (!clustered && !cluster.publicAddress.empty()) return Usage("--public-address needs --redis");

  // SIGHUP is a terminal closing or an operator asking for a stop: the same clean stop as the others.
  fray::InstallStopSignals({SIGINT, SIGTERM, SIGHUP});
  std::signal(SIGPIPE, SIG_IGN);
  auto log = [](const std::string& line) { Info("server", line); };
  std::string apps;
  for (const auto& a : settings.appIds) apps += " " + a;
  log("fraybox-server protocol " + std::to_string(fray::net::PROTOCOL_VERSION) +
      ", applications:" + (apps.empty() ? std::string(" any") : apps) + ", max peers " +
      std::to_string(settings.maxPeers) + " (" + std::to_string(settings.maxPeersPerAddress) +
      " per address), " + std::to_string(static_cast<long long>(settings.maxBytesPerSecond)) +
      " bytes/s per peer, properties " + std::to_string(settings.maxPropertyKeys) + " keys in " +
      std::to_string(settings.maxPropertyBytes) + " bytes, Hello within " +
      std::to_string(static_cast<int>(settings.helloTimeout)) + " s, " + std::to_string(settings.maxLobbies) +
      " lobbies, send queue " + std::to_string(settings.maxSendQueueBytes) + " bytes per peer");
  std::shared_ptr<fray::net::RedisCluster> directory;
  if (clustered) {
    if (const char* pw = std::getenv("FRAYBOX_REDIS_PASSWORD")) cluster.password = pw;
    directory = std::make_shared<fray::net::RedisCluster>(cluster, [](const std::string& line) {
      fray::WriteLogLine(
          stdout,
          line.find(" unreachable: ") != std::string::npos ? fray::LogLevel::WARNING : fray::LogLevel::INFO,
          "cluster", line);
    });
    settings.cluster = directory;
    Info("cluster", "cluster: room directory on redis " + cluster.host + ":" + std::to_string(cluster.port) +
                        (cluster.password.empty() ? "" : " (with a password)") + ", rooms live " +
                        std::to_string(static_cast<int>(cluster.ttl)) + " s without renewal");
  }
  auto onListening = [&](uint16_t bound) {
    // Both ports are open by now: clients may come.
    Notify("READY=1\nSTATUS=listening on UDP port " + std::to_string(bound));
    if (!directory) return;
    directory->SetDefaultAddress("127.0.0.1:" + std::to_string(bound));
    directory->Start();
  };
  std::string error;
  bool served = fray::net::RunServer(port, settings, log, fray::StopRequested(), error, onListening);
  if (served) Notify("STOPPING=1");
  if (directory) directory->Stop();
  if (!served) {
    Error(error);
    return EXIT_RUN_FAILED;
  }
  log("stopped");
  return 0;
}
