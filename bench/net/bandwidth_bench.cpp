// bench_bandwidth: bytes per second per client on the wire in a 12-player room where every player streams
// the record the game's player entity really streams: the player template is instantiated in a world of
// its own per player and its stream components write the record, whatever components the template has.
// The players run laps and stop, look up and down, aim and fire; the bench also prints how far a remote
// copy, interpolated from what arrived, strays from the true path.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/game_components.h"
#include "load.h"
#include "player_path.h"
#include "platform/anim/animator.h"
#include "platform/core/component_registry.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/math/mathf.h"
#include "platform/net/network_view.h"
#include "platform/physics/rigidbody.h"
#include "platform/platform_components.h"
#include "player/player_my_controller.h"

using namespace fray;
using namespace fray::bench;

namespace {

constexpr const char* PLAYER_TEMPLATE = "MyPlayerScavGirl";
constexpr int PLAYERS = 12;
constexpr float FRAME = 1.0f / 60;


struct Player {
  std::unique_ptr<World> world;
  Entity* entity = nullptr;
  double start = -1;  // bench clock at world time 0
};

struct Sample {
  float time;
  Vector3 position;
};

// The sender's time and position in a record: the view's time first, then the first vector.
bool PoseOf(const net::ValueList& values, Sample& out) {
  const int32_t* ms = values.empty() ? nullptr : std::get_if<int32_t>(&values[0]);
  if (!ms) return false;
  for (const auto& v : values)
    if (auto* p = std::get_if<net::Vec3>(&v)) {
      out = Sample{static_cast<float>(*ms) / 1000, Vector3{p->x, p->y, p->z}};
      return true;
    }
  return false;
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

double BenchSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--bare-relay") == 0)
    RunBareRelay(0, argc >= 3 ? std::stoul(argv[2]) : 64);
  int flushMs = 20;  // the server's default
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--flush-ms") flushMs = std::stoi(argv[++i]);
  const double window = 10.0;
  RegisterPlatformComponents();
  RegisterGameComponents();

  std::vector<Player> players(PLAYERS);
  for (int i = 0; i < PLAYERS; ++i) {
    WorldSettings s;
    s.name = "player" + std::to_string(i);
    s.contentDir = FRAY_CONTENT_DIR;
    s.seed = static_cast<uint64_t>(i + 1);
    players[i].world = std::make_unique<World>(s);
    World::Scope scope(*players[i].world);
    players[i].entity = players[i].world->Instantiate(PLAYER_TEMPLATE, PathPosition(i, 0), Quaternion{});
    if (!players[i].entity) {
      std::printf("cannot instantiate %s\n", PLAYER_TEMPLATE);
      return 1;
    }
    // The bench moves it; physics must not.
    if (auto* body = players[i].entity->GetComponent<Rigidbody>()) body->SetKinematic(true);
  }
  size_t fields = 0;
  {
    World::Scope scope(*players[0].world);
    net::ValueList values;
    if (auto* view = players[0].entity->GetComponent<net::NetworkView>()) view->WriteRecord(values);
    fields = values.size();
  }

  std::map<int32_t, int> senderOfView;
  std::map<std::pair<int, int32_t>, std::vector<Sample>> seen;  // (receiver, view) -> poses in arrival order
  auto record = [&](int index, int32_t viewId, net::ValueList& values) {
    Player& p = players[index];
    senderOfView[viewId] = index;
    World& w = *p.world;
    World::Scope scope(w);
    double now = BenchSeconds();
    if (p.start < 0) p.start = now - w.Time();
    // Frames up to now, the pose of each frame on the path, as the player's own client would run them.
    while (w.Time() + FRAME <= now - p.start) {
      float t = w.Time() + FRAME;
      Entity& e = *p.entity;
      Vector3 at = PathPosition(index, t), ahead = PathPosition(index, t + 0.05f);
      Vector3 step = ahead - at;
      bool moving = step.Magnitude() > 1e-4f;
      float yaw = moving ? std::atan2(step.x, step.z) : 0.0f;
      yaw += 0.05f * std::sin(3 * t);  // the look wanders a little
      e.SetPosition(at);
      e.SetRotation(Quaternion::Euler(0, yaw * 57.2957795f, 0));
      bool aiming = std::fmod(t, 6.0f) > 4.0f;
      if (auto* c = e.GetComponent<PlayerMyController>()) {
        // The look goes up and down as a player scans, and the aiming weight ramps as the controller's does.
        c->V_LookAngle = 12 * std::sin(0.9f * t + static_cast<float>(index)) + 4 * std::sin(2.3f * t);
        c->aimingWeightControl = Mathf::MoveTowards(c->aimingWeightControl, aiming ? 1.0f : 0.0f, 5 * FRAME);
      }
      if (auto* a = e.GetComponent<Animator>()) {
        a->SetFloat("v", moving ? 1.0f : 0.0f, 0.1f, FRAME);
        a->SetFloat("h", 0.2f * std::sin(t), 0.1f, FRAME);
        a->SetFloat("bSpeed", moving ? PATH_SPEED : 0.0f, 0.1f, FRAME);
        a->SetBool("aiming", aiming);
        a->SetBool("attack", aiming && std::fmod(t, 0.5f) < 0.1f);
      }
      w.Frame(FRAME);
    }
    if (auto* view = p.entity->GetComponent<net::NetworkView>()) view->WriteRecord(values);
  };
  auto received = [&](int receiver, int32_t viewId, const net::ValueList& values, double) {
    Sample s;
    if (PoseOf(values, s)) seen[{receiver, viewId}].push_back(s);
  };

  // The bare relay once for reference, ours three times: the medians count.
  std::vector<double> downs, ups, p50s, p99s, maxes, recordSizes;
  const RelayKind runs[] = {RelayKind::BARE, RelayKind::OURS, RelayKind::OURS, RelayKind::OURS};
  // The relay takes the first CPU the bench was given; the players keep off it.
  const int relayCpu = InheritedCpus().front();
  for (RelayKind kind : runs) {
    RelayProcess relay;
    if (!StartRelay(kind, argv[0], flushMs, relayCpu, 64, relay)) {
      std::printf("cannot start relay\n");
      return 1;
    }
    seen.clear();
    LoadConfig config;
    config.kind = kind;
    config.port = relay.port;
    config.clients = PLAYERS;
    config.roomSize = PLAYERS;
    config.rpcRate = 0;
    config.threads = 1;  // the player worlds are used from one thread
    config.window = window;
    config.relayCpu = relayCpu;
    config.record = record;
    config.received = received;
    config.acknowledge = true;
    LoadResult r = RunLoad(config, relay.pid);
    StopRelay(relay);
    bool ours = kind == RelayKind::OURS;
    double down = r.bytesDown / window / PLAYERS, up = r.bytesUp / window / PLAYERS;
    double recordSize = r.records > 0 ? r.recordBytes / r.records : 0.0;
    // A remote copy shown between the two poses around each moment, against where the player really was.
    std::vector<double> errorsCm;
    for (auto& [key, samples] : seen) {
      int sender = senderOfView[key.second];
      std::sort(samples.begin(), samples.end(),
                [](const Sample& a, const Sample& b) { return a.time < b.time; });
      for (size_t j = 0; j + 1 < samples.size(); ++j) {
        const Sample &a = samples[j], &b = samples[j + 1];
        for (float t = a.time; t < b.time; t += 0.01f) {
          float f = (t - a.time) / std::max(b.time - a.time, 1e-4f);
          Vector3 shown = a.position + (b.position - a.position) * f;
          errorsCm.push_back(100.0 * (shown - PathPosition(sender, t)).Magnitude());
        }
      }
    }
    std::printf(
        "%s relay%s: up %.0f B/s, down %.0f B/s per client, delivery %.2f %%, state records %.1f bytes on "
        "average (full records included), %.0f undecodable (base lost), remote interpolation error p50 %.2f "
        "cm, "
        "p99 %.2f cm, max %.2f cm\n",
        ours ? "our" : "bare", ours ? (" (flush " + std::to_string(flushMs) + " ms)").c_str() : "", up, down,
        r.expected > 0 ? 100.0 * r.delivered / r.expected : 0.0, recordSize, r.waitingKey,
        Quantile(errorsCm, 0.5), Quantile(errorsCm, 0.99), Quantile(errorsCm, 1.0));
    std::fflush(stdout);
    if (!ours) continue;
    downs.push_back(down);
    ups.push_back(up);
    recordSizes.push_back(recordSize);
    p50s.push_back(Quantile(errorsCm, 0.5));
    p99s.push_back(Quantile(errorsCm, 0.99));
    maxes.push_back(Quantile(errorsCm, 1.0));
  }
  std::printf("player record from template %s: %zu values, %.1f bytes on average\n", PLAYER_TEMPLATE, fields,
              Quantile(recordSizes, 0.5));
  std::printf("remote player interpolation error (median of 3): p50 %.2f cm, p99 %.2f cm, max %.2f cm\n",
              Quantile(p50s, 0.5), Quantile(p99s, 0.5), Quantile(maxes, 0.5));
  std::printf("bandwidth up per client (median of 3): %.0f B/s\n", Quantile(ups, 0.5));
  std::printf("bandwidth down per client (median of 3): %.0f B/s\n", Quantile(downs, 0.5));
  return 0;
}
