// bench_send_queue: what the room server has waiting for one slow but reading member of a 12-player room at
// the default flush (20 ms), so the send queue limit can sit far above it. Eleven members stream a state
// record 20 times a second and call an RPC twice a second; the slow one services its host only every
// --service-ms. Prints the peak and median bytes waiting for it (queued or unacknowledged), median of three.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/enet_transport.h"
#include "platform/net/protocol.h"
#include "platform/net/server/room_server.h"

using namespace fray::net;

namespace {

using Clock = std::chrono::steady_clock;

// One client of the room. Its transport has a single peer, the server, which is why Send addresses
// peer 0. Poll sets the flags that Run waits on, and actor stays 0 until the join is confirmed.
struct Member {
  std::unique_ptr<EnetTransport> transport;
  bool connected = false, joined = false;
  int32_t actor = 0;
  double nextRecord = 0, nextRpc = 0;

  // Clears the buffer first, so all members can share one. Packets that fail to decode are
  // skipped, and of the decoded messages only JoinedRoom has an effect: the rest are received just
  // to drain the connection.
  void Poll(std::vector<TransportEvent>& events) {
    events.clear();
    transport->Poll(0, events);
    for (auto& e : events) {
      if (e.kind == TransportEvent::Kind::CONNECTED) connected = true;
      if (e.kind != TransportEvent::Kind::RECEIVED) continue;
      std::vector<Message> messages;
      std::string error;
      if (!DecodePacket(e.data, 1 << 24, messages, error)) continue;
      for (auto& m : messages)
        if (auto* j = std::get_if<JoinedRoom>(&m)) {
          joined = true;
          actor = j->actor;
        }
    }
  }
  template <class M>
  void Send(const M& m, Channel channel = Channel::RELIABLE) {
    std::vector<uint8_t> packet;
    AppendToPacket(packet, m);
    transport->Send(0, channel, packet);
  }
};

struct Figures {
  size_t peak = 0, median = 0;
  bool ok = false;
};

// Runs the server and every client on the calling thread, so nothing moves unless the loops below
// step or poll it. An early return leaves ok false, which main treats as a failed run.
Figures Run(int players, double serviceSeconds, double seconds) {
  Figures f;
  std::string error;
  auto server = EnetTransport::Listen(0, 64, error);
  if (!server) {
    std::fprintf(stderr, "bench_send_queue: %s\n", error.c_str());
    return f;
  }
  ServerSettings settings;
  RoomServer room(*server, settings, {});
  auto start = Clock::now();
  auto now = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  std::vector<Member> members(static_cast<size_t>(players));
  std::vector<TransportEvent> events;
  // One at a time, so the server numbers them 1 .. players; the last one is the slow reader.
  for (size_t i = 0; i < members.size(); ++i) {
    Member& m = members[i];
    m.transport = EnetTransport::Connect("127.0.0.1", server->Port(), error);
    if (!m.transport) return f;
    double limit = now() + 5;
    bool greeted = false;
    while (!m.joined && now() < limit) {
      room.Step(now(), 0.001);
      // Members already in the room are polled too, so their connections stay serviced while the
      // later ones join.
      for (size_t k = 0; k <= i; ++k) members[k].Poll(events);
      // Sent once, and only after the connection is up. Member 0 creates the room, and because the
      // loop waits for its join, the room exists before anyone else asks to enter.
      if (m.connected && !greeted) {
        greeted = true;
        m.Send(Hello{PROTOCOL_VERSION, "bench", "1.0", "eu", "p" + std::to_string(i)});
        if (i == 0)
          m.Send(CreateRoom{"r", static_cast<uint8_t>(players), true, true, {}, {}, true});
        else
          m.Send(JoinRoom{"r"});
      }
    }
    if (!m.joined) return f;
    // The view id is derived from the actor number, and the sending loop computes the same one, so
    // its records and RPCs refer to this object.
    m.Send(Instantiate{"Player", {}, {0, 0, 0, 1}, 0, {}, {m.actor * VIEW_ID_RANGE + 1}, false});
  }
  const PeerId slow = static_cast<PeerId>(players);
  std::vector<size_t> samples;
  std::vector<uint8_t> record(90, 7);  // about a player's transform and animator parameters, delta-coded
  // The settling second is added to the end of the loop as well, so sampling still covers the full
  // requested time.
  double begin = now(), nextService = begin, nextSample = begin + 1;  // a second to settle first
  while (now() < begin + seconds + 1) {
    double t = now();
    // Stops one short of the end: the last member sends no records or RPCs and is polled only on
    // its own schedule below.
    for (size_t i = 0; i + 1 < members.size(); ++i) {
      Member& m = members[i];
      int32_t view = m.actor * VIEW_ID_RANGE + 1;
      if (t >= m.nextRecord) {
        // Keeps the 50 ms pace but forgives a long delay. With nextRecord 0 at t = 0.30 it becomes
        // 0.25, then 0.30, then 0.35: three quick records instead of the seven that were due.
        m.nextRecord = std::max(m.nextRecord + 0.05, t - 0.05);
        ++record[0];
        m.Send(Stream{{StreamRecord{view, record}}}, Channel::UNRELIABLE);
      }
      if (t >= m.nextRpc) {
        m.nextRpc = std::max(m.nextRpc + 0.5, t - 0.5);
        m.Send(
            Rpc{view, "Shoot", static_cast<uint8_t>(RpcTarget::ALL), {Value(Vec3{1, 2, 3}), Value(25.0f)}});
      }
      m.Poll(events);
    }
    if (t >= nextService) {
      // Advances from the planned time, not from t, so a late pass does not stretch the average
      // interval.
      nextService += serviceSeconds;
      members.back().Poll(events);
    }
    room.Step(t, 0.0005);
    if (t >= nextSample) {
      // One sample every 5 ms gives about four per 20 ms flush, so the backlog is seen between
      // flushes as well as right after them.
      nextSample += 0.005;
      samples.push_back(server->Backlog(slow));
    }
  }
  if (samples.empty()) return f;
  std::sort(samples.begin(), samples.end());
  f.peak = samples.back();
  f.median = samples[samples.size() / 2];
  // A member that was disconnected makes the run invalid, since the backlog would no longer
  // describe a connected reader.
  f.ok = room.PeerCount() == members.size();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  UsePooledEnetMemory();
  int players = 12;
  double seconds = 5;
  // The first interval equals the default flush, the others are far slower. Passing --service-ms
  // replaces the whole list with one value.
  std::vector<int> serviceMs{20, 100, 500};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--players" && i + 1 < argc)
      players = std::max(2, std::atoi(argv[++i]));
    else if (a == "--seconds" && i + 1 < argc)
      seconds = std::max(1.0, std::atof(argv[++i]));
    else if (a == "--service-ms" && i + 1 < argc)
      serviceMs = {std::max(1, std::atoi(argv[++i]))};
    else {
      std::fprintf(stderr, "usage: bench_send_queue [--players N] [--seconds S] [--service-ms MS]\n");
      return 2;
    }
  }
  std::printf("%d-player room, flush %.0f ms, 20 state records/s and 2 RPCs/s per sender; limit %zu bytes\n",
              players, ServerSettings{}.flushInterval * 1000, ServerSettings{}.maxSendQueueBytes);
  for (int ms : serviceMs) {
    std::vector<size_t> peaks, medians;
    for (int run = 0; run < 3; ++run) {
      Figures f = Run(players, ms / 1000.0, seconds);
      if (!f.ok) {
        std::printf("service every %d ms: run %d failed (the room did not form or the reader was cut)\n", ms,
                    run);
        return 1;
      }
      peaks.push_back(f.peak);
      medians.push_back(f.median);
    }
    std::sort(peaks.begin(), peaks.end());
    std::sort(medians.begin(), medians.end());
    // Index 1 is the middle of three sorted values. Peaks and medians are sorted separately, so
    // the two printed figures can come from different runs.
    std::printf(
        "slow reader serviced every %4d ms: waiting for it peak %zu bytes, median %zu bytes (median of 3)\n",
        ms, peaks[1], medians[1]);
  }
  return 0;
}
