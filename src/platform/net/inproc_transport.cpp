#include "platform/net/inproc_transport.h"

#include <algorithm>
#include <string>

namespace fray::net {

namespace {
// xorshift64*: small, and the same on every platform (the standard distributions are not).
struct Random {
  uint64_t s;
  // A zero state would stay zero through every shift and xor, so a zero seed is replaced.
  explicit Random(uint64_t seed) : s(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  uint64_t Next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 2685821657736338717ull;
  }
  // The top 53 bits divided by 2^53 give a value in [0, 1) that a double holds exactly.
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
};

struct Packet {
  TransportEvent::Kind kind;
  Channel channel;
  std::vector<uint8_t> data;
  DisconnectCause cause;
  uint64_t sequence;  // for unreliable sequencing
};
}  // namespace

// One direction of a link.
struct Lane {
  // Keyed by arrival time, then by a running number, so packets due at the same moment come out in
  // the order they were pushed.
  std::map<std::pair<double, uint64_t>, Packet> inFlight;
  double lastReliableArrival = 0;
  uint64_t nextSequence = 1;
  uint64_t lastDeliveredSequence = 0;
};

struct InProcessNetwork::Link {
  PeerId id = 0;
  LinkConditions conditions;
  double cutFrom = 0, cutUntil = -1;  // an outage: nothing gets through in [cutFrom, cutUntil)
  Lane toServer, toClient;
  bool open = true;          // no disconnect sent yet
  bool serverKnows = false;  // the server end has seen CONNECTED
  double severedAt = -1;
  double timeout = 0;
  double serverTimeout = 0;
  End* client = nullptr;
};

struct InProcessNetwork::State {
  explicit State(uint64_t seed) : random(seed) {}
  Random random;
  double now = 0;
  uint64_t order = 0;
  PeerId nextId = 1;
  std::map<PeerId, std::unique_ptr<Link>> links;
  std::unique_ptr<End> server;

  bool Cut(const Link& link, double at) const { return at >= link.cutFrom && at < link.cutUntil; }

  void Push(Link& link, Lane& lane, Packet p) {
    const LinkConditions& c = link.conditions;
    double jitter = c.jitter > 0 ? random.Unit() * c.jitter : 0;
    double arrival = now + c.delay + jitter;
    if (p.kind == TransportEvent::Kind::RECEIVED && p.channel == Channel::UNRELIABLE) {
      if (c.loss > 0 && random.Unit() < c.loss) return;
      if (Cut(link, now) || Cut(link, arrival)) return;
      if (c.reorder > 0 && random.Unit() < c.reorder) arrival += c.reorderDelay;
      p.sequence = lane.nextSequence++;
      if (c.duplicate > 0 && random.Unit() < c.duplicate) {
        double again = arrival + (c.jitter > 0 ? random.Unit() * c.jitter : 0);
        lane.inFlight.emplace(std::make_pair(again, order++), p);
      }
    } else {
      // A lost reliable datagram is sent again after a round trip and a little; an outage holds it back
      // until the link is up again.
      if (p.kind == TransportEvent::Kind::RECEIVED && c.resendReliable)
        while (c.loss > 0 && random.Unit() < c.loss) arrival += 2 * c.delay + 0.1;
      if (Cut(link, now) || Cut(link, arrival)) arrival = std::max(arrival, link.cutUntil + c.delay);
      arrival = std::max(arrival, lane.lastReliableArrival);
      lane.lastReliableArrival = arrival;
    }
    lane.inFlight.emplace(std::make_pair(arrival, order++), std::move(p));
  }

  // Applies a new outage to what is already on the way.
  void CutInFlight(Link& link, Lane& lane) {
    std::map<std::pair<double, uint64_t>, Packet> kept;
    double lastReliable = 0;
    for (auto& [key, p] : lane.inFlight) {
      double arrival = key.first;
      bool unreliable = p.kind == TransportEvent::Kind::RECEIVED && p.channel == Channel::UNRELIABLE;
      if (Cut(link, arrival)) {
        if (unreliable) continue;
        arrival = link.cutUntil + link.conditions.delay;
      }
      if (!unreliable) lastReliable = arrival = std::max(arrival, lastReliable);
      kept.emplace(std::make_pair(arrival, key.second), std::move(p));
    }
    lane.inFlight.swap(kept);
    lane.lastReliableArrival = std::max(lane.lastReliableArrival, lastReliable);
  }

  // Moves what has arrived by `at` from a lane into events.
  void Drain(Lane& lane, double at, PeerId peer, bool sequenced, std::vector<TransportEvent>& out) {
    while (!lane.inFlight.empty() && lane.inFlight.begin()->first.first <= at) {
      Packet p = std::move(lane.inFlight.begin()->second);
      lane.inFlight.erase(lane.inFlight.begin());
      if (p.kind == TransportEvent::Kind::RECEIVED && p.channel == Channel::UNRELIABLE && sequenced) {
        if (p.sequence <= lane.lastDeliveredSequence) continue;
        lane.lastDeliveredSequence = p.sequence;
      }
      TransportEvent e;
      e.kind = p.kind;
      e.peer = peer;
      e.channel = p.channel;
      e.data = std::move(p.data);
      e.cause = p.cause;
      out.push_back(std::move(e));
    }
  }
};

class InProcessNetwork::End : public Transport {
 public:
  End(State& state, Link* link) : link(link), state(state) {}
  ~End() override {
    // Disconnect needs the link, so it comes first. Clearing the client's lane and pointer then
    // lets the server's Poll erase the link once the goodbye has been drained.
    if (link) {
      if (link->open) Disconnect(0);
      link->toClient.inFlight.clear();
      link->client = nullptr;
    }
  }

  void Poll(double now, std::vector<TransportEvent>& out, double) override {
    state.now = std::max(state.now, now);
    if (link) {
      PollSevered(*link, false, out);
      state.Drain(link->toClient, now, 0, link->conditions.sequenced, out);
      return;
    }
    for (auto& [id, l] : state.links) {
      PollSevered(*l, true, out);
      size_t before = out.size();
      state.Drain(l->toServer, now, id, l->conditions.sequenced, out);
      for (size_t i = before; i < out.size(); ++i)
        if (out[i].kind == TransportEvent::Kind::CONNECTED) {
          l->serverKnows = true;
          Packet ack{TransportEvent::Kind::CONNECTED, Channel::RELIABLE, {}, DisconnectCause::CLOSED, 0};
          state.Push(*l, l->toClient, std::move(ack));
        }
    }
    // Links that both sides have closed are forgotten.
    for (auto it = state.links.begin(); it != state.links.end();) {
      Link& l = *it->second;
      if (!l.open && !l.client && l.toServer.inFlight.empty() && l.toClient.inFlight.empty())
        it = state.links.erase(it);
      else
        ++it;
    }
  }

  void Send(PeerId peer, Channel channel, std::span<const uint8_t> data) override {
    Link* l = Target(peer);
    // A cut link still counts as open until the time-out is noticed, so both conditions are needed
    // to stop sending.
    if (!l || !l->open || l->severedAt >= 0) return;
    Packet p{TransportEvent::Kind::RECEIVED, channel, {data.begin(), data.end()}, DisconnectCause::CLOSED, 0};
    state.Push(*l, link ? l->toServer : l->toClient, std::move(p));
  }

  void Flush() override {}

  void Disconnect(PeerId peer) override {
    Link* l = Target(peer);
    if (!l || !l->open) return;
    l->open = false;
    // On a cut link no goodbye is queued; both ends learn of the end through PollSevered.
    if (l->severedAt >= 0) return;
    Packet p{TransportEvent::Kind::DISCONNECTED, Channel::RELIABLE, {}, DisconnectCause::CLOSED, 0};
    state.Push(*l, link ? l->toServer : l->toClient, std::move(p));
    // The side that disconnects hears of it too, as with a real transport.
    Packet local{TransportEvent::Kind::DISCONNECTED, Channel::RELIABLE, {}, DisconnectCause::LOCAL, 0};
    Lane& back = link ? l->toClient : l->toServer;
    // Due at the current clock, without delay or jitter, so this side's next poll at or after that
    // time reports it.
    back.inFlight.emplace(std::make_pair(state.now, state.order++), std::move(local));
  }

  std::string Describe(PeerId peer) const override {
    return "inproc#" + std::to_string(link ? link->id : peer);
  }

  Link* link;  // null on the server end

 private:
  Link* Target(PeerId peer) {
    if (link) return link;
    auto it = state.links.find(peer);
    return it == state.links.end() ? nullptr : it->second.get();
  }

  void PollSevered(Link& l, bool serverSide, std::vector<TransportEvent>& out) {
    if (l.severedAt < 0 || state.now < l.severedAt + (serverSide ? l.serverTimeout : l.timeout)) return;
    bool& told = serverSide ? toldServer[l.id] : toldClient;
    if (told) return;
    told = true;
    l.open = false;
    if (serverSide && !l.serverKnows) return;
    TransportEvent e;
    e.kind = TransportEvent::Kind::DISCONNECTED;
    e.peer = serverSide ? l.id : 0;
    e.cause = DisconnectCause::TIMED_OUT;
    out.push_back(std::move(e));
  }

  State& state;
  std::map<PeerId, bool> toldServer;
  bool toldClient = false;
};

InProcessNetwork::InProcessNetwork(uint64_t seed) : state(std::make_unique<State>(seed)) {
  state->server = std::make_unique<End>(*state, nullptr);
}

InProcessNetwork::~InProcessNetwork() {
  // Client ends must be gone by now; unhook any that are not so their destructors do nothing.
  for (auto& [id, l] : state->links)
    if (l->client) l->client->link = nullptr;
}

Transport& InProcessNetwork::Server() {
  return *state->server;
}

std::unique_ptr<Transport> InProcessNetwork::Connect(LinkConditions conditions) {
  auto link = std::make_unique<Link>();
  link->id = state->nextId++;
  link->conditions = conditions;
  // The end keeps a raw pointer to the link. Moving the unique_ptr into the map below does not
  // move the Link itself, so the pointer stays valid.
  auto end = std::make_unique<End>(*state, link.get());
  link->client = end.get();
  Packet hello{TransportEvent::Kind::CONNECTED, Channel::RELIABLE, {}, DisconnectCause::CLOSED, 0};
  state->Push(*link, link->toServer, std::move(hello));
  state->links.emplace(link->id, std::move(link));
  return end;
}

void InProcessNetwork::SetConditions(PeerId client, LinkConditions conditions) {
  auto it = state->links.find(client);
  // Packets already in flight keep the arrival time they were given.
  if (it != state->links.end()) it->second->conditions = conditions;
}

void InProcessNetwork::Outage(PeerId client, double seconds) {
  auto it = state->links.find(client);
  if (it == state->links.end()) return;
  Link& l = *it->second;
  l.cutFrom = state->now;
  l.cutUntil = state->now + seconds;
  state->CutInFlight(l, l.toServer);
  state->CutInFlight(l, l.toClient);
}

void InProcessNetwork::Sever(PeerId client, double timeoutSeconds, double serverTimeoutSeconds) {
  auto it = state->links.find(client);
  if (it == state->links.end()) return;
  Link& l = *it->second;
  l.severedAt = state->now;
  l.timeout = timeoutSeconds;
  l.serverTimeout = serverTimeoutSeconds < 0 ? timeoutSeconds : serverTimeoutSeconds;
  l.toServer.inFlight.clear();
  l.toClient.inFlight.clear();
}

}  // namespace fray::net
