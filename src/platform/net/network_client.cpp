#include "platform/net/network_client.h"

#include <algorithm>

#include "platform/core/entity.h"
#include "platform/core/state_hasher.h"
#include "platform/core/world.h"
#include "platform/net/enet_transport.h"

namespace fray::net {

namespace {
constexpr size_t STREAM_PACKET_BYTES = 1000;  // below the server's unreliable limit, one datagram
constexpr size_t MAX_INCOMING_BYTES = 1 << 24;
constexpr double RELIABLE_FLUSH_INTERVAL = 0.02;  // seconds
constexpr int STILL_SENDS = 3;  // sends of a view's last still record, from the one before it moves again
constexpr double STREAM_INTEREST_INTERVAL = 0.25;  // seconds between two looks at the views' rates
// A property change the server has not refused in this time was applied: a refusal comes back within two
// of the transport's time-outs, or the connection is gone.
constexpr double PROPS_ANSWER_SECONDS = 20;

std::string KeyList(const PropertyTable& t) {
  std::string out;
  for (const auto& [k, v] : t) out += (out.empty() ? "'" : ", '") + k + "'";
  return out;
}
}  // namespace

NetworkClient::NetworkClient(World& world) : world_(world) {}

NetworkClient::~NetworkClient() {
  // Nothing will poll this transport again, so the goodbye has to be flushed here.
  if (transport_) {
    transport_->Disconnect(0);
    transport_->Flush();
  }
}

void NetworkClient::Log(const std::string& line, NetLogLevel level) {
  NetLogLevel wanted = logLevel_;
  if (wanted == NetLogLevel::FULL && !messageLogging_) wanted = NetLogLevel::INFORMATIONAL;
  if (level <= wanted) world_.GetLog().Write("net: " + line);
}

void NetworkClient::Fail(const std::string& line) {
  world_.GetLog().Error("net: " + line);
}

bool NetworkClient::Connect(const ConnectionSettings& settings, const std::string& gameVersion) {
  if (Connecting()) {
    Log("Connect to " + settings.host + ":" + std::to_string(settings.port) +
        " refused: a connection is under way");
    return false;
  }
  std::string error;
  auto t = EnetTransport::Connect(settings.host, settings.port, error, settings.connectTimeout);
  if (!t) {
    Fail("cannot connect to " + settings.host + ":" + std::to_string(settings.port) + ": " + error);
    return false;
  }
  t->HoldSendsForFlush();
  ConnectWith(std::move(t), settings, gameVersion);
  return true;
}

void NetworkClient::ConnectWith(std::unique_ptr<Transport> transport, const ConnectionSettings& settings,
                                const std::string& gameVersion) {
  if (transport_) Disconnect();
  Reset(false);
  transport_ = std::move(transport);
  settings_ = settings;
  gameVersion_ = gameVersion;
  refusal_.clear();
  playerBook_.sent = roomBook_.sent = 0;  // the server counts afresh on each connection
}

// Messages still waiting are sent ahead of the goodbye. The transport is kept: ReceiveNetwork
// later sees its DISCONNECTED event, clears the state and tells the listeners.
void NetworkClient::Disconnect() {
  if (!transport_) return;
  if (!reliableOut_.empty()) transport_->Send(0, Channel::RELIABLE, reliableOut_);
  reliableOut_.clear();
  transport_->Disconnect(0);
  transport_->Flush();
}

void NetworkClient::Reset(bool keepConnection) {
  // Networked entities go with the room; scene views stay with their scene.
  std::vector<Ref<Entity>> roots;
  for (auto& [id, ref] : views_)
    if (NetworkView* v = ref.Get(); v && !v->IsSceneView() && v->root_) roots.push_back(v->root_);
  for (auto& r : roots)
    if (r) world_.Destroy(*r);
  for (auto it = views_.begin(); it != views_.end();) {
    NetworkView* v = it->second.Get();
    if (!v || !v->IsSceneView())
      it = views_.erase(it);
    else
      ++it;
  }
  inRoom_ = false;
  roomRequested_ = false;
  roomName_.clear();
  roomProps_.clear();
  players_.clear();
  actor_ = master_ = 0;
  nextViewNumber_ = 1;
  acks_.Reset();
  streamRates_.clear();
  stillRepeats_.clear();
  appliedSeq_.clear();
  for (PropsBook* book : {&playerBook_, &roomBook_}) {
    book->confirmed.clear();
    book->pending.clear();
  }
  if (!keepConnection) {
    connected_ = welcomed_ = inLobby_ = false;
    redirectRoom_.clear();
    redirected_ = quietLobby_ = false;
    rooms_.clear();
    roomParts_.Reset();
    inbox_.clear();
    holding_ = false;
  }
}

template <class F>
void NetworkClient::Notify(F&& f) {
  for (NetworkListener* l : world_.FindObjectsOfType<NetworkListener>()) {
    auto* c = dynamic_cast<Component*>(l);
    if (!c || !c->IsActiveAndEnabled()) continue;
    try {
      f(*l);
    } catch (const DeadReferenceError& e) {
      world_.GetLog().Error(std::string("network callback ended: ") + e.what());
    }
  }
}

// The local copy changes at once. Before the connection opens no message is needed, because Hello
// carries the nickname.
void NetworkClient::SetNickname(const std::string& nickname) {
  nickname_ = nickname;
  if (auto it = players_.find(actor_); it != players_.end()) it->second.nickname = nickname;
  if (welcomed_) Queue(net::SetNickname{nickname});
}

void NetworkClient::CreateRoom(const std::string& name, const RoomOptions& o) {
  if (!welcomed_) return Log("CreateRoom " + name + " ignored: not connected");
  if (RoomRequestRefused("CreateRoom " + name)) return;
  // Blocks further room requests until the server answers, a redirect fails or the state is reset.
  roomRequested_ = true;
  Queue(net::CreateRoom{name, o.maxPlayers, o.visible, o.open, o.props, o.lobbyKeys, o.cleanupOnLeave});
}

void NetworkClient::JoinRoom(const std::string& name) {
  if (!welcomed_) return Log("JoinRoom " + name + " ignored: not connected");
  if (RoomRequestRefused("JoinRoom " + name)) return;
  roomRequested_ = true;
  redirected_ = false;
  SendJoin(name);
}

// With the token of an earlier stay the server gives this player its place and counts back.
void NetworkClient::SendJoin(const std::string& room) {
  auto token = rejoinTokens_.find(room);
  if (token == rejoinTokens_.end()) return Queue(net::JoinRoom{room});
  Log("rejoining " + room + " with the token of the last stay there", NetLogLevel::INFORMATIONAL);
  Queue(RejoinRoom{room, token->second});
}

// The room is on another server of the cluster: this connection ends and one to that server takes over, with
// the same nickname, and the join is sent there. Game code sees only the join's outcome.
void NetworkClient::FollowRedirect(const RoomRedirect& m) {
  if (redirected_ || !redirectRoom_.empty()) {
    // Sent on again: the directories disagree for now. Stay here, in this server's lobby.
    redirected_ = false;
    redirectRoom_.clear();
    quietLobby_ = true;
    Queue(JoinLobby{});
    Fail("join " + m.name + " sent on a second time, to " + m.address + ": giving up");
    roomRequested_ = false;
    Notify([&](NetworkListener& l) { l.OnJoinRoomFailed(RoomError::NOT_FOUND, "the room moved"); });
    return;
  }
  size_t colon = m.address.rfind(':');
  char* end = nullptr;
  long port = colon == std::string::npos ? 0 : std::strtol(m.address.c_str() + colon + 1, &end, 10);
  if (colon == std::string::npos || colon == 0 || !end || *end || port < 1 || port > 65535) {
    Fail("join " + m.name + ": the server sent a bad address '" + m.address + "'");
    roomRequested_ = false;
    Notify([&](NetworkListener& l) { l.OnJoinRoomFailed(RoomError::NOT_FOUND, "bad room server address"); });
    return;
  }
  std::string host = m.address.substr(0, colon);
  std::string error;
  std::unique_ptr<Transport> next;
  if (connector_) {
    next = connector_(host, static_cast<uint16_t>(port), settings_.connectTimeout, error);
  } else if (auto udp =
                 EnetTransport::Connect(host, static_cast<uint16_t>(port), error, settings_.connectTimeout)) {
    udp->HoldSendsForFlush();
    next = std::move(udp);
  }
  if (!next) {
    Fail("join " + m.name + ": cannot reach " + m.address + ": " + error);
    roomRequested_ = false;
    Notify([&](NetworkListener& l) {
      l.OnJoinRoomFailed(RoomError::NOT_FOUND, "cannot reach the room's server");
    });
    return;
  }
  Log("room " + m.name + " is on " + m.address + ": moving there", NetLogLevel::INFORMATIONAL);
  reliableOut_.clear();
  transport_->Disconnect(0);
  transport_->Flush();
  transport_ = std::move(next);
  playerBook_.sent = roomBook_.sent = 0;
  settings_.host = host;
  settings_.port = static_cast<uint16_t>(port);
  connected_ = welcomed_ = inLobby_ = false;
  redirectRoom_ = m.name;
  redirected_ = true;
}

// The move to the room's server failed: the join failed, and the connection is gone.
void NetworkClient::FailRedirect(const std::string& why) {
  std::string room = redirectRoom_;
  redirectRoom_.clear();
  redirected_ = false;
  roomRequested_ = false;
  Fail("join " + room + " on " + settings_.host + ":" + std::to_string(settings_.port) + " failed: " + why);
  Notify([&](NetworkListener& l) {
    l.OnJoinRoomFailed(RoomError::NOT_FOUND, "cannot reach the room's server");
  });
}

bool NetworkClient::RoomRequestRefused(const std::string& request) {
  if (inRoom_) {
    Log(request + " refused: already in room " + roomName_);
    return true;
  }
  if (roomRequested_) {
    Log(request + " refused: on the way into a room already");
    return true;
  }
  return false;
}

// This only asks. The room's state and entities stay until the server's LeftRoom arrives.
void NetworkClient::LeaveRoom() {
  if (!inRoom_) return;
  Queue(net::LeaveRoom{});
}

void NetworkClient::SetRoomProperties(const PropertyTable& changes) {
  if (!inRoom_) return;
  if (!IsMasterClient()) return Log("room properties are set by the master client only");
  MergeProperties(roomProps_, changes);
  Propose(roomBook_, changes);
  Queue(SetRoomProps{changes});
}

void NetworkClient::Propose(PropsBook& book, const PropertyTable& changes) {
  ConfirmOlder(book, 0, world_.Time() - PROPS_ANSWER_SECONDS);
  book.pending.push_back(PendingProps{++book.sent, world_.Time(), changes});
}

// Changes numbered below `index`, or sent before `before`, were applied by the server.
void NetworkClient::ConfirmOlder(PropsBook& book, int32_t index, double before) {
  while (!book.pending.empty() && (book.pending.front().index < index || book.pending.front().at < before)) {
    MergeProperties(book.confirmed, book.pending.front().changes);
    book.pending.pop_front();
  }
}

void NetworkClient::Reshow(const PropsBook& book, PropertyTable& shown,
                           const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    const Value* value = FindProperty(book.confirmed, key);
    for (const PendingProps& p : book.pending)
      if (const Value* v = FindProperty(p.changes, key)) value = v;
    if (value) {
      MergeProperties(shown, {{key, *value}});
    } else {
      std::erase_if(shown, [&](const auto& kv) { return kv.first == key; });
    }
  }
}

// The server did not apply one of this client's changes: the keys it held go back to what the server holds,
// under the changes sent after it, and the game hears of it as of any change.
void NetworkClient::OnPropsRefused(const PropsRefused& m) {
  bool player = m.messageType == static_cast<uint8_t>(MessageType::SetPlayerProps);
  if (!player && m.messageType != static_cast<uint8_t>(MessageType::SetRoomProps))
    return Fail("server refused a property change of unknown kind " + std::to_string(m.messageType));
  PropsBook& book = player ? playerBook_ : roomBook_;
  const char* what = player ? "player properties" : "room properties";
  ConfirmOlder(book, m.index, -1e18);
  if (book.pending.empty() || book.pending.front().index != m.index)
    return Log(std::string("server refused ") + what + " change #" + std::to_string(m.index) +
               " (no longer held here): " + m.reason);
  PropertyTable refused = std::move(book.pending.front().changes);
  book.pending.pop_front();
  std::vector<std::string> keys;
  for (const auto& [k, v] : refused) keys.push_back(k);
  Fail(std::string("server refused ") + what + " change #" + std::to_string(m.index) + " of " +
       KeyList(refused) + ": " + m.reason + "; back to the values it holds");
  if (!inRoom_) return;
  if (player) {
    auto it = players_.find(actor_);
    if (it == players_.end()) return;
    Reshow(book, it->second.props, keys);
    NetworkPlayer copy = it->second;
    Notify([&](NetworkListener& l) { l.OnPlayerPropertiesChanged(copy, keys); });
  } else {
    Reshow(book, roomProps_, keys);
    Notify([&](NetworkListener& l) { l.OnRoomPropertiesChanged(keys); });
  }
}

const NetworkPlayer* NetworkClient::LocalPlayer() const {
  return Player(actor_);
}

// The pointers lead into players_, so they should not be kept: a player who leaves or a reset of
// the room ends them.
std::vector<const NetworkPlayer*> NetworkClient::Players() const {
  std::vector<const NetworkPlayer*> out;
  for (auto& [a, p] : players_) out.push_back(&p);
  return out;
}

const NetworkPlayer* NetworkClient::Player(int actor) const {
  auto it = players_.find(actor);
  return it == players_.end() ? nullptr : &it->second;
}

void NetworkClient::SetLocalPlayerProperties(const PropertyTable& changes) {
  if (!inRoom_) return Log("player properties need a room");
  MergeProperties(players_[actor_].props, changes);
  Propose(playerBook_, changes);
  Queue(SetPlayerProps{changes});
}

// Null both for an unknown ID and for a view that is gone while its entry remains.
NetworkView* NetworkClient::FindView(int viewId) const {
  auto it = views_.find(viewId);
  return it == views_.end() ? nullptr : it->second.Get();
}

void NetworkClient::RegisterView(NetworkView& view) {
  if (NetworkView* old = FindView(view.viewID); old && old != &view)
    Fail("view ID " + std::to_string(view.viewID) + " is used twice ('" + old->GetEntity().Name() +
         "' and '" + view.GetEntity().Name() + "')");
  views_[view.viewID] = Ref<NetworkView>(&view);
}

void NetworkClient::UnregisterView(NetworkView& view) {
  auto it = views_.find(view.viewID);
  // The entry may belong to another view that has taken over the ID; that one has to stay
  // registered.
  if (it != views_.end() && (!it->second || it->second.Get() == &view)) views_.erase(it);
}

Entity* NetworkClient::Instantiate(const std::string& templateName, Vector3 position, Quaternion rotation,
                                   uint8_t group, ValueList data, bool roomObject) {
  if (!inRoom_) {
    Log("Instantiate " + templateName + " needs a room");
    return nullptr;
  }
  if (roomObject && !IsMasterClient()) {
    Log("Instantiate " + templateName + ": room objects are instantiated by the master client");
    return nullptr;
  }
  InstantiateRecord record;
  record.templateName = templateName;
  record.position = {position.x, position.y, position.z};
  record.rotation = {rotation.x, rotation.y, rotation.z, rotation.w};
  record.group = group;
  record.data = std::move(data);
  record.creator = actor_;
  record.roomObject = roomObject;
  // View IDs are allocated after the build, when the template's views are known; Build binds them.
  Entity* e = Build(record);
  if (!e) return nullptr;
  net::Instantiate m{templateName, record.position, record.rotation, group, record.data, {}, roomObject};
  for (NetworkView* v : e->GetComponentsInChildren<NetworkView>(true)) {
    m.viewIds.push_back(v->viewID);
    m.claimable = m.claimable || v->claimable;
  }
  m.claimable = m.claimable && roomObject;
  Queue(m);
  return e;
}

Entity* NetworkClient::Build(const InstantiateRecord& record) {
  if (!world_.HasTemplate(record.templateName)) {
    Fail("no template " + record.templateName + " to instantiate");
    return nullptr;
  }
  // Views are bound before any Awake of the new entity, so that its components know at once who owns it.
  bool bad = false;
  auto bind = [&](Entity& e) {
    auto views = e.GetComponentsInChildren<NetworkView>(true);
    bool local = record.viewIds.empty();
    if (views.empty() || (!local && views.size() != record.viewIds.size())) {
      Fail("template " + record.templateName + " has " + std::to_string(views.size()) +
           " network views, the record " + std::to_string(record.viewIds.size()));
      bad = true;
      return;
    }
    for (size_t i = 0; i < views.size(); ++i) {
      NetworkView& v = *views[i];
      if (local) {
        int id = FreeViewId();
        if (!id) {
          Fail("actor " + std::to_string(actor_) + " has no view IDs left");
          for (size_t k = 0; k < i; ++k) UnregisterView(*views[k]);
          bad = true;
          return;
        }
        v.viewID = id;
        v.owner_ = record.roomObject ? 0 : actor_;
      } else {
        v.viewID = record.viewIds[i];
        v.owner_ = i < record.owners.size() ? record.owners[i] : 0;
        v.claimable = record.claimable;
      }
      v.creator_ = record.creator;
      v.roomObject_ = record.roomObject;
      v.sceneView_ = false;
      v.data_ = record.data;
      v.root_ = Ref<Entity>(e);
      v.bound_ = true;
      RegisterView(v);
    }
  };
  building_ = &record.data;
  Entity* e = world_.Instantiate(
      record.templateName, {record.position.x, record.position.y, record.position.z},
      {record.rotation.x, record.rotation.y, record.rotation.z, record.rotation.w}, nullptr, bind);
  building_ = nullptr;
  if (!e) return nullptr;
  if (bad) {
    world_.Destroy(*e);
    return nullptr;
  }
  auto views = e->GetComponentsInChildren<NetworkView>(true);
  int first = views[0]->viewID;
  for (NetworkView* v : views) v->recordViewId_ = first;
  return e;
}

// If the range were 1000, actor 3 would get 3001 to 3999: the number after 999 is 1, and 0 is left
// out. IDs still in use are skipped, and 0 is returned when none is free.
int NetworkClient::FreeViewId() {
  // Numbers go round the actor's range, so the IDs of destroyed entities come back after a while; the
  // server sees the destruction before the reuse, as both travel on the reliable channel.
  for (int tries = 0; tries < VIEW_ID_RANGE - 1; ++tries) {
    int number = nextViewNumber_;
    nextViewNumber_ = nextViewNumber_ % (VIEW_ID_RANGE - 1) + 1;
    int id = actor_ * VIEW_ID_RANGE + number;
    if (!FindView(id)) return id;
  }
  return 0;
}

bool NetworkClient::Destroy(Entity& entity) {
  NetworkView* v = entity.GetComponentInChildren<NetworkView>(true);
  if (!v || !v->bound_ || v->IsSceneView() || !inRoom_) {
    Log("Destroy of '" + entity.Name() + "': not a networked entity");
    return false;
  }
  // A room object may be destroyed by the master or its owner. Any other entity belongs to its
  // creator in this respect, even if a view's ownership has passed to someone else.
  bool allowed = v->roomObject_ ? (IsMasterClient() || v->owner_ == actor_) : v->creator_ == actor_;
  if (!allowed) {
    Log("Destroy of '" + entity.Name() + "' refused: actor " + std::to_string(actor_) +
        " does not control it");
    return false;
  }
  // Queued first, because the view goes with the entity. The root is destroyed even when the
  // caller passed a child.
  Queue(net::Destroy{v->recordViewId_});
  Entity* root = v->root_ ? v->root_.Get() : &entity;
  world_.Destroy(*root);
  return true;
}

void NetworkClient::SendRpc(NetworkView& view, const std::string& method, RpcTarget target, ValueList args) {
  if (!inRoom_ || !view.bound_) return Log("RPC " + method + " needs a room and a bound view");
  bool runHere = target == RpcTarget::ALL || (target == RpcTarget::MASTER && IsMasterClient());
  bool send = !(target == RpcTarget::MASTER && IsMasterClient());
  if (send) Queue(net::Rpc{view.viewID, RpcMethodOf(method), static_cast<uint8_t>(target), args});
  Log("RPC " + method + " sent on view " + std::to_string(view.viewID), NetLogLevel::FULL);
  if (runHere) DeliverRpc(view, method, args, actor_);
}

void NetworkClient::DeliverRpc(NetworkView& view, const std::string& method, const ValueList& args,
                               int sender) {
  RpcInfo saved = currentRpc_;
  currentRpc_ = {sender, view.viewID};
  bool found = false;
  Ref<Entity> entity(&view.GetEntity());
  std::vector<Ref<Component>> targets;
  for (const auto& c : view.GetEntity().Components())
    if (c->IsAlive() && dynamic_cast<RpcReceiver*>(c.get())) targets.emplace_back(c.get());
  for (auto& ref : targets) {
    Component* c = ref.Get();
    if (!c) continue;
    RpcRegistry registry;
    dynamic_cast<RpcReceiver*>(c)->Rpcs(registry);
    for (auto& [name, call] : registry.handlers) {
      if (name != method) continue;
      found = true;
      std::string error;
      try {
        if (!call(*c, args, error))
          Fail("RPC " + method + " on view " + std::to_string(view.viewID) + " dropped: " + error);
      } catch (const DeadReferenceError& e) {
        world_.GetLog().Error("RPC " + method + " ended: " + e.what());
      }
    }
  }
  if (!found) Fail("RPC " + method + " on view " + std::to_string(view.viewID) + " dropped: no handler");
  currentRpc_ = saved;
}

template <class F>
void NetworkClient::TellOwnership(NetworkView& view, F&& f) {
  std::vector<Ref<Component>> targets;
  for (const auto& c : view.GetEntity().Components())
    if (c->IsAlive() && dynamic_cast<OwnershipListener*>(c.get())) targets.emplace_back(c.get());
  for (auto& ref : targets)
    if (Component* c = ref.Get()) f(*dynamic_cast<OwnershipListener*>(c));
}

void NetworkClient::LoadLevel(const std::string& scene) {
  // Set before the load starts, so that a SceneLoaded during LoadScene can clear it. Until then
  // messages wait in the inbox and no view states are sent.
  holding_ = true;
  world_.LoadScene(scene);
}

namespace {
void HashValue(const Value& v, StateHasher& h) {
  // The kind goes in first, so that the bool true and the int 1 do not hash alike.
  h.Int(static_cast<int64_t>(v.index()));
  auto one = [&h](const auto& x) {
    using X = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<X, bool> || std::is_same_v<X, int32_t>) {
      h.Int(x);
    } else if constexpr (std::is_same_v<X, float>) {
      h.Float(x);
    } else if constexpr (std::is_same_v<X, std::string>) {
      h.String(x);
    } else if constexpr (std::is_same_v<X, Vec3>) {
      for (float f : {x.x, x.y, x.z}) h.Float(f);
    } else {
      // A new element type fails to compile here until it gets a branch of its own.
      static_assert(std::is_same_v<X, Quat>);
      for (float f : {x.x, x.y, x.z, x.w}) h.Float(f);
    }
  };
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        // A string has a size too but is hashed as one value. Arrays put their length in front,
        // which marks where one ends and the next value starts.
        if constexpr (requires { x.size(); } && !std::is_same_v<X, std::string>) {
          h.Int(static_cast<int64_t>(x.size()));
          // The cast turns the proxy that a vector of bools yields into a real bool, which the
          // type tests above need.
          for (const auto& e : x) one(static_cast<typename X::value_type>(e));
        } else {
          one(x);
        }
      },
      v);
}

// By key, so that two clients that merged the same changes in another order hash alike.
void HashProperties(const PropertyTable& table, StateHasher& h) {
  std::vector<const std::pair<std::string, Value>*> sorted;
  for (const auto& kv : table) sorted.push_back(&kv);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  h.Int(static_cast<int64_t>(sorted.size()));
  for (const auto* kv : sorted) {
    h.String(kv->first);
    HashValue(kv->second, h);
  }
}
}  // namespace

void NetworkClient::HashState(StateHasher& h) const {
  // Outside a room this flag is all that is hashed.
  h.Int(inRoom_);
  if (!inRoom_) return;
  h.String(roomName_);
  h.Int(master_);
  h.Int(actor_);
  HashProperties(roomProps_, h);
  h.Int(static_cast<int64_t>(players_.size()));
  for (const auto& [actor, player] : players_) {
    h.Int(actor);
    h.String(player.nickname);
    HashProperties(player.props, h);
  }
}

void NetworkClient::SceneLoaded() {
  holding_ = false;
}

void NetworkClient::ReceiveNetwork() {
  if (!transport_) return;
  std::vector<TransportEvent> events;
  transport_->Poll(world_.Time(), events);
  for (auto& e : events) {
    switch (e.kind) {
      case TransportEvent::Kind::CONNECTED:
        connected_ = true;
        Queue(Hello{PROTOCOL_VERSION, settings_.appId, gameVersion_, settings_.region, nickname_});
        break;
      case TransportEvent::Kind::RECEIVED: {
        std::vector<Message> messages;
        std::string error;
        if (!DecodePacket(e.data, MAX_INCOMING_BYTES, messages, error)) {
          Fail("dropped a malformed packet from the server: " + error);
          break;
        }
        for (auto& m : messages) inbox_.push_back(std::move(m));
        break;
      }
      case TransportEvent::Kind::TOO_LARGE:
        Fail("refused a packet of " + std::to_string(e.size) + " bytes from the server");
        break;
      case TransportEvent::Kind::DISCONNECTED: {
        std::string why = refusal_.empty() ? CauseName(e.cause) : refusal_;
        Fail("disconnected: " + why);
        lastDisconnect_ = why;
        if (!redirectRoom_.empty()) FailRedirect(why);
        bool was = connected_;
        // What arrived before the disconnect is still delivered, unless a level load holds it.
        while (!inbox_.empty() && !holding_) {
          Message m = std::move(inbox_.front());
          inbox_.pop_front();
          Deliver(m);
        }
        Reset(false);
        transport_.reset();
        if (was || e.cause == DisconnectCause::REFUSED)
          Notify([&](NetworkListener& l) { l.OnDisconnectedFromService(e.cause, why); });
        return;
      }
    }
  }
  while (!inbox_.empty() && !holding_) {
    Message m = std::move(inbox_.front());
    inbox_.pop_front();
    Deliver(m);
  }
  ReportRefusals();
}

void NetworkClient::Deliver(const Message& m) {
  if (logLevel_ == NetLogLevel::FULL)
    Log(std::string("received ") + MessageName(TypeOfMessage(m)), NetLogLevel::FULL);
  std::visit(
      [&](const auto& x) {
        using M = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<M, Welcome>) {
          welcomed_ = true;
          Log("connected to " + settings_.host + " as " + settings_.appId + " " + gameVersion_,
              NetLogLevel::INFORMATIONAL);
          if (!redirectRoom_.empty()) {
            // Moved for a join: the game already saw this client connect.
            SendJoin(redirectRoom_);
            return;
          }
          Queue(JoinLobby{});
          Notify([](NetworkListener& l) { l.OnConnectedToService(); });
        } else if constexpr (std::is_same_v<M, Refused>) {
          refusal_ = x.reason;
        } else if constexpr (std::is_same_v<M, OperationRefused>) {
          bool roomRequest = x.messageType == static_cast<uint8_t>(MessageType::CreateRoom) ||
                             x.messageType == static_cast<uint8_t>(MessageType::JoinRoom);
          if (roomRequest) roomRequested_ = false;
          std::string line = std::string("server refused ") + MessageName(x.messageType) + ": " + x.reason;
          // A refused room request is the caller's to judge (it hears of it and may ask again); an RPC on a
          // view the server has just removed is the race of a respawn, nothing lost.
          bool race = x.messageType == static_cast<uint8_t>(MessageType::Rpc) &&
                      x.reason.find(" on unknown view ") != std::string::npos;
          if (roomRequest || race)
            Log(line);
          else
            Fail(line);
        } else if constexpr (std::is_same_v<M, JoinedLobby>) {
          inLobby_ = true;
          Log("in the lobby", NetLogLevel::INFORMATIONAL);
          if (quietLobby_) {
            quietLobby_ = false;
            return;
          }
          Notify([](NetworkListener& l) { l.OnJoinedLobby(); });
        } else if constexpr (std::is_same_v<M, net::RoomList>) {
          std::string error;
          switch (roomParts_.Add(x, rooms_, error)) {
            case RoomListAssembler::Result::COMPLETE:
              Notify([&](NetworkListener& l) { l.OnRoomListChanged(rooms_); });
              break;
            case RoomListAssembler::Result::REFUSED:
              Fail("refused a room list from the server: " + error);
              break;
            case RoomListAssembler::Result::PENDING:
              break;
          }
        } else if constexpr (std::is_same_v<M, RoomFailed>) {
          RoomError code = static_cast<RoomError>(x.code);
          roomRequested_ = false;
          if (x.operation == 1 && !redirectRoom_.empty()) {
            // The join failed on the room's server: stay there, in its lobby (the same cluster's list).
            redirectRoom_.clear();
            redirected_ = false;
            quietLobby_ = true;
            Queue(JoinLobby{});
          }
          if (x.operation == 0)
            Notify([&](NetworkListener& l) { l.OnCreateRoomFailed(code, x.message); });
          else
            Notify([&](NetworkListener& l) { l.OnJoinRoomFailed(code, x.message); });
        } else if constexpr (std::is_same_v<M, RoomRedirect>) {
          FollowRedirect(x);
        } else if constexpr (std::is_same_v<M, JoinedRoom>) {
          redirectRoom_.clear();
          redirected_ = false;
          inLobby_ = false;
          inRoom_ = true;
          roomRequested_ = false;
          roomName_ = x.name;
          actor_ = x.actor;
          master_ = x.master;
          Log("master client is now actor " + std::to_string(master_), NetLogLevel::INFORMATIONAL);
          roomProps_ = x.props;
          players_.clear();
          nextViewNumber_ = 1;
          for (const auto& p : x.players)
            players_[p.actor] = NetworkPlayer{p.actor, p.nickname, p.props, p.actor == actor_};
          roomBook_ = PropsBook{x.props, {}, roomBook_.sent};
          playerBook_ = PropsBook{players_[actor_].props, {}, playerBook_.sent};
          Log("joined room " + roomName_ + " as actor " + std::to_string(actor_), NetLogLevel::INFORMATIONAL);
          Notify([](NetworkListener& l) { l.OnJoinedRoom(); });
        } else if constexpr (std::is_same_v<M, RejoinToken>) {
          if (inRoom_) rejoinTokens_[roomName_] = x.token;
        } else if constexpr (std::is_same_v<M, PropsRefused>) {
          OnPropsRefused(x);
        } else if constexpr (std::is_same_v<M, LeftRoom>) {
          rejoinTokens_.erase(roomName_);  // left on purpose: the room keeps nothing of this stay
          Reset(true);
          Queue(JoinLobby{});
          Notify([](NetworkListener& l) { l.OnLeftRoom(); });
        } else if constexpr (std::is_same_v<M, PlayerJoined>) {
          players_[x.player.actor] = NetworkPlayer{x.player.actor, x.player.nickname, x.player.props, false};
          NetworkPlayer p = players_[x.player.actor];
          Log("actor " + std::to_string(p.actor) + " entered", NetLogLevel::INFORMATIONAL);
          Notify([&](NetworkListener& l) { l.OnPlayerEntered(p); });
        } else if constexpr (std::is_same_v<M, PlayerLeft>) {
          auto it = players_.find(x.actor);
          if (it == players_.end()) return;
          NetworkPlayer p = it->second;
          players_.erase(it);
          Log("actor " + std::to_string(p.actor) + " left", NetLogLevel::INFORMATIONAL);
          Notify([&](NetworkListener& l) { l.OnPlayerLeft(p); });
        } else if constexpr (std::is_same_v<M, MasterChanged>) {
          master_ = x.master;
          Log("master client is now actor " + std::to_string(master_), NetLogLevel::INFORMATIONAL);
          if (const NetworkPlayer* p = Player(master_)) {
            NetworkPlayer copy = *p;
            Notify([&](NetworkListener& l) { l.OnMasterSwitched(copy); });
          }
        } else if constexpr (std::is_same_v<M, PlayerPropsChanged>) {
          auto it = players_.find(x.actor);
          if (it == players_.end()) return;
          std::vector<std::string> keys;
          for (const auto& [k, v] : x.props) keys.push_back(k);
          if (x.actor == actor_) {
            // Only this client writes its own; should the server ever say otherwise, it is the truth.
            MergeProperties(playerBook_.confirmed, x.props);
            Reshow(playerBook_, it->second.props, keys);
          } else {
            MergeProperties(it->second.props, x.props);
          }
          NetworkPlayer copy = it->second;
          Notify([&](NetworkListener& l) { l.OnPlayerPropertiesChanged(copy, keys); });
        } else if constexpr (std::is_same_v<M, RoomPropsChanged>) {
          // Applied by the server before this client's changes still on their way, which then win.
          MergeProperties(roomBook_.confirmed, x.props);
          std::vector<std::string> keys;
          for (const auto& [k, v] : x.props) keys.push_back(k);
          Reshow(roomBook_, roomProps_, keys);
          Notify([&](NetworkListener& l) { l.OnRoomPropertiesChanged(keys); });
        } else if constexpr (std::is_same_v<M, NicknameChanged>) {
          if (auto it = players_.find(x.actor); it != players_.end()) it->second.nickname = x.nickname;
        } else if constexpr (std::is_same_v<M, Instantiated>) {
          if (buildFilter_) {
            if (std::string why = buildFilter_(x.record); !why.empty()) {
              // A flood of them is one line a second.
              ++buildRefusals_;
              if (world_.Time() - buildRefusalLoggedAt_ >= 1.0) {
                Log("instantiation of '" + x.record.templateName + "' by actor " +
                    std::to_string(x.record.creator) + " not built: " + why + " (" +
                    std::to_string(buildRefusals_) + " refused)");
                buildRefusalLoggedAt_ = world_.Time();
                buildRefusals_ = 0;
              }
              return;
            }
          }
          Build(x.record);
        } else if constexpr (std::is_same_v<M, Destroyed>) {
          NetworkView* v = FindView(x.viewId);
          if (!v) return;
          Entity* root = v->root_ ? v->root_.Get() : &v->GetEntity();
          world_.Destroy(*root);
        } else if constexpr (std::is_same_v<M, OwnershipChanged>) {
          NetworkView* v = FindView(x.viewId);
          if (!v) return;
          v->owner_ = x.owner;
          TellOwnership(*v, [&](OwnershipListener& l) { l.OnOwnershipChanged(x.owner, x.by); });
        } else if constexpr (std::is_same_v<M, OwnershipRefused>) {
          Log("server refused the ownership of view " + std::to_string(x.viewId) + ": " + x.reason);
          NetworkView* v = FindView(x.viewId);
          if (!v) return;
          v->owner_ = x.owner;
          TellOwnership(*v, [&](OwnershipListener& l) { l.OnOwnershipRefused(x.owner, x.reason); });
        } else if constexpr (std::is_same_v<M, RpcRelay>) {
          const std::string* method = RpcMethodName(x.method);
          if (!method)
            return Fail("RPC " + DescribeRpcMethod(x.method) + " from actor " + std::to_string(x.sender) +
                        " dropped: past the end of this client's table of RPC names");
          NetworkView* v = FindView(x.viewId);
          if (!v) return Log("RPC " + *method + " for unknown view " + std::to_string(x.viewId) + " dropped");
          DeliverRpc(*v, *method, x.args, x.sender);
        } else if constexpr (std::is_same_v<M, StreamRelay>) {
          // A copy of a relay (a duplicated datagram) is read again, harmlessly, but not counted again.
          bool counted = acks_.Received(x.packet, world_.Time());
          for (size_t i = 0; i < x.records.size(); ++i) {
            bool kept = ReadStream(x.records[i]);
            if (counted) acks_.Record(static_cast<uint16_t>(i), kept);
          }
        } else if constexpr (std::is_same_v<M, StreamAcked>) {
          for (const StreamAckedEntry& e : x.views) {
            NetworkView* v = FindView(e.viewId);
            if (v && v->IsMine() && v->encoding_) v->encoder_.AcknowledgeLow(e.newest, e.held);
          }
        }
      },
      m);
}

void NetworkClient::ReportRefusals() {
  if (!refusedSinceLog_ || world_.Time() - refusedLoggedAt_ < 1.0) return;
  Fail("dropped " + std::to_string(refusedSinceLog_) +
       " state record(s) that did not decode (last: " + lastRefusal_ + ")");
  refusedSinceLog_ = 0;
  refusedLoggedAt_ = world_.Time();
}

// Whether the record was kept as a base, which its relay's acknowledgement will tell the server.
bool NetworkClient::ReadStream(const StreamRecord& record) {
  NetworkView* v = FindView(record.viewId);
  if (!v || v->IsMine()) return false;
  // Another sender numbers its records afresh.
  int sender = v->owner_ ? v->owner_ : master_;
  if (sender != v->decodingFor_) {
    v->decoder_.Reset();
    appliedSeq_.erase(record.viewId);
    v->decodingFor_ = sender;
  }
  ValueList values;
  std::string error;
  switch (v->decoder_.Decode(record.data, values, error)) {
    case StreamDecodeResult::NEED_KEY:
      ++receipts_.waited;
      return false;
    case StreamDecodeResult::MALFORMED: {
      // A bad link or a bad peer can send these by the hundred: one line a second tells the story.
      ++refusedRecords_;
      ++refusedSinceLog_;
      lastRefusal_ = "view " + std::to_string(record.viewId) + ": " + error;
      ReportRefusals();
      return false;
    }
    case StreamDecodeResult::OK:
      ++receipts_.decoded;
      receipts_.full += v->decoder_.LastFull();
      break;
  }
  // Every record kept as a base is acknowledged, through its relay: a view's sender needs a base that every
  // receiver holds.
  bool kept = v->decoder_.LastStored();
  // A record sent again (a still one, see SendNetwork) or a late one is kept as a base, but the copy has
  // newer values already.
  uint16_t seq = v->decoder_.LastSeq();
  auto [applied, first] = appliedSeq_.emplace(record.viewId, seq);
  if (!first && static_cast<int16_t>(static_cast<uint16_t>(seq - applied->second)) <= 0) return kept;
  applied->second = seq;
  if (!v->ReadRecord(values, error))
    Fail("state record for view " + std::to_string(record.viewId) + " does not match: " + error);
  return kept;
}

uint8_t NetworkClient::StreamEvery(int viewId) const {
  auto it = streamRates_.find(viewId);
  return it == streamRates_.end() ? 1 : it->second;
}

// Tells the server the rates that changed since the last telling. A view seen for the first time is told
// even at the full rate, as a view of that ID before it may have been thinned.
void NetworkClient::AskStreamRates() {
  double now = world_.Time();
  if (!streamInterest_ || !inRoom_ || holding_ || now - ratesAskedAt_ < STREAM_INTEREST_INTERVAL) return;
  ratesAskedAt_ = now;
  StreamRates changes;
  std::map<int32_t, uint8_t> kept;
  for (auto& [id, ref] : views_) {
    NetworkView* v = ref.Get();
    if (!v || v->IsMine() || v->Observed().empty()) continue;
    uint8_t every = streamInterest_(*v);
    every = every >= 4 ? 4 : every >= 2 ? 2 : 1;
    auto it = streamRates_.find(id);
    if (it == streamRates_.end() || it->second != every) changes.rates.push_back(StreamRateEntry{id, every});
    kept[id] = every;
  }
  streamRates_.swap(kept);
  if (!changes.rates.empty()) Queue(changes);
}

void NetworkClient::SendNetwork() {
  if (!transport_) return;
  AskStreamRates();
  // Reliable first: an instantiation should reach the server before the first state of its views.
  bool reliable = !reliableOut_.empty();
  if (reliable) {
    transport_->Send(0, Channel::RELIABLE, reliableOut_);
    reliableOut_.clear();
  }
  bool tick = inRoom_ && !holding_ && world_.Time() >= nextSend_;
  if (tick) {
    nextSend_ = std::max(nextSend_ + sendInterval_, static_cast<double>(world_.Time()));
    Stream batch;
    size_t bytes = 0;
    for (auto& [id, ref] : views_) {
      NetworkView* v = ref.Get();
      if (v && !v->IsMine()) v->encoding_ = false;
      if (!v || v->IsSceneView() || !v->IsMine() || !v->GetEntity().ActiveInHierarchy()) continue;
      auto observed = v->Observed();
      if (observed.empty()) continue;
      if (!v->encoding_) {
        // Ours now: the receivers learn a fresh numbering from a full record.
        v->encoder_ = StreamEncoder{};
        v->encoding_ = true;
        v->skipped_.clear();
        stillRepeats_.erase(v->viewID);
      }
      ValueList values;
      v->WriteRecord(values);
      StreamRecord record{v->viewID, {}};
      v->encoder_.Encode(values, record.data);
      if (record.data.size() > MAX_BYTES_FIELD) {
        Fail("state record of view " + std::to_string(v->viewID) + " is too large to send");
        continue;
      }
      // A view that stands still sends a sign of life now and then; when it moves again, the last still
      // record goes first, so the copies start moving when it did, not from the last sign of life.
      if (v->encoder_.LastSkippable()) {
        v->skipped_.swap(record.data);
        continue;
      }
      // It goes with the next few moving records too: a copy that lost it would start moving from the last
      // sign of life, up to a second early.
      if (!v->skipped_.empty() && !v->encoder_.LastStill())
        stillRepeats_[v->viewID] = {std::move(v->skipped_), STILL_SENDS};
      v->skipped_.clear();
      if (auto it = stillRepeats_.find(v->viewID); it != stillRepeats_.end()) {
        bytes += it->second.first.size() + 8;
        batch.records.push_back(StreamRecord{v->viewID, it->second.first});
        if (--it->second.second <= 0) stillRepeats_.erase(it);
      }
      if (bytes + record.data.size() + 8 > STREAM_PACKET_BYTES && !batch.records.empty()) {
        std::vector<uint8_t> packet;
        AppendToPacket(packet, batch);
        transport_->Send(0, Channel::UNRELIABLE, packet);
        batch.records.clear();
        bytes = 0;
      }
      bytes += record.data.size() + 8;
      batch.records.push_back(std::move(record));
    }
    // The acknowledgements ride with the last batch of records, or alone.
    std::vector<uint8_t> packet;
    if (!batch.records.empty()) AppendToPacket(packet, batch);
    if (acks_.Due()) {
      std::vector<uint8_t> ackPacket;
      for (const StreamAck& ack : acks_.Take()) AppendToPacket(ackPacket, ack);
      if (packet.size() + ackPacket.size() > STREAM_PACKET_BYTES + 100) {
        transport_->Send(0, Channel::UNRELIABLE, packet);
        packet.clear();
      }
      packet.insert(packet.end(), ackPacket.begin(), ackPacket.end());
    }
    if (!packet.empty()) transport_->Send(0, Channel::UNRELIABLE, packet);
  }
  // In a room, what waits leaves with the records at the send rhythm, the transport's acknowledgements of
  // what arrived in between included, in one datagram; a message of the game's leaves sooner, but two
  // datagrams are at least a flush slot of the server's apart.
  double now = world_.Time();
  reliableWaiting_ = reliableWaiting_ || reliable;
  if (!inRoom_ || tick || (reliableWaiting_ && now - flushedAt_ >= RELIABLE_FLUSH_INTERVAL) ||
      now < flushedAt_) {
    transport_->Flush();
    flushedAt_ = now;
    reliableWaiting_ = false;
  }
}

}  // namespace fray::net
