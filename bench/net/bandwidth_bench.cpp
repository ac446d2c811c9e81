// bench_bandwidth: bytes per second per client on the wire in a 12-player room where every player streams
// a player's state record 20 times a second with a pose that changes every frame.
#include <cstdio>
#include <cstring>
#include <string>

#include "load.h"

using namespace fray::bench;

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--bare-relay") == 0)
    RunBareRelay(0, argc >= 3 ? std::stoul(argv[2]) : 64);
  int flushMs = 50;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--flush-ms") flushMs = std::stoi(argv[++i]);
  const int players = 12;
  const double window = 10.0;
  double down[2] = {0, 0}, up[2] = {0, 0};
  for (RelayKind kind : {RelayKind::BARE, RelayKind::OURS}) {
    RelayProcess relay;
    if (!StartRelay(kind, argv[0], flushMs, 0, 64, relay)) {
      std::printf("cannot start relay\n");
      return 1;
    }
    LoadConfig config;
    config.kind = kind;
    config.port = relay.port;
    config.clients = players;
    config.roomSize = players;
    config.rpcRate = 0;
    config.threads = 1;
    config.window = window;
    config.changeStrings = true;
    LoadResult r = RunLoad(config, relay.pid);
    StopRelay(relay);
    int k = kind == RelayKind::OURS;
    down[k] = r.bytesDown / window / players;
    up[k] = r.bytesUp / window / players;
    std::printf("%s relay%s: up %.0f B/s, down %.0f B/s per client, delivery %.2f %%\n", k ? "our" : "bare",
                k ? (" (flush " + std::to_string(flushMs) + " ms)").c_str() : "", up[k], down[k],
                r.expected > 0 ? 100.0 * r.delivered / r.expected : 0.0);
  }
  std::printf("bandwidth up per client: %.0f B/s\n", up[1]);
  std::printf("bandwidth down per client: %.0f B/s\n", down[1]);
  return 0;
}
