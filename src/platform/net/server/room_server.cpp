#include "platform/net/server/room_server.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <list>
#include <map>
#include <queue>
#include <random>
#include <unordered_map>

#include "platform/net/protocol.h"
#include "platform/net/server/cluster.h"
#include "platform/net/server/metrics.h"
#include "platform/net/stream_acks.h"
#include "platform/net/stream_codec.h"

namespace fray::net {

namespace {

constexpr size_t RELIABLE_FLUSH_BYTES = 16384;  // a recipient's queue is sent early past this
constexpr size_t MAX_VIEWS_PER_RECORD = 64;
// Least seconds between two hand-overs of this server's rooms to the cluster directory.
constexpr double CLUSTER_PUBLISH_INTERVAL = 0.2;
const char* const UNAVAILABLE_REASON = "the room directory is unreachable: no new rooms for now";

struct Room;
struct Lobby;

// What one receiver has acknowledged of one view: bit i of `held` is record `newest - i`.
struct AckWindow {
  uint16_t newest = 0;
  uint32_t held = 0;
  double at = 0;
};
constexpr double ACK_WINDOW_LIFE = 2.0;  // seconds an acknowledgement counts
// One record of a relay, as the receiver's acknowledgement of the relay will stand for it.
struct Relayed {
  int32_t viewId = 0;
  uint16_t seq = 0;
  int32_t controller = 0;  // its sender: an acknowledgement that comes after a new one took over means nothing
};
// A relay sent to a receiver, kept until its acknowledgement or until its number comes round again.
struct RelaySent {
  bool live = false;
  bool acked = false;
  uint8_t number = 0;
  double at = 0;
  std::vector<Relayed> records;
};
constexpr size_t RELAYS_KEPT = 64;  // more than a receiver tracks (STREAM_ACK_TRACKED)
constexpr double ACK_RETELL = 0.5;       // seconds before the sender hears an unchanged state again
// A member whose connection dropped (rather than one that left) finds its player properties again when it
// comes back with its rejoin token within this time; a room holds at most so many such players.
constexpr double DEPARTED_KEEP = 120;
constexpr size_t MAX_DEPARTED = 64;

struct Peer {
  PeerId id = 0;
  std::string address;  // as the transport describes it
  std::string host;     // the address without its port: what the per-address cap counts
  double connectedAt = 0;
  bool hello = false;
  bool closing = false;
  std::string appId, gameVersion, region, nickname;
  Lobby* lobby = nullptr;  // set at hello: the lobby of its application id and game version
  bool inLobby = false;    // receives room lists
  Room* room = nullptr;
  int32_t actor = 0;
  std::string rejoinToken;  // of its stay in `room`: what takes it back in after a dropped connection
  int32_t playerPropsIn = 0, roomPropsIn = 0;  // SetPlayerProps and SetRoomProps received, refused included
  double tokens = 0;
  double lastRefill = 0;
  double lastLimitLog = -1e9;
  uint32_t droppedSinceLog = 0;
  double byteTokens = 0;
  double lastByteRefill = 0;
  double lastByteLog = -1e9;
  uint32_t packetsDroppedForBytes = 0;
  size_t bytesDropped = 0;
  double lastStreamLog = -1e9;
  uint32_t droppedStreams = 0;  // for views it does not control
  uint32_t unknownStreams = 0;  // for views not (or no longer) in the room: usually a race, not abuse
  std::vector<uint8_t> reliableOut;
  Writer streamOut;  // encoded StreamRecords waiting for the next flush
  uint32_t streamCount = 0;
  uint64_t creating = 0;   // the ticket of its room name claim while the cluster answers
  bool queued = false;     // waiting in the flush queue
  bool overQueue = false;  // more waits for it than the server allows: cut off at the end of the step
  bool listOwed = false;   // a room list push was held back while its queue drained
  double flushAt = 0;      // when its queue goes out: its next slot on the flush grid
  double phase = 0;        // its slot within the flush interval, fixed for the connection
  double queuedAt = 0;     // when its first waiting message was queued
  // State records and acknowledgements wait on a grid of their own, coarser than the messages': a recipient
  // then gets one datagram of records per send interval of the senders, not one per flush slot. They also
  // leave with any flush of its messages before that.
  bool streamQueued = false;
  double streamAt = 0;
  double streamQueuedAt = 0;
  double streamPhase = 0;

  std::unordered_map<int32_t, AckWindow> streamAcks;  // as a receiver, per view
  std::vector<Relayed> relayPending;                 // as a receiver: the records of streamOut, in order
  std::array<RelaySent, RELAYS_KEPT> relays;         // as a receiver: the last relays, by number
  uint8_t relayNumber = 0;                           // of its next relay
  std::unordered_map<int32_t, uint8_t> streamEvery;   // as a receiver: views it needs thinned, and how
  std::vector<int32_t> acksDue;  // as a sender: views whose receivers acknowledged something new
};

struct Record {
  InstantiateRecord data;
};

struct Room {
  std::string name;
  Lobby* lobby = nullptr;
  uint8_t maxPlayers = 0;
  bool visible = true;
  bool open = true;
  bool cleanupOnLeave = true;
  PropertyTable props;
  std::vector<std::string> lobbyKeys;
  int32_t nextActor = 1;
  std::map<int32_t, Peer*> actors;  // ordered: the first is the master client
  std::vector<Peer*> members;       // the same peers in actor order, for the relay loops
  std::map<int32_t, PropertyTable> playerProps;
  std::list<Record> records;                // in creation order
  std::map<int32_t, size_t> memberRecords;  // per actor, the live records it instantiated as its own
  struct ViewRef {
    std::list<Record>::iterator record;
    size_t index;
  };
  std::unordered_map<int32_t, ViewRef> views;
  // Per streamed view: the sender its receivers' acknowledgements are about, and what it was told last.
  struct StreamAcks {
    int32_t controller = 0;
    bool due = false;
    bool told = false;
    uint16_t newest = 0;
    uint8_t held = 0;
    double toldAt = 0;
    uint16_t lastSeq = 0;  // of the last record relayed, to widen the next one's low byte against
  };
  std::unordered_map<int32_t, StreamAcks> streamAcks;
  // Player properties of members whose connection dropped, by rejoin token, for their way back in.
  struct Departed {
    PropertyTable props;
    double at = 0;
  };
  std::map<std::string, Departed> departed;

  int32_t Master() const { return actors.empty() ? 0 : actors.begin()->first; }
};

struct Lobby {
  std::string key;  // application id and game version, joined by a newline
  std::string appId, gameVersion;
  std::map<std::string, std::unique_ptr<Room>> rooms;
  std::vector<Peer*> members;  // receiving room lists
  size_t peers = 0;            // greeted peers of this application and version; at 0 the lobby goes
  bool dirty = false;
  bool owed = false;  // a member was skipped at the last push and still needs the list
  double lastPush = -1e9;
};

RefusedReason KickReason(RefuseCode code) {
  switch (code) {
    case RefuseCode::PROTOCOL_VERSION:
      return RefusedReason::PROTOCOL_VERSION;
    case RefuseCode::UNKNOWN_APPLICATION:
      return RefusedReason::UNKNOWN_APPLICATION;
    case RefuseCode::SERVER_FULL:
      return RefusedReason::SERVER_FULL;
    case RefuseCode::TOO_LARGE:
      return RefusedReason::TOO_LARGE;
    case RefuseCode::NOT_HELLO:
      return RefusedReason::NOT_HELLO;
    case RefuseCode::TOO_MANY_FROM_ADDRESS:
      return RefusedReason::TOO_MANY_FROM_ADDRESS;
    default:
      return RefusedReason::MALFORMED;
  }
}

// A peer's text in a log line: quoted, with quotes, backslashes and control characters escaped, so a room
// name or nickname cannot end the line or forge one of its own.
std::string Quote(const std::string& s) {
  static const char HEX[] = "0123456789abcdef";
  std::string out = "'";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          out += HEX[c >> 4];
          out += HEX[c & 15];
        } else {
          out += ch;
        }
    }
  }
  return out + "'";
}

std::string LobbyKey(const std::string& appId, const std::string& gameVersion) {
  return appId + '\n' + gameVersion;
}

// The IP address of a transport's description "address:port" (the whole text when it has no port).
std::string HostOf(const std::string& address) {
  auto colon = address.rfind(':');
  return colon == std::string::npos ? address : address.substr(0, colon);
}

}  // namespace

struct RoomServer::State {
  Transport& transport;
  ServerSettings settings;
  LogSink log;
  double now = 0;
  std::unordered_map<PeerId, std::unique_ptr<Peer>> peers;
  std::map<std::string, std::unique_ptr<Lobby>> lobbies;
  struct Due {
    double at;
    PeerId peer;
    bool operator>(const Due& o) const { return at > o.at; }
  };
  // Earliest first; entries of peers flushed early or gone are skipped when they come up.
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> dirty;
  PeerId nextPhase = 0;
  std::vector<TransportEvent> events;
  std::vector<Message> messages;
  std::vector<uint8_t> overRate;  // per message: the type of a property change dropped over the rate, or 0
  std::vector<std::span<const uint8_t>> parts;
  std::vector<StreamRecordView> views;
  std::vector<Message> ackMessages;  // the acknowledgements riding with a Stream
  std::deque<PeerId> ungreeted;  // in connection order, so the oldest is first to time out
  std::unordered_map<std::string, size_t> perAddress;
  // Cluster: room creations waiting for their name claim, and the others' rooms as last read.
  struct PendingCreate {
    PeerId peer;
    std::string lobby;
    CreateRoom request;
  };
  std::map<uint64_t, PendingCreate> pendingCreates;
  uint64_t nextTicket = 1;
  std::vector<ClaimResult> claims;
  std::shared_ptr<const RemoteRooms> remote;
  uint64_t remoteGeneration = 0;
  double lastPublish = -1e9;
  ServerCounters counters;
  Writer streamHead, streamPacket, record;  // kept from one use to the next
  std::vector<PeerId> overflowing;          // peers found over the send queue limit, cut off at step end
  std::random_device entropy;               // rejoin tokens

  State(Transport& t, ServerSettings s, LogSink l)
      : transport(t), settings(std::move(s)), log(std::move(l)) {}

  Cluster* GetCluster() const { return settings.cluster.get(); }

  void Log(const std::string& line) {
    if (log) log(line);
  }

  std::string Who(const Peer& p) const {
    std::string s = "peer " + std::to_string(p.id) + " (" + p.address;
    if (!p.nickname.empty()) s += ", " + Quote(p.nickname);
    if (p.room) s += ", actor " + std::to_string(p.actor) + " in " + Quote(p.room->name);
    return s + ")";
  }

  // ---- sending

  void MarkDirty(Peer& p) {
    if (!p.queued) {
      p.queued = true;
      p.queuedAt = now;
      p.flushAt = NextSlot(p);
      dirty.push(Due{p.flushAt, p.id});
    }
  }

  // Each peer flushes at fixed times, phase + k * interval, whatever the step that queued its message: a
  // long step that reads many datagrams at once then does not line their recipients' sends up into a burst,
  // and no message waits longer than the interval.
  double NextSlot(const Peer& p) const { return NextSlotOf(settings.flushInterval, p.phase); }
  double NextSlotOf(double interval, double phase) const {
    if (interval <= 0) return now;
    double k = std::floor((now - phase) / interval) + 1;
    return phase + k * interval;
  }
  // With no flush interval everything leaves at once, state records too.
  double StreamInterval() const {
    return settings.flushInterval <= 0 ? 0 : std::max(settings.flushInterval, settings.streamFlushInterval);
  }

  void MarkStreamDirty(Peer& p) {
    if (p.streamQueued) return;
    p.streamQueued = true;
    p.streamQueuedAt = now;
    p.streamAt = NextSlotOf(StreamInterval(), p.streamPhase);
    dirty.push(Due{p.streamAt, p.id});
  }

  // Whether a queue entry is still the peer's next send (entries of peers flushed early or gone are not).
  bool Live(const Due& due) const {
    auto it = peers.find(due.peer);
    if (it == peers.end()) return false;
    const Peer& p = *it->second;
    return (p.queued && p.flushAt == due.at) || (p.streamQueued && p.streamAt == due.at);
  }

  template <class M>
  void Send(Peer& p, const M& m) {
    if (p.closing && !std::is_same_v<M, Refused>) return;
    AppendToPacket(p.reliableOut, m);
    ++counters.messagesOut;
    if (p.reliableOut.size() >= RELIABLE_FLUSH_BYTES)
      FlushPeer(p);
    else
      MarkDirty(p);
  }

  // Appends one message encoded already (its length prefix included) to a recipient's queue.
  void SendEncoded(Peer& p, const std::vector<uint8_t>& one) {
    p.reliableOut.insert(p.reliableOut.end(), one.begin(), one.end());
    ++counters.messagesOut;
    if (p.reliableOut.size() >= RELIABLE_FLUSH_BYTES)
      FlushPeer(p);
    else
      MarkDirty(p);
  }

  template <class M>
  void SendRoom(Room& room, const M& m, const Peer* except) {
    // Encoded once, copied into each recipient's queue.
    std::vector<uint8_t> one;
    AppendToPacket(one, m);
    for (Peer* peer : room.members) {
      if (peer == except || peer->closing) continue;
      SendEncoded(*peer, one);
    }
  }

  // A lobby's room list as the messages that carry it, each encoded once for every recipient.
  std::vector<std::vector<uint8_t>> EncodedRoomList(const Lobby& lobby) const {
    std::vector<std::vector<uint8_t>> out;
    for (const RoomList& part : SplitRoomList(BuildRoomList(lobby).rooms))
      AppendToPacket(out.emplace_back(), part);
    return out;
  }

  void SendRoomList(Peer& p, const std::vector<std::vector<uint8_t>>& parts) {
    if (p.closing) return;
    for (const auto& part : parts) SendEncoded(p, part);
  }

  // What every receiver of a view holds, from their acknowledgements; false when there is nobody to ask.
  bool HeldByAll(const Room& room, const Peer& sender, int32_t viewId, uint16_t& newest,
                 uint8_t& held) const {
    bool any = false;
    uint16_t ref = 0;
    uint32_t all = 0;
    for (const Peer* m : room.members) {
      if (m == &sender || m->closing) continue;
      auto it = m->streamAcks.find(viewId);
      uint32_t bits = 0;
      uint16_t top = 0;
      if (it != m->streamAcks.end() && now - it->second.at <= ACK_WINDOW_LIFE) {
        bits = it->second.held;
        top = it->second.newest;
      }
      if (!any) {
        any = true;
        ref = top;
        all = bits;
        continue;
      }
      int d = static_cast<int16_t>(static_cast<uint16_t>(top - ref));
      all &= d >= 32 || d <= -32 ? 0 : d >= 0 ? bits >> d : bits << -d;
    }
    if (!any) return false;
    int first = 0;
    while (first < 32 && !((all >> first) & 1)) ++first;
    newest = static_cast<uint16_t>(ref - (first < 32 ? first : 0));
    held = first < 32 ? static_cast<uint8_t>(all >> first) : 0;
    return true;
  }

  // The acknowledgement messages due to a sender, appended to its unreliable packet while it has room.
  void AppendAcks(Peer& p, Writer& packet) {
    if (p.acksDue.empty()) return;
    size_t done = 0;
    StreamAcked acked;
    for (; done < p.acksDue.size(); ++done) {
      if (packet.bytes.size() + 16 + 8 * acked.views.size() > settings.maxUnreliableBytes) break;
      int32_t viewId = p.acksDue[done];
      if (!p.room) continue;
      auto it = p.room->streamAcks.find(viewId);
      if (it == p.room->streamAcks.end()) continue;
      Room::StreamAcks& state = it->second;
      state.due = false;
      if (state.controller != p.actor) continue;
      uint16_t newest;
      uint8_t held;
      if (!HeldByAll(*p.room, p, viewId, newest, held)) continue;
      // Unreliable: an unchanged state is told again now and then, in case the last telling was lost.
      if (state.told && state.newest == newest && state.held == held && now - state.toldAt < ACK_RETELL)
        continue;
      state.told = true;
      state.toldAt = now;
      state.newest = newest;
      state.held = held;
      acked.views.push_back(StreamAckedEntry{viewId, static_cast<uint8_t>(newest), held});
    }
    if (!acked.views.empty()) {
      // In ascending order the view IDs travel as small differences.
      std::sort(acked.views.begin(), acked.views.end(),
                [](const StreamAckedEntry& a, const StreamAckedEntry& b) { return a.viewId < b.viewId; });
      AppendToPacket(packet.bytes, acked);
      ++counters.messagesOut;
    }
    p.acksDue.erase(p.acksDue.begin(), p.acksDue.begin() + static_cast<long>(done));
    if (!p.acksDue.empty()) MarkStreamDirty(p);
  }

  void FlushStreams(Peer& p) {
    p.streamQueued = false;
    if (!p.streamCount && p.acksDue.empty()) return;
    // The packet is one StreamRelay message: [length][type][number][count][records...], built in buffers kept
    // from one flush to the next, then the sender's acknowledgements.
    streamPacket.bytes.clear();
    if (p.streamCount) {
      streamHead.bytes.clear();
      streamHead.U8(static_cast<uint8_t>(MessageType::StreamRelay));
      streamHead.U8(p.relayNumber);
      streamHead.VarU(p.streamCount);
      RelaySent& sent = p.relays[p.relayNumber % RELAYS_KEPT];
      sent.live = true;
      sent.acked = false;
      sent.number = p.relayNumber++;
      sent.at = now;
      sent.records.swap(p.relayPending);
      p.relayPending.clear();
      streamPacket.VarU(streamHead.bytes.size() + p.streamOut.bytes.size());
      streamPacket.bytes.insert(streamPacket.bytes.end(), streamHead.bytes.begin(), streamHead.bytes.end());
      streamPacket.bytes.insert(streamPacket.bytes.end(), p.streamOut.bytes.begin(), p.streamOut.bytes.end());
    }
    AppendAcks(p, streamPacket);
    if (streamPacket.bytes.empty()) return;
    transport.Send(p.id, Channel::UNRELIABLE, streamPacket.bytes);
    counters.bytesOut += streamPacket.bytes.size();
    ++counters.messagesOut;
    p.streamOut.bytes.clear();
    p.streamCount = 0;
  }

  void FlushPeer(Peer& p) {
    if (!p.reliableOut.empty()) {
      transport.Send(p.id, Channel::RELIABLE, p.reliableOut);
      counters.bytesOut += p.reliableOut.size();
      p.reliableOut.clear();
      CheckBacklog(p);
    }
    FlushStreams(p);
  }

  // Only reliable sends pile up for a peer that stops acknowledging (unreliable ones leave at once), so the
  // check follows each of them. The cut waits for the end of the step: it changes the room being sent to.
  void CheckBacklog(Peer& p) {
    if (p.overQueue || p.closing || !settings.maxSendQueueBytes) return;
    if (transport.Backlog(p.id) <= settings.maxSendQueueBytes) return;
    p.overQueue = true;
    overflowing.push_back(p.id);
  }

  // A peer that lets more wait for it than the limit leaves its room the ordinary way and is disconnected at
  // once, its queues dropped: a client that stopped reading cannot grow the server's memory.
  void CutOverflowing() {
    std::vector<PeerId> cut;
    while (!overflowing.empty()) {
      cut.swap(overflowing);
      for (PeerId id : cut) {
        auto it = peers.find(id);
        if (it == peers.end() || it->second->closing) continue;
        Peer& p = *it->second;
        std::string why = "send queue over " + std::to_string(settings.maxSendQueueBytes) + " bytes";
        counters.Refused(RefusedReason::SEND_QUEUE);
        Log("cut off " + Who(p) + ": " + why + " (" + std::to_string(transport.Backlog(p.id)) +
            " unacknowledged); disconnecting");
        RemoveFromRoom(p, why.c_str());
        LeaveLobby(p);
        p.reliableOut.clear();
        p.streamOut.bytes.clear();
        p.streamCount = 0;
        p.closing = true;
        transport.Drop(p.id);
      }
      cut.clear();
    }
  }

  // Whether a peer has a quarter of its allowance waiting: a room list, superseded by the next one anyway,
  // is held back from it until that drains, so a big lobby does not cut off a slow reader.
  bool Backlogged(const Peer& p) const {
    return settings.maxSendQueueBytes && transport.Backlog(p.id) > settings.maxSendQueueBytes / 4;
  }

  // A recipient's queue leaves at its next slot: one datagram per recipient per interval at most, and the
  // recipients' slots spread over the interval. Whether anything was queued for sending.
  bool QueueDue() {
    bool any = false;
    while (!dirty.empty() && dirty.top().at <= now) {
      Due due = dirty.top();
      dirty.pop();
      if (!Live(due)) continue;
      Peer& p = *peers.find(due.peer)->second;
      if (p.queued && p.flushAt == due.at) {
        p.queued = false;
        counters.FlushLatency(now - p.queuedAt);
        FlushPeer(p);
      } else {
        counters.FlushLatency(now - p.streamQueuedAt);
        FlushStreams(p);
      }
      any = true;
    }
    return any;
  }

  void FlushDue() {
    if (QueueDue()) transport.Flush();
  }

  // ---- refusals

  void Refuse(Peer& p, uint8_t type, const std::string& reason) {
    Log("refused " + Who(p) + " message " + MessageName(type) + ": " + reason);
    counters.Refused(RefusedReason::OPERATION);
    Send(p, OperationRefused{type, reason});
  }

  void Kick(Peer& p, RefuseCode code, uint8_t type, const std::string& reason) {
    if (p.closing) return;
    counters.Refused(KickReason(code));
    Log("refused " + Who(p) + " message " + (type ? MessageName(type) : "-") + ": " + reason +
        "; disconnecting");
    RemoveFromRoom(p, "disconnected by the server");
    LeaveLobby(p);
    p.reliableOut.clear();
    p.streamOut.bytes.clear();
    p.streamCount = 0;
    Send(p, Refused{static_cast<uint8_t>(code), reason});
    p.closing = true;
    FlushPeer(p);
    transport.Disconnect(p.id);
  }

  // ---- lobby

  void LeaveLobby(Peer& p) {
    if (!p.inLobby) return;
    auto& m = p.lobby->members;
    m.erase(std::remove(m.begin(), m.end(), &p), m.end());
    p.inLobby = false;
  }

  // The lobby-listed properties of a room, in the order of its listed keys; linear in both.
  static PropertyTable Listed(const Room& room) {
    PropertyTable out;
    if (room.lobbyKeys.empty()) return out;
    std::unordered_map<std::string_view, const Value*> values;
    values.reserve(room.props.size());
    for (const auto& [k, v] : room.props) values.emplace(k, &v);
    for (const auto& key : room.lobbyKeys)
      if (auto it = values.find(key); it != values.end()) out.emplace_back(key, *it->second);
    return out;
  }

  RoomList BuildRoomList(const Lobby& lobby) const {
    RoomList list;
    for (const auto& [name, room] : lobby.rooms) {
      if (!room->visible) continue;
      RoomEntry e;
      e.name = name;
      e.playerCount = static_cast<uint16_t>(std::min<size_t>(room->actors.size(), UINT16_MAX));
      e.maxPlayers = room->maxPlayers;
      e.open = room->open;
      e.props = Listed(*room);
      list.rooms.push_back(std::move(e));
    }
    if (const std::vector<ClusterRoom>* others = RemoteOf(lobby)) {
      for (const ClusterRoom& r : *others)
        if (r.visible && !lobby.rooms.count(r.entry.name)) list.rooms.push_back(r.entry);
      std::sort(list.rooms.begin(), list.rooms.end(),
                [](const RoomEntry& a, const RoomEntry& b) { return a.name < b.name; });
    }
    return list;
  }

  // The other servers' rooms of a lobby, or null.
  const std::vector<ClusterRoom>* RemoteOf(const Lobby& lobby) const {
    if (!remote) return nullptr;
    auto it = remote->find(lobby.key);
    return it == remote->end() ? nullptr : &it->second;
  }

  const ClusterRoom* FindRemote(const Lobby& lobby, const std::string& name) const {
    if (const std::vector<ClusterRoom>* others = RemoteOf(lobby))
      for (const ClusterRoom& r : *others)
        if (r.entry.name == name) return &r;
    return nullptr;
  }

  ClusterRoom Describe(const Room& room) const {
    ClusterRoom c;
    c.lobby = room.lobby->key;
    c.entry.name = room.name;
    c.entry.playerCount = static_cast<uint16_t>(std::min<size_t>(room.actors.size(), UINT16_MAX));
    c.entry.maxPlayers = room.maxPlayers;
    c.entry.open = room.open;
    c.entry.props = Listed(room);
    c.visible = room.visible;
    return c;
  }

  // ---- cluster

  void StepCluster() {
    Cluster* cluster = GetCluster();
    if (!cluster) return;
    claims.clear();
    cluster->TakeClaims(claims);
    for (const ClaimResult& c : claims) OnClaim(c);
    if (cluster->RemoteGeneration() != remoteGeneration) {
      remoteGeneration = cluster->RemoteGeneration();
      auto fresh = cluster->Remote();
      // Only the lobbies whose remote rooms changed push a new list.
      for (auto& [key, lobby] : lobbies) {
        auto a = remote ? remote->find(key) : RemoteRooms::const_iterator{};
        auto b = fresh->find(key);
        bool hadA = remote && a != remote->end(), hadB = b != fresh->end();
        bool same = hadA == hadB;
        if (same && hadA) {
          same = a->second.size() == b->second.size();
          for (size_t i = 0; same && i < a->second.size(); ++i)
            same = a->second[i].entry == b->second[i].entry && a->second[i].visible == b->second[i].visible;
        }
        if (!same) lobby->dirty = true;
      }
      remote = std::move(fresh);
    }
    if (now - lastPublish >= CLUSTER_PUBLISH_INTERVAL) {
      lastPublish = now;
      std::vector<ClusterRoom> mine;
      for (auto& [key, lobby] : lobbies)
        for (auto& [name, room] : lobby->rooms) mine.push_back(Describe(*room));
      cluster->Publish(std::move(mine));
    }
  }

  void OnClaim(const ClaimResult& c) {
    auto it = pendingCreates.find(c.ticket);
    if (it == pendingCreates.end()) return;
    PendingCreate pending = std::move(it->second);
    pendingCreates.erase(it);
    auto peerIt = peers.find(pending.peer);
    Peer* p = peerIt == peers.end() ? nullptr : peerIt->second.get();
    if (!p || p->closing || p->creating != c.ticket) {
      if (c.ok) GetCluster()->Release(pending.lobby, pending.request.name);
      return;
    }
    p->creating = 0;
    if (!c.ok) {
      if (c.unavailable)
        return FailCreate(*p, pending.request.name, RoomError::UNAVAILABLE, UNAVAILABLE_REASON);
      return FailCreate(*p, pending.request.name, RoomError::NAME_TAKEN, "a room of that name exists");
    }
    MakeRoom(*p, pending.request);
  }

  void PushRoomLists() {
    for (auto& [key, lobby] : lobbies) {
      if ((!lobby->dirty && !lobby->owed) || now - lobby->lastPush < settings.roomListInterval) continue;
      bool changed = lobby->dirty;
      lobby->dirty = lobby->owed = false;
      lobby->lastPush = now;
      if (lobby->members.empty()) continue;
      auto parts = EncodedRoomList(*lobby);
      for (Peer* p : lobby->members) {
        if (!changed && !p->listOwed) continue;
        if (Backlogged(*p)) {
          p->listOwed = lobby->owed = true;
          continue;
        }
        p->listOwed = false;
        SendRoomList(*p, parts);
      }
    }
  }

  // ---- rooms

  // A secret nobody can guess from the others: 128 bits from the system's random source, in hex.
  std::string NewRejoinToken() {
    static const char HEX[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
      uint32_t bits = entropy();
      for (int k = 0; k < 8; ++k, bits >>= 4) token += HEX[bits & 15];
    }
    return token;
  }

  // `rejoin` is the token of an earlier stay in the room, or empty.
  void JoinAsActor(Peer& p, Room& room, const std::string& rejoin = {}) {
    LeaveLobby(p);
    p.room = &room;
    p.actor = room.nextActor++;
    room.actors[p.actor] = &p;
    room.members.push_back(&p);
    PropertyTable& props = room.playerProps[p.actor];
    room.lobby->dirty = true;
    Log("join " + Quote(room.name) + " actor " + std::to_string(p.actor) + " " + Who(p));
    if (!rejoin.empty()) {
      auto back = room.departed.find(rejoin);
      if (back != room.departed.end() && now - back->second.at <= DEPARTED_KEEP) {
        props = std::move(back->second.props);
        Log("rejoin " + Quote(room.name) + " actor " + std::to_string(p.actor) +
            " takes back the properties of " + Quote(p.nickname));
      } else {
        Log("rejoin " + Quote(room.name) + " actor " + std::to_string(p.actor) +
            ": its token names no stay the room holds; it starts afresh");
      }
      if (back != room.departed.end()) room.departed.erase(back);
    }
    p.rejoinToken = NewRejoinToken();

    JoinedRoom joined;
    joined.name = room.name;
    joined.actor = p.actor;
    joined.master = room.Master();
    joined.maxPlayers = room.maxPlayers;
    joined.props = room.props;
    for (auto& [actor, peer] : room.actors)
      joined.players.push_back(PlayerEntry{actor, peer->nickname, room.playerProps[actor]});
    Send(p, joined);
    Send(p, RejoinToken{p.rejoinToken});
    for (const Record& r : room.records) Send(p, Instantiated{r.data});

    PlayerJoined announce;
    announce.player = PlayerEntry{p.actor, p.nickname, props};
    SendRoom(room, announce, &p);
  }

  void KeepDeparted(Room& room, const std::string& token, int32_t actor) {
    for (auto it = room.departed.begin(); it != room.departed.end();)
      it = now - it->second.at > DEPARTED_KEEP ? room.departed.erase(it) : std::next(it);
    if (room.departed.size() >= MAX_DEPARTED && !room.departed.count(token)) {
      auto oldest = std::min_element(room.departed.begin(), room.departed.end(),
                                     [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
      room.departed.erase(oldest);
    }
    room.departed[token] = Room::Departed{room.playerProps[actor], now};
  }

  void RemoveFromRoom(Peer& p, const char* why) {
    Room* room = p.room;
    if (!room) return;
    int32_t actor = p.actor;
    int32_t oldMaster = room->Master();
    room->actors.erase(actor);
    room->members.erase(std::find(room->members.begin(), room->members.end(), &p));
    if (std::string_view(why) != "left" && !p.rejoinToken.empty()) KeepDeparted(*room, p.rejoinToken, actor);
    p.rejoinToken.clear();
    room->playerProps.erase(actor);
    room->memberRecords.erase(actor);  // its records go, or become the room's
    p.streamAcks.clear();
    p.streamEvery.clear();
    p.acksDue.clear();
    p.relayPending.clear();
    p.streamOut.bytes.clear();
    p.streamCount = 0;
    p.relays = {};
    p.room = nullptr;
    p.actor = 0;
    Log("leave " + Quote(room->name) + " actor " + std::to_string(actor) + " " + Who(p) + ": " + why);

    for (auto it = room->records.begin(); it != room->records.end();) {
      InstantiateRecord& rec = it->data;
      if (!rec.roomObject && rec.creator == actor) {
        if (room->cleanupOnLeave) {
          SendRoom(*room, Destroyed{rec.viewIds.front(), actor}, nullptr);
          for (int32_t v : rec.viewIds) room->views.erase(v);
          it = room->records.erase(it);
          continue;
        }
        // Kept without its player: it becomes the room's.
        rec.roomObject = true;
        for (size_t i = 0; i < rec.owners.size(); ++i) {
          rec.owners[i] = 0;
          SendRoom(*room, OwnershipChanged{rec.viewIds[i], 0, actor}, nullptr);
        }
      } else {
        for (size_t i = 0; i < rec.owners.size(); ++i)
          if (rec.owners[i] == actor) {
            rec.owners[i] = 0;
            SendRoom(*room, OwnershipChanged{rec.viewIds[i], 0, actor}, nullptr);
          }
      }
      ++it;
    }
    SendRoom(*room, PlayerLeft{actor}, nullptr);

    Lobby* lobby = room->lobby;
    lobby->dirty = true;
    if (room->actors.empty()) {
      Log("room closed " + Quote(room->name));
      ++counters.roomsClosed;
      std::string name = room->name;  // the key must outlive the lookup in erase
      if (Cluster* cluster = GetCluster()) cluster->Release(lobby->key, name);
      lobby->rooms.erase(name);
      return;
    }
    if (room->Master() != oldMaster) {
      Log("master " + Quote(room->name) + " is now actor " + std::to_string(room->Master()));
      SendRoom(*room, MasterChanged{room->Master()}, nullptr);
    }
  }

  // ---- ownership helpers

  // The actor that controls a view now: its owner, or the master client for the room's.
  static int32_t Controller(const Room& room, const InstantiateRecord& rec, size_t index) {
    int32_t owner = rec.owners[index];
    return owner ? owner : room.Master();
  }

  Room::ViewRef* FindView(Room& room, int32_t viewId) {
    auto it = room.views.find(viewId);
    return it == room.views.end() ? nullptr : &it->second;
  }

  // ---- message handlers

  void OnHello(Peer& p, const Hello& m) {
    constexpr uint8_t T = static_cast<uint8_t>(MessageType::Hello);
    if (p.hello) return Refuse(p, T, "already greeted");
    if (m.protocolVersion != PROTOCOL_VERSION)
      return Kick(p, RefuseCode::PROTOCOL_VERSION, T,
                  "protocol version " + std::to_string(m.protocolVersion) + " is not this server's " +
                      std::to_string(PROTOCOL_VERSION));
    const auto& ids = settings.appIds;
    if (!ids.empty() && std::find(ids.begin(), ids.end(), m.appId) == ids.end())
      return Kick(p, RefuseCode::UNKNOWN_APPLICATION, T,
                  "application id " + Quote(m.appId) + " is not served here");
    std::string key = LobbyKey(m.appId, m.gameVersion);
    auto found = lobbies.find(key);
    if (found == lobbies.end()) {
      if (lobbies.size() >= settings.maxLobbies)
        return Kick(p, RefuseCode::SERVER_FULL, T,
                    "the server holds " + std::to_string(settings.maxLobbies) +
                        " lobbies (application and game version pairs), its limit; version " +
                        Quote(m.gameVersion) + " would be one more");
      auto lobby = std::make_unique<Lobby>();
      lobby->key = key;
      lobby->appId = m.appId;
      lobby->gameVersion = m.gameVersion;
      found = lobbies.emplace(key, std::move(lobby)).first;
      Log("lobby opened app " + Quote(m.appId) + " version " + Quote(m.gameVersion) + ": " +
          std::to_string(lobbies.size()) + " lobbies now");
    }
    p.hello = true;
    p.appId = m.appId;
    p.gameVersion = m.gameVersion;
    p.region = m.region;
    p.nickname = m.nickname;
    p.lobby = found->second.get();
    ++p.lobby->peers;
    Log("hello " + Who(p) + " app " + Quote(m.appId) + " version " + Quote(m.gameVersion));
    Send(p, Welcome{PROTOCOL_VERSION});
  }

  void OnMessage(Peer& p, const JoinLobby&) {
    if (p.room) return Refuse(p, static_cast<uint8_t>(MessageType::JoinLobby), "in a room");
    if (!p.inLobby) {
      p.inLobby = true;
      p.lobby->members.push_back(&p);
    }
    Send(p, JoinedLobby{});
    p.listOwed = false;
    SendRoomList(p, EncodedRoomList(*p.lobby));
  }

  void OnMessage(Peer& p, const SetNickname& m) {
    p.nickname = m.nickname;
    if (p.room) SendRoom(*p.room, NicknameChanged{p.actor, m.nickname}, &p);
  }

  void FailCreate(Peer& p, const std::string& name, RoomError code, const std::string& why) {
    Log("create refused " + Who(p) + " " + Quote(name) + ": " + why);
    if (code == RoomError::NAME_TAKEN)
      counters.Missed(RoomMiss::NAME_TAKEN);
    else
      counters.Refused(RefusedReason::ROOM);
    Send(p, RoomFailed{0, static_cast<uint8_t>(code), why});
  }

  void OnMessage(Peer& p, const CreateRoom& m) {
    auto fail = [&](RoomError code, const std::string& why) { FailCreate(p, m.name, code, why); };
    if (p.room) return fail(RoomError::BAD_REQUEST, "already in a room");
    if (p.creating) return fail(RoomError::BAD_REQUEST, "already creating a room");
    if (m.name.empty()) return fail(RoomError::BAD_REQUEST, "a room needs a name");
    Lobby& lobby = *p.lobby;
    if (lobby.rooms.count(m.name)) return fail(RoomError::NAME_TAKEN, "a room of that name exists");
    if (std::string why = OverLimits("the room's properties", {}, m.props); !why.empty())
      return fail(RoomError::BAD_REQUEST, why);
    if (m.lobbyKeys.size() > settings.maxPropertyKeys)
      return fail(RoomError::BAD_REQUEST, std::to_string(m.lobbyKeys.size()) +
                                              " lobby-listed keys, over the limit of " +
                                              std::to_string(settings.maxPropertyKeys));
    if (Cluster* cluster = GetCluster()) {
      // The name is the cluster's: the room is made once the directory has given it to this server.
      if (!cluster->Available()) return fail(RoomError::UNAVAILABLE, UNAVAILABLE_REASON);
      if (FindRemote(lobby, m.name)) return fail(RoomError::NAME_TAKEN, "a room of that name exists");
      for (const auto& [ticket, pending] : pendingCreates)
        if (pending.lobby == lobby.key && pending.request.name == m.name)
          return fail(RoomError::NAME_TAKEN, "a room of that name exists");
      uint64_t ticket = nextTicket++;
      p.creating = ticket;
      pendingCreates[ticket] = PendingCreate{p.id, lobby.key, m};
      ClusterRoom claim;
      claim.lobby = lobby.key;
      claim.entry = RoomEntry{m.name, 1, m.maxPlayers, m.open, {}};
      for (const auto& key : m.lobbyKeys)
        if (const Value* v = FindProperty(m.props, key)) claim.entry.props.emplace_back(key, *v);
      claim.visible = m.visible;
      cluster->Claim(ticket, claim);
      return;
    }
    MakeRoom(p, m);
  }

  void MakeRoom(Peer& p, const CreateRoom& m) {
    Lobby& lobby = *p.lobby;
    auto room = std::make_unique<Room>();
    room->name = m.name;
    room->lobby = &lobby;
    room->maxPlayers = m.maxPlayers;
    room->visible = m.visible;
    room->open = m.open;
    room->cleanupOnLeave = m.cleanupOnLeave;
    room->props = m.props;
    room->lobbyKeys = m.lobbyKeys;
    Room& r = *room;
    lobby.rooms.emplace(m.name, std::move(room));
    ++counters.roomsCreated;
    Log("room created " + Quote(m.name) + " by " + Who(p) + " max " + std::to_string(m.maxPlayers) + " app " +
        Quote(lobby.appId) + " version " + Quote(lobby.gameVersion));
    JoinAsActor(p, r);
  }

  void OnMessage(Peer& p, const JoinRoom& m) { Join(p, m.name, {}); }

  void OnMessage(Peer& p, const RejoinRoom& m) { Join(p, m.name, m.token); }

  // The connection of a stay that the server still holds, its drop not noticed yet, when the same stay
  // comes back on a new one (a phone that switched networks); null when there is none.
  Peer* StaleStay(Room& room, const std::string& token, const Peer& rejoiner) const {
    if (token.empty()) return nullptr;
    for (Peer* old : room.members)
      if (old != &rejoiner && !old->closing && old->rejoinToken == token) return old;
    return nullptr;
  }

  // The old connection goes at once, after the new one has joined (so the room stays open for it): its
  // properties went to the new one, its entities go as a leaver's do, and it is told why.
  void DropStaleStay(Peer& old, const Peer& rejoiner) {
    Log("rejoin " + Quote(old.room->name) + ": " + Who(old) + " is the same stay as " + Who(rejoiner) +
        "; dropping the old connection");
    old.rejoinToken.clear();  // nothing of it waits for another way back
    RemoveFromRoom(old, "its player came back on a new connection");
    LeaveLobby(old);
    old.reliableOut.clear();
    old.streamOut.bytes.clear();
    old.streamCount = 0;
    counters.Refused(RefusedReason::OPERATION);
    Send(old, Refused{static_cast<uint8_t>(RefuseCode::REPLACED), "the player came back on another connection"});
    old.closing = true;
    FlushPeer(old);
    transport.Disconnect(old.id);
  }

  void Join(Peer& p, const std::string& name, const std::string& token) {
    auto fail = [&](RoomError code, const std::string& why) {
      Log("join refused " + Who(p) + " " + Quote(name) + ": " + why);
      if (code == RoomError::NOT_FOUND)
        counters.Missed(RoomMiss::NOT_FOUND);
      else if (code == RoomError::FULL)
        counters.Missed(RoomMiss::FULL);
      else if (code == RoomError::CLOSED)
        counters.Missed(RoomMiss::CLOSED);
      else
        counters.Refused(RefusedReason::ROOM);
      Send(p, RoomFailed{1, static_cast<uint8_t>(code), why});
    };
    if (p.room) return fail(RoomError::BAD_REQUEST, "already in a room");
    if (p.creating) return fail(RoomError::BAD_REQUEST, "already creating a room");
    auto it = p.lobby->rooms.find(name);
    if (it == p.lobby->rooms.end()) {
      if (const ClusterRoom* r = FindRemote(*p.lobby, name)) {
        // Whether it is open and has room is that server's to say; it gets the join at once.
        Log("join " + Quote(name) + " sent to " + r->address + " " + Who(p));
        ++counters.redirects;
        return Send(p, RoomRedirect{name, r->address});
      }
      return fail(RoomError::NOT_FOUND, "no room of that name");
    }
    Room& room = *it->second;
    // A stay coming back on a new connection keeps its place: the old connection counts as gone.
    Peer* stale = StaleStay(room, token, p);
    if (!room.open && !stale) return fail(RoomError::CLOSED, "the room is closed");
    if (room.maxPlayers && room.actors.size() - (stale ? 1 : 0) >= room.maxPlayers)
      return fail(RoomError::FULL, "the room is full");
    ++counters.roomJoins;
    if (stale) KeepDeparted(room, token, stale->actor);
    JoinAsActor(p, room, token);
    if (stale) DropStaleStay(*stale, p);
  }

  void OnMessage(Peer& p, const LeaveRoom&) {
    if (!p.room) return Refuse(p, static_cast<uint8_t>(MessageType::LeaveRoom), "not in a room");
    RemoveFromRoom(p, "left");
    Send(p, LeftRoom{});
  }

  // Why a table would be over the property limits after a merge; empty when it stays within them.
  std::string OverLimits(const char* whose, const PropertyTable& into, const PropertyTable& changes) const {
    PropertyTableSize size = MergedSize(into, changes);
    if (size.keys <= settings.maxPropertyKeys && size.bytes <= settings.maxPropertyBytes) return {};
    return std::string(whose) + " would hold " + std::to_string(size.keys) + " keys in " +
           std::to_string(size.bytes) + " bytes, over the limit of " +
           std::to_string(settings.maxPropertyKeys) + " keys and " +
           std::to_string(settings.maxPropertyBytes) + " bytes";
  }

  // Property changes are numbered as they arrive, so that a refusal names the one the sender takes back.
  static bool IsPropertyChange(uint8_t type) {
    return type == static_cast<uint8_t>(MessageType::SetPlayerProps) ||
           type == static_cast<uint8_t>(MessageType::SetRoomProps);
  }
  int32_t CountPropertyChange(Peer& p, uint8_t type) {
    return type == static_cast<uint8_t>(MessageType::SetPlayerProps) ? ++p.playerPropsIn : ++p.roomPropsIn;
  }
  void RefuseProps(Peer& p, uint8_t type, int32_t index, const std::string& reason) {
    Log("refused " + Who(p) + " message " + MessageName(type) + " #" + std::to_string(index) + ": " + reason);
    counters.Refused(RefusedReason::OPERATION);
    Send(p, PropsRefused{type, index, reason});
  }

  void OnMessage(Peer& p, const SetPlayerProps& m) {
    constexpr uint8_t T = static_cast<uint8_t>(MessageType::SetPlayerProps);
    int32_t index = CountPropertyChange(p, T);
    if (!p.room) return RefuseProps(p, T, index, "not in a room");
    PropertyTable& props = p.room->playerProps[p.actor];
    if (std::string why = OverLimits("the player's properties", props, m.props); !why.empty())
      return RefuseProps(p, T, index, why);
    MergeProperties(props, m.props);
    SendRoom(*p.room, PlayerPropsChanged{p.actor, m.props}, &p);
  }

  void OnMessage(Peer& p, const SetRoomProps& m) {
    constexpr uint8_t T = static_cast<uint8_t>(MessageType::SetRoomProps);
    int32_t index = CountPropertyChange(p, T);
    if (!p.room) return RefuseProps(p, T, index, "not in a room");
    if (p.room->Master() != p.actor)
      return RefuseProps(p, T, index, "only the master client sets room properties");
    if (std::string why = OverLimits("the room's properties", p.room->props, m.props); !why.empty())
      return RefuseProps(p, T, index, why);
    MergeProperties(p.room->props, m.props);
    p.room->lobby->dirty = true;
    SendRoom(*p.room, RoomPropsChanged{p.actor, m.props}, &p);
  }

  void OnMessage(Peer& p, const Instantiate& m) {
    constexpr uint8_t T = static_cast<uint8_t>(MessageType::Instantiate);
    Room* room = p.room;
    if (!room) return Refuse(p, T, "not in a room");
    if (m.templateName.empty()) return Refuse(p, T, "no template name");
    if (m.viewIds.empty() || m.viewIds.size() > MAX_VIEWS_PER_RECORD)
      return Refuse(p, T, "bad number of view IDs");
    if (m.roomObject && room->Master() != p.actor)
      return Refuse(p, T, "only the master client instantiates room objects");
    if (room->records.size() >= settings.maxRecordsPerRoom)
      return Refuse(p, T, "too many networked entities");
    size_t& own = room->memberRecords[p.actor];
    if (!m.roomObject && own >= settings.maxObjectsPerMember)
      return Refuse(p, T,
                    "actor " + std::to_string(p.actor) + " has " + std::to_string(own) +
                        " live entities, the most one member may have");
    int64_t first = int64_t{p.actor} * VIEW_ID_RANGE + 1, last = first + VIEW_ID_RANGE - 2;
    for (size_t i = 0; i < m.viewIds.size(); ++i) {
      int32_t v = m.viewIds[i];
      if (v < first || v > last)
        return Refuse(
            p, T,
            "view ID " + std::to_string(v) + " is outside actor " + std::to_string(p.actor) + "'s range");
      if (room->views.count(v) ||
          std::find(m.viewIds.begin(), m.viewIds.begin() + i, v) != m.viewIds.begin() + i)
        return Refuse(p, T, "view ID " + std::to_string(v) + " is in use");
    }
    Record rec;
    rec.data.templateName = m.templateName;
    rec.data.position = m.position;
    rec.data.rotation = m.rotation;
    rec.data.group = m.group;
    rec.data.data = m.data;
    rec.data.viewIds = m.viewIds;
    rec.data.owners.assign(m.viewIds.size(), m.roomObject ? 0 : p.actor);
    rec.data.creator = p.actor;
    rec.data.roomObject = m.roomObject;
    rec.data.claimable = m.roomObject && m.claimable;
    if (!m.roomObject) ++own;
    auto it = room->records.insert(room->records.end(), std::move(rec));
    for (size_t i = 0; i < m.viewIds.size(); ++i) room->views[m.viewIds[i]] = Room::ViewRef{it, i};
    SendRoom(*room, Instantiated{it->data}, &p);
  }

  void OnMessage(Peer& p, const Destroy& m) {
    constexpr uint8_t T = static_cast<uint8_t>(MessageType::Destroy);
    Room* room = p.room;
    if (!room) return Refuse(p, T, "not in a room");
    Room::ViewRef* ref = FindView(*room, m.viewId);
    if (!ref) return Refuse(p, T, "no entity with view ID " + std::to_string(m.viewId));
    InstantiateRecord& rec = ref->record->data;
    bool allowed = rec.roomObject ? (p.actor == room->Master() || rec.owners[ref->index] == p.actor)
                                  : rec.creator == p.actor;
    if (!allowed)
      return Refuse(p, T,
                    "actor " + std::to_string(p.actor) + " may not destroy view " + std::to_string(m.viewId));
    auto recordIt = ref->record;
    if (!rec.roomObject) --room->memberRecords[rec.creator];
    int32_t firstView = rec.viewIds.front();
    for (int32_t v : rec.viewIds) room->views.erase(v);
    room->records.erase(recordIt);
    SendRoom(*room, Destroyed{firstView, p.actor}, &p);
  }

  // Who may say who owns a view: a room object the room holds (owner 0) goes to the master client, or, when
  // it is claimable (a vehicle's seat), to the first member that asks; a view someone owns changes hands
  // only when its owner (or, for the room's, the master client) hands it on. Anything else would let a
  // member take a driven car or the room's props from under their controller.
  void SetOwner(Peer& p, uint8_t type, int32_t viewId, int32_t actor) {
    Room* room = p.room;
    if (!room) return Refuse(p, type, "not in a room");
    Room::ViewRef* ref = FindView(*room, viewId);
    if (!ref) return Refuse(p, type, "no entity with view ID " + std::to_string(viewId));
    InstantiateRecord& rec = ref->record->data;
    int32_t owner = rec.owners[ref->index];
    auto refuse = [&](const std::string& why) {
      Log("ownership of view " + std::to_string(viewId) + " refused to " + Who(p) + ": " + why);
      counters.Refused(RefusedReason::OPERATION);
      Send(p, OwnershipRefused{viewId, owner, why});
    };
    if (!rec.roomObject) return refuse("it belongs to a player");
    if (actor != 0 && !room->actors.count(actor)) {
      Log("ownership of view " + std::to_string(viewId) + " for absent actor " + std::to_string(actor) +
          " goes back to the room, asked by " + Who(p));
      actor = 0;
    }
    bool controls = Controller(*room, rec, ref->index) == p.actor;
    bool claims = actor == p.actor && owner == 0 && rec.claimable;
    if (!controls && !claims)
      return refuse(owner ? "actor " + std::to_string(owner) + " owns it"
                          : std::string("the room holds it and only the master client takes it"));
    if (actor == owner) return Send(p, OwnershipChanged{viewId, actor, p.actor});  // the asker hears it still
    rec.owners[ref->index] = actor;
    SendRoom(*room, OwnershipChanged{viewId, actor, p.actor}, nullptr);
  }

  void OnMessage(Peer& p, const RequestOwnership& m) {
    SetOwner(p, static_cast<uint8_t>(MessageType::RequestOwnership), m.viewId, p.actor);
  }

  void OnMessage(Peer& p, const TransferOwnership& m) {
    SetOwner(p, static_cast<uint8_t>(MessageType::TransferOwnership), m.viewId, m.actor);
  }

  void OnMessage(Peer& p, const Rpc& m) {
    constexpr uint8_t T = static_cast<uint8_t>(MessageType::Rpc);
    Room* room = p.room;
    if (!room) return Refuse(p, T, "not in a room");
    bool sceneView = m.viewId > 0 && m.viewId < VIEW_ID_RANGE;
    if (!sceneView && !room->views.count(m.viewId))
      return Refuse(p, T, "RPC " + Quote(DescribeRpcMethod(m.method)) + " on unknown view " + std::to_string(m.viewId));
    RpcRelay relay{p.actor, m.viewId, m.method, m.args};
    if (static_cast<RpcTarget>(m.target) == RpcTarget::MASTER) {
      Peer* master = room->actors.begin()->second;
      if (master != &p) Send(*master, relay);
      return;
    }
    SendRoom(*room, relay, &p);
  }

  void OnStream(Peer& p, const std::vector<StreamRecordView>& records) {
    Room* room = p.room;
    if (!room) return;
    for (const StreamRecordView& r : records) {
      Room::ViewRef* ref = FindView(*room, r.viewId);
      if (!ref) {
        ++p.unknownStreams;
        counters.Refused(RefusedReason::STREAM_UNKNOWN_VIEW);
        continue;
      }
      if (Controller(*room, ref->record->data, ref->index) != p.actor) {
        ++p.droppedStreams;
        counters.Refused(RefusedReason::STREAM_NOT_OWNER);
        continue;
      }
      // What its receivers' acknowledgements of it will stand for. A new sender numbers its records afresh:
      // what was acknowledged of the old one means nothing.
      Room::StreamAcks& state = room->streamAcks[r.viewId];
      if (state.controller != p.actor) {
        for (Peer* m : room->members) m->streamAcks.erase(r.viewId);
        state = Room::StreamAcks{};
        state.controller = p.actor;
        StreamRecordSeq(r.data, 0, state.lastSeq);
      }
      Relayed relayed{r.viewId, 0, p.actor};
      if (StreamRecordSeq(r.data, state.lastSeq, relayed.seq) &&
          static_cast<int16_t>(static_cast<uint16_t>(relayed.seq - state.lastSeq)) > 0)
        state.lastSeq = relayed.seq;
      // Encoded once, appended to each recipient's queue.
      record.bytes.clear();
      EncodeStreamRecord(record, r.viewId, r.data);
      for (Peer* peer : room->members) {
        if (peer == &p || peer->closing) continue;
        if (!peer->streamEvery.empty()) {
          auto every = peer->streamEvery.find(r.viewId);
          if (every != peer->streamEvery.end() && !StreamRecordWanted(r.data, every->second)) continue;
        }
        size_t before = peer->streamOut.bytes.size();
        peer->streamOut.bytes.insert(peer->streamOut.bytes.end(), record.bytes.begin(), record.bytes.end());
        // Keep each relay packet within one datagram.
        if (peer->streamOut.bytes.size() + 8 > settings.maxUnreliableBytes && before > 0) {
          peer->streamOut.bytes.resize(before);
          FlushStreams(*peer);
          peer->streamOut.bytes.assign(record.bytes.begin(), record.bytes.end());
        }
        peer->relayPending.push_back(relayed);
        ++peer->streamCount;
        MarkStreamDirty(*peer);
      }
    }
    if ((p.droppedStreams || p.unknownStreams) && now - p.lastStreamLog >= 1.0) {
      Log("refused " + Who(p) + " message Stream: " + std::to_string(p.droppedStreams) +
          " state records for views it does not own, " + std::to_string(p.unknownStreams) +
          " for unknown views");
      p.droppedStreams = p.unknownStreams = 0;
      p.lastStreamLog = now;
    }
  }

  // One record a receiver holds, into its window of a view.
  void Hold(AckWindow& w, uint16_t seq) {
    int d = static_cast<int16_t>(static_cast<uint16_t>(seq - w.newest));
    if (w.held == 0 || now - w.at > ACK_WINDOW_LIFE || d >= 32 || d <= -32) {
      w.newest = seq;
      w.held = 1;
    } else if (d > 0) {
      w.held = w.held << d | 1;
      w.newest = seq;
    } else {
      w.held |= 1u << -d;
    }
    w.at = now;
  }

  // A receiver's acknowledgements of the relays it got: each record of them it kept, gathered per view for
  // the view's sender. A relay is counted once, however many acknowledgements repeat it. Records of views
  // gone or handed to another sender since they went are passed over: a race with a destruction or a
  // transfer.
  void OnMessage(Peer& p, const StreamAck& m) {
    Room* room = p.room;
    if (!room) return;
    for (int back = 0; back < STREAM_ACK_REACH; ++back) {
      if (back > 0 && !((m.earlier >> (back - 1)) & 1)) continue;
      auto number = static_cast<uint8_t>(m.newest - back);
      RelaySent& sent = p.relays[number % RELAYS_KEPT];
      if (!sent.live || sent.acked || sent.number != number || now - sent.at > ACK_WINDOW_LIFE) continue;
      sent.acked = true;
      for (size_t i = 0; i < sent.records.size(); ++i) {
        const Relayed& r = sent.records[i];
        bool missed = false;
        for (const StreamAckMiss& miss : m.misses) missed = missed || (miss.back == back && miss.index == i);
        if (missed) continue;
        auto state = room->streamAcks.find(r.viewId);
        if (state == room->streamAcks.end() || state->second.controller != r.controller ||
            !FindView(*room, r.viewId))
          continue;
        Hold(p.streamAcks[r.viewId], r.seq);
        auto owner = room->actors.find(r.controller);
        if (owner == room->actors.end() || state->second.due) continue;
        state->second.due = true;
        owner->second->acksDue.push_back(r.viewId);
        MarkStreamDirty(*owner->second);
      }
    }
  }

  // A receiver's wish for fewer records of some views (far away or out of sight). Views not in its room are
  // ignored, as acknowledgements of them are; an entry per view of the room at most.
  void OnMessage(Peer& p, const StreamRates& m) {
    Room* room = p.room;
    if (!room) return;
    for (const StreamRateEntry& e : m.rates) {
      if (e.every <= 1) {
        p.streamEvery.erase(e.viewId);
        continue;
      }
      if (!FindView(*room, e.viewId)) continue;
      p.streamEvery[e.viewId] = e.every;
    }
  }

  void OnMessage(Peer& p, const Stream& m) {
    views.clear();
    for (const StreamRecord& r : m.records) views.push_back(StreamRecordView{r.viewId, r.data});
    OnStream(p, views);
  }

  // Semantic checks that make a decoded message malformed; empty when it is fine.
  static std::string Invalid(const Message& m) {
    if (auto* rpc = std::get_if<Rpc>(&m)) {
      if (rpc->target > static_cast<uint8_t>(RpcTarget::MASTER)) return "unknown RPC target";
      if (rpc->method.id == 0 && rpc->method.name.empty()) return "RPC without a method name";
    }
    if (auto* a = std::get_if<StreamAck>(&m))
      for (const StreamAckMiss& miss : a->misses)
        if (miss.back >= STREAM_ACK_REACH || (miss.back > 0 && !((a->earlier >> (miss.back - 1)) & 1)))
          return "stream acknowledgement of a record in a relay it does not acknowledge";
    if (auto* r = std::get_if<StreamRates>(&m))
      for (const StreamRateEntry& e : r->rates)
        if (e.every != 1 && e.every != 2 && e.every != 4) return "stream rate other than 1, 2 or 4";
    if (auto* c = std::get_if<CreateRoom>(&m))
      for (const auto& [k, v] : c->props)
        if (k.empty()) return "empty property key";
    return {};
  }

  // ---- events

  // One message of the peer's budget; `type` names it in the log line of what was dropped.
  bool TakeToken(Peer& p, uint8_t type) {
    double rate = settings.maxMessagesPerSecond;
    p.tokens = std::min(2 * rate, p.tokens + (now - p.lastRefill) * rate);
    p.lastRefill = now;
    if (p.tokens >= 1) {
      p.tokens -= 1;
      return true;
    }
    ++p.droppedSinceLog;
    counters.Refused(RefusedReason::RATE_LIMIT);
    if (now - p.lastLimitLog >= 1.0) {
      Log("refused " + Who(p) + " message " + MessageName(type) + ": over " +
          std::to_string(static_cast<int>(rate)) + " messages per second, " +
          std::to_string(p.droppedSinceLog) + " dropped");
      p.lastLimitLog = now;
      p.droppedSinceLog = 0;
    }
    return false;
  }

  // A packet's bytes from the peer's byte budget, charged before any of it is decoded. A packet is let in
  // while the budget is not spent and may overdraw it, so even a budget below the largest packet admits one
  // now and then; the peer then waits until it is paid back.
  bool TakeBytes(Peer& p, size_t bytes, uint8_t type) {
    double rate = settings.maxBytesPerSecond;
    p.byteTokens = std::min(2 * rate, p.byteTokens + (now - p.lastByteRefill) * rate);
    p.lastByteRefill = now;
    if (p.byteTokens > 0) {
      p.byteTokens -= static_cast<double>(bytes);
      return true;
    }
    ++p.packetsDroppedForBytes;
    p.bytesDropped += bytes;
    counters.Refused(RefusedReason::BYTE_LIMIT);
    if (now - p.lastByteLog >= 1.0) {
      Log("refused " + Who(p) + " message " + MessageName(type) + ": over " +
          std::to_string(static_cast<long long>(rate)) + " bytes per second, " +
          std::to_string(p.packetsDroppedForBytes) + " packets of " + std::to_string(p.bytesDropped) +
          " bytes dropped undecoded");
      p.lastByteLog = now;
      p.packetsDroppedForBytes = 0;
      p.bytesDropped = 0;
    }
    return false;
  }

  void OnPacket(Peer& p, const TransportEvent& e) {
    if (p.closing) return;
    counters.bytesIn += e.data.size();
    size_t limit = e.channel == Channel::RELIABLE ? settings.maxReliableBytes : settings.maxUnreliableBytes;
    if (e.data.size() > limit)
      return Kick(
          p, RefuseCode::TOO_LARGE, 0,
          "packet of " + std::to_string(e.data.size()) + " bytes over the limit of " + std::to_string(limit));
    std::string error;
    // Framing is checked in one linear pass; nothing is decoded before the peer's budgets allow it.
    if (!SplitPacket(e.data, limit, parts, error))
      return Kick(p, RefuseCode::MALFORMED, 0, "malformed: " + error);
    counters.messagesIn += parts.size();
    uint8_t firstType = parts[0][0];
    if (!p.hello && firstType != static_cast<uint8_t>(MessageType::Hello))
      return Kick(p, RefuseCode::NOT_HELLO, firstType, "first message must be Hello");
    if (!TakeBytes(p, e.data.size(), firstType)) return;
    // The common case, one Stream message (with the sender's acknowledgements), is relayed without building
    // a message object for the records.
    constexpr uint8_t ACK = static_cast<uint8_t>(MessageType::StreamAck);
    if (firstType == static_cast<uint8_t>(MessageType::Stream) && p.hello &&
        std::all_of(parts.begin() + 1, parts.end(), [&](auto part) { return part[0] == ACK; })) {
      if (!TakeToken(p, firstType)) return;
      if (!DecodeStreamView(parts[0], views, error))
        return Kick(p, RefuseCode::MALFORMED, firstType, "malformed: " + error);
      ackMessages.clear();
      for (size_t i = 1; i < parts.size(); ++i) {
        if (!TakeToken(p, ACK)) continue;
        if (!DecodeMessage(parts[i], ackMessages.emplace_back(), error))
          return Kick(p, RefuseCode::MALFORMED, ACK, "malformed: " + error);
        if (std::string invalid = Invalid(ackMessages.back()); !invalid.empty())
          return Kick(p, RefuseCode::MALFORMED, ACK, "malformed: " + invalid);
      }
      OnStream(p, views);
      for (const Message& m : ackMessages) OnMessage(p, std::get<StreamAck>(m));
      return;
    }
    // Every message the budget lets through is decoded before any is handled, so a malformed one leaves the
    // room as it was.
    messages.clear();
    overRate.clear();
    for (auto part : parts) {
      if (!TakeToken(p, part[0])) {
        // A property change over the rate is answered in its turn: its sender believes it made.
        if (IsPropertyChange(part[0])) {
          messages.emplace_back();
          overRate.resize(messages.size());
          overRate.back() = part[0];
        }
        continue;
      }
      Message m;
      if (!DecodeMessage(part, m, error))
        return Kick(p, RefuseCode::MALFORMED, part[0], "malformed: " + error);
      std::string invalid = Invalid(m);
      if (!invalid.empty()) return Kick(p, RefuseCode::MALFORMED, part[0], "malformed: " + invalid);
      messages.push_back(std::move(m));
    }
    overRate.resize(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
      const Message& m = messages[i];
      if (p.closing) return;
      if (uint8_t type = overRate[i]) {
        if (p.hello) RefuseProps(p, type, CountPropertyChange(p, type), "over the message rate");
        continue;
      }
      if (!p.hello && !std::holds_alternative<Hello>(m))
        return Kick(p, RefuseCode::NOT_HELLO, TypeOfMessage(m), "first message must be Hello");
      std::visit(
          [&](const auto& x) {
            using M = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<M, std::monostate>) {
            } else if constexpr (std::is_same_v<M, Hello>) {
              OnHello(p, x);
            } else if constexpr (M::DIRECTION == Direction::TO_CLIENT) {
              Kick(p, RefuseCode::MALFORMED, static_cast<uint8_t>(M::TYPE), "not a message a client sends");
            } else {
              OnMessage(p, x);
            }
          },
          m);
    }
  }

  void OnEvent(TransportEvent& e) {
    switch (e.kind) {
      case TransportEvent::Kind::CONNECTED: {
        auto peer = std::make_unique<Peer>();
        peer->id = e.peer;
        peer->address = transport.Describe(e.peer);
        peer->host = HostOf(peer->address);
        peer->connectedAt = now;
        peer->tokens = 2 * settings.maxMessagesPerSecond;
        peer->lastRefill = now;
        peer->byteTokens = 2 * settings.maxBytesPerSecond;
        peer->lastByteRefill = now;
        // Golden-ratio steps: any number of peers in a row fill the interval evenly.
        double slot = std::fmod(static_cast<double>(nextPhase++) * 0.6180339887498949, 1.0);
        peer->phase = slot * std::max(settings.flushInterval, 0.0);
        peer->streamPhase = slot * StreamInterval();
        Peer& p = *peer;
        peers[e.peer] = std::move(peer);
        size_t fromHere = ++perAddress[p.host];
        ungreeted.push_back(p.id);
        Log("connect " + Who(p));
        const auto& free = settings.uncappedAddresses;
        if (peers.size() > settings.maxPeers)
          Kick(p, RefuseCode::SERVER_FULL, 0,
               "the server is full (" + std::to_string(settings.maxPeers) + " peers)");
        else if (settings.maxPeersPerAddress && fromHere > settings.maxPeersPerAddress &&
                 std::find(free.begin(), free.end(), p.host) == free.end())
          Kick(p, RefuseCode::TOO_MANY_FROM_ADDRESS, 0,
               std::to_string(fromHere - 1) + " connections from " + p.host +
                   " already, the most one address may have");
        break;
      }
      case TransportEvent::Kind::RECEIVED: {
        auto it = peers.find(e.peer);
        if (it != peers.end()) OnPacket(*it->second, e);
        break;
      }
      case TransportEvent::Kind::TOO_LARGE: {
        auto it = peers.find(e.peer);
        if (it == peers.end()) break;
        uint8_t type = 0;
        Reader r(e.data);
        uint64_t length;
        if (r.VarU(length)) r.U8(type);
        size_t limit =
            e.channel == Channel::RELIABLE ? settings.maxReliableBytes : settings.maxUnreliableBytes;
        Kick(*it->second, RefuseCode::TOO_LARGE, type,
             "packet of " + std::to_string(e.size) + " bytes over the limit of " + std::to_string(limit) +
                 ", refused before reassembly");
        break;
      }
      case TransportEvent::Kind::DISCONNECTED: {
        auto it = peers.find(e.peer);
        if (it == peers.end()) break;
        Peer& p = *it->second;
        Log("disconnect " + Who(p) + ": " + CauseName(e.cause));
        // A peer the server cut off ends with its own disconnect: counted as kicked, whatever ENet saw.
        counters.Disconnected(p.closing                               ? DisconnectKind::KICKED
                              : e.cause == DisconnectCause::TIMED_OUT ? DisconnectKind::TIMED_OUT
                                                                      : DisconnectKind::CLOSED);
        RemoveFromRoom(p, "disconnected");
        LeaveLobby(p);
        ReleaseLobby(p);
        if (auto a = perAddress.find(p.host); a != perAddress.end() && --a->second == 0) perAddress.erase(a);
        peers.erase(it);
        break;
      }
    }
  }

  // A lobby lives while a greeted peer of its application and version is connected.
  void ReleaseLobby(Peer& p) {
    Lobby* lobby = p.lobby;
    p.lobby = nullptr;
    if (!lobby || --lobby->peers > 0 || !lobby->rooms.empty()) return;
    Log("lobby closed app " + Quote(lobby->appId) + " version " + Quote(lobby->gameVersion) + ": " +
        std::to_string(lobbies.size() - 1) + " lobbies now");
    lobbies.erase(std::string(lobby->key));
  }

  // Connections that have not greeted in time are dropped, so idle ones cannot hold the slots.
  void ExpireUngreeted() {
    while (!ungreeted.empty()) {
      auto it = peers.find(ungreeted.front());
      if (it == peers.end() || it->second->hello || it->second->closing) {
        ungreeted.pop_front();
        continue;
      }
      Peer& p = *it->second;
      if (now - p.connectedAt < settings.helloTimeout) break;
      ungreeted.pop_front();
      Kick(p, RefuseCode::NOT_HELLO, 0, "no Hello within " + Seconds(settings.helloTimeout));
    }
  }

  static std::string Seconds(double s) {
    std::string t = std::to_string(s);
    t.erase(t.find_last_not_of('0') + 1);
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t + " s";
  }
};

RoomServer::RoomServer(Transport& transport, ServerSettings settings, LogSink log)
    : state(std::make_unique<State>(transport, std::move(settings), std::move(log))) {}

RoomServer::~RoomServer() = default;

void RoomServer::Step(double now, double waitSeconds) {
  State& s = *state;
  s.now = now;
  s.transport.Recycle(s.events);
  // What is due goes out with the poll's own pass over the peers rather than a flush of its own.
  s.QueueDue();
  s.transport.Poll(now, s.events, waitSeconds);
  for (auto& e : s.events) s.OnEvent(e);
  s.ExpireUngreeted();
  s.StepCluster();
  s.PushRoomLists();
  s.CutOverflowing();
  s.FlushDue();
}

bool RoomServer::NextDue(double now, double& seconds) const {
  auto& dirty = state->dirty;
  // Stale entries (peers flushed early or gone) are dropped here so the wait is the real one.
  while (!dirty.empty() && !state->Live(dirty.top())) dirty.pop();
  if (dirty.empty()) return false;
  seconds = std::max(0.0, dirty.top().at - now);
  return true;
}

size_t RoomServer::PeerCount() const {
  return state->peers.size();
}

size_t RoomServer::RoomCount() const {
  size_t n = 0;
  for (auto& [k, l] : state->lobbies) n += l->rooms.size();
  return n;
}

size_t RoomServer::LobbyCount() const {
  return state->lobbies.size();
}

std::vector<LobbyFigures> RoomServer::Lobbies() const {
  std::vector<LobbyFigures> out;
  for (auto& [key, l] : state->lobbies) out.push_back({l->appId, l->gameVersion, l->rooms.size(), l->peers});
  return out;
}

PeerQuality RoomServer::Quality() const {
  PeerQuality q;
  for (auto& [id, p] : state->peers) {
    double rtt, loss;
    if (p->closing || !state->transport.Quality(id, rtt, loss)) continue;
    ++q.measured;
    q.meanRoundTrip += rtt;
    q.meanLoss += loss;
    q.maxRoundTrip = std::max(q.maxRoundTrip, rtt);
    q.maxLoss = std::max(q.maxLoss, loss);
  }
  if (q.measured) {
    q.meanRoundTrip /= static_cast<double>(q.measured);
    q.meanLoss /= static_cast<double>(q.measured);
  }
  return q;
}

const ServerSettings& RoomServer::Settings() const {
  return state->settings;
}

const ServerCounters& RoomServer::Counters() const {
  return state->counters;
}

}  // namespace fray::net
