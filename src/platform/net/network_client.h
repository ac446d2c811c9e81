#pragma once
// The client side of the networking service: one per world, reached with `world.System<NetworkClient>()`.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/world_system.h"
#include "platform/math/quaternion.h"
#include "platform/math/vector3.h"
#include "platform/net/network_view.h"
#include "platform/net/protocol.h"
#include "platform/net/stream_acks.h"
#include "platform/net/transport.h"

namespace fray {
class World;
class Entity;
}  // namespace fray

namespace fray::net {

/// Where and as what to connect (application configuration).
struct ConnectionSettings {
  std::string host = "127.0.0.1";
  uint16_t port = 29800;
  std::string appId = "fraybox";
  std::string region = "eu";
  double connectTimeout = 3.0;  // seconds without an answer before OnDisconnectedFromService(REFUSED)
  // A room server this client hosts itself listens on loopback only, unless the player hosts for the network.
  bool hostForNetwork = false;
};

/// How much the client writes to its world's log: problems only, also connection and room events, or also
/// every message.
enum class NetLogLevel : uint8_t { ERRORS, INFORMATIONAL, FULL };

struct RoomOptions {
  uint8_t maxPlayers = 0;  // 0: no limit
  bool visible = true;
  bool open = true;
  PropertyTable props;
  std::vector<std::string> lobbyKeys;
  bool cleanupOnLeave = true;  // a leaver's entities are destroyed
};

struct NetworkPlayer {
  int actor = 0;
  std::string nickname;
  PropertyTable props;
  bool isLocal = false;
};

/// Network callbacks; a component that also derives from this gets them while it is active.
class NetworkListener {
 public:
  virtual ~NetworkListener() = default;
  /// The server welcomed this client.
  virtual void OnConnectedToService() {}
  /// The client is in its lobby (after connecting and after leaving a room).
  virtual void OnJoinedLobby() {}
  /// The lobby pushed a new room list.
  virtual void OnRoomListChanged(const std::vector<RoomEntry>&) {}
  /// The client entered a room it created or joined.
  virtual void OnJoinedRoom() {}
  /// A join was refused, with its code and the server's message.
  virtual void OnJoinRoomFailed(RoomError, const std::string&) {}
  /// A create was refused, with its code and the server's message.
  virtual void OnCreateRoomFailed(RoomError, const std::string&) {}
  /// Another player entered the room.
  virtual void OnPlayerEntered(const NetworkPlayer&) {}
  /// A player left the room (its entities are already gone).
  virtual void OnPlayerLeft(const NetworkPlayer&) {}
  /// The master client changed to this player.
  virtual void OnMasterSwitched(const NetworkPlayer&) {}
  /// A player's properties changed as the server holds them: another client's change, or this client's own
  /// taken back because the server refused it. `keys` names what changed; the values are in the player
  /// (a key missing there is gone).
  virtual void OnPlayerPropertiesChanged(const NetworkPlayer&, const std::vector<std::string>&) {}
  /// The same for the room's properties (NetworkClient::RoomProperties).
  virtual void OnRoomPropertiesChanged(const std::vector<std::string>&) {}
  /// The client left its room.
  virtual void OnLeftRoom() {}
  /// The connection ended, with its cause and a readable reason.
  virtual void OnDisconnectedFromService(DisconnectCause, const std::string&) {}
};

class NetworkClient : public WorldSystem {
 public:
  /// A client of one world; it does nothing until told to connect.
  explicit NetworkClient(World& world);
  ~NetworkClient() override;

  /// Connects over UDP; the lobby is entered by itself after the server's welcome. False if no socket, or
  /// (logged) while a connection is already under way.
  bool Connect(const ConnectionSettings& settings, const std::string& gameVersion);
  /// Connects over a given transport end (tests and the harness).
  void ConnectWith(std::unique_ptr<Transport> transport, const ConnectionSettings& settings,
                   const std::string& gameVersion);
  /// Leaves the room and closes the connection.
  void Disconnect();
  /// Opens a connection to another server when a join is sent there; UDP unless replaced (tests).
  using Connector = std::function<std::unique_ptr<Transport>(const std::string& host, uint16_t port,
                                                             double timeout, std::string& error)>;
  void SetConnector(Connector connector) { connector_ = std::move(connector); }

  /// True once the server has welcomed this client.
  bool IsConnected() const { return welcomed_; }
  /// True from Connect until the connection ends (refused, lost or closed).
  bool HasConnection() const { return transport_ != nullptr; }
  /// Why the last connection ended ("refused", "timed out", the server's reason), empty before any ended.
  const std::string& LastDisconnectReason() const { return lastDisconnect_; }
  /// True while in the lobby (receiving room lists).
  bool InLobby() const { return inLobby_; }
  /// True while in a room.
  bool InRoom() const { return inRoom_; }
  /// True from a connect until the server's welcome or the connection's end.
  bool Connecting() const { return transport_ != nullptr && !welcomed_; }
  /// True from a create or join request until the room is entered or the request fails.
  bool OnTheWayIntoRoom() const { return roomRequested_; }
  /// The lobby's rooms as last pushed by the server.
  const std::vector<RoomEntry>& RoomList() const { return rooms_; }

  /// Sets the nickname of the local player (sent at once when connected).
  void SetNickname(const std::string& nickname);
  /// The local player's nickname.
  const std::string& Nickname() const { return nickname_; }

  /// Creates a room and joins it; OnJoinedRoom or OnCreateRoomFailed follows. Refused (logged, no effect)
  /// while in a room or on the way into one.
  void CreateRoom(const std::string& name, const RoomOptions& options);
  /// Joins a room by name; OnJoinedRoom or OnJoinRoomFailed follows. Refused as CreateRoom is.
  void JoinRoom(const std::string& name);
  /// Leaves the room; its networked entities are destroyed here and the lobby is entered again.
  void LeaveRoom();
  /// The current room's name, empty outside rooms.
  const std::string& RoomName() const { return roomName_; }
  /// The current room's properties.
  const PropertyTable& RoomProperties() const { return roomProps_; }
  /// Merges room properties (the master client only; the server refuses others). Shown here at once; a
  /// change the server refuses is taken back (logged, OnRoomPropertiesChanged).
  void SetRoomProperties(const PropertyTable& changes);

  /// The local player while in a room, else nullptr.
  const NetworkPlayer* LocalPlayer() const;
  /// The players of the room in actor order.
  std::vector<const NetworkPlayer*> Players() const;
  /// A player by actor number, or nullptr.
  const NetworkPlayer* Player(int actor) const;
  /// True on the master client of the room.
  bool IsMasterClient() const { return inRoom_ && master_ == actor_; }
  /// The master client's actor number.
  int MasterActor() const { return master_; }
  /// The local player's actor number (0 outside rooms).
  int LocalActor() const { return actor_; }
  /// Merges properties into the local player's table; every client of the room sees them. Shown here at
  /// once; a change the server refuses is taken back (logged, OnPlayerPropertiesChanged).
  void SetLocalPlayerProperties(const PropertyTable& changes);
  /// Whether this client holds a token that takes it back into `room` as the player it was there (its
  /// counts kept) after a lost connection; JoinRoom uses it by itself.
  bool CanRejoin(const std::string& room) const { return rejoinTokens_.count(room) != 0; }

  /// Builds a template here and on every client of the room; a room object needs the master client.
  Entity* Instantiate(const std::string& templateName, Vector3 position, Quaternion rotation,
                      uint8_t group = 0, ValueList data = {}, bool roomObject = false);
  /// Decides which of other clients' instantiations this client builds: why a record is refused, or empty
  /// to build it. Without one every record is built.
  using BuildFilter = std::function<std::string(const InstantiateRecord& record)>;
  void SetBuildFilter(BuildFilter filter) { buildFilter_ = std::move(filter); }
  /// Destroys a networked entity everywhere (its owner, or the master client for room objects).
  bool Destroy(Entity& entity);
  /// A view by ID, or nullptr.
  NetworkView* FindView(int viewId) const;

  /// Loads a scene and holds incoming messages back until it is built, then delivers them in order.
  void LoadLevel(const std::string& scene);
  /// True while messages are held back for a scene load.
  bool HoldingBack() const { return holding_; }
  /// State records per second of each owned view.
  void SetSendRate(float perSecond) { sendInterval_ = perSecond > 0 ? 1.0f / perSecond : 0.05f; }
  /// State records per second of each owned view.
  float SendRate() const { return 1.0f / sendInterval_; }
  /// Sets how much the client logs (problems only by default). FULL adds a line per message sent or
  /// received only while message logging is on; otherwise it logs what INFORMATIONAL does.
  void SetLogLevel(NetLogLevel level) { logLevel_ = level; }
  /// Lets FULL log every message (`fraybox --log-net`); off by default, so a player's log stays readable.
  void SetMessageLogging(bool on) { messageLogging_ = on; }
  bool MessageLogging() const { return messageLogging_; }
  /// The log level in force.
  NetLogLevel LogLevel() const { return logLevel_; }
  /// How many of a view's records this client needs: 1 (every one), 2 or 4 (every second or fourth; a far or
  /// unseen player). Asked about every quarter second of each view another client streams, while set; the
  /// server then thins what it relays here, and the view's sender keeps sending all its records. Without
  /// one every record comes.
  using StreamInterest = std::function<uint8_t(const NetworkView& view)>;
  void SetStreamInterest(StreamInterest interest) { streamInterest_ = std::move(interest); }
  /// The rate this client last asked the server for a view (1 when it asked for none).
  uint8_t StreamEvery(int viewId) const;
  /// State records from other clients that did not decode here since the client was made.
  uint64_t RefusedRecords() const { return refusedRecords_; }
  /// What became of the state records from other clients that arrived here since the client was made.
  struct StreamReceipts {
    uint64_t decoded = 0;  // of which `full` were full records
    uint64_t full = 0;
    uint64_t waited = 0;  // arrived without their base (lost, or never sent this way): dropped
  };
  const StreamReceipts& Receipts() const { return receipts_; }
  /// The call being handled, inside an RPC handler.
  const RpcInfo& CurrentRpc() const { return currentRpc_; }

  // Frame hooks.
  void ReceiveNetwork() override;
  void SendNetwork() override;
  void SceneLoaded() override;
  /// The room as this client sees it: name, master, and the room's and every player's properties.
  void HashState(StateHasher& h) const override;

 private:
  friend class NetworkView;
  template <class M>
  void Queue(const M& m) {
    AppendToPacket(reliableOut_, m);
  }
  void OnMessage(const Message& m);
  void Deliver(const Message& m);
  template <class F>
  void Notify(F&& f);
  void Reset(bool keepConnection);
  void FollowRedirect(const RoomRedirect& m);
  void FailRedirect(const std::string& why);
  template <class F>
  void TellOwnership(NetworkView& view, F&& f);
  void DeliverRpc(NetworkView& view, const std::string& method, const ValueList& args, int sender);
  void SendRpc(NetworkView& view, const std::string& method, RpcTarget target, ValueList args);
  void RegisterView(NetworkView& view);
  void UnregisterView(NetworkView& view);
  Entity* Build(const InstantiateRecord& record);
  int FreeViewId();
  bool ReadStream(const StreamRecord& record);
  void AskStreamRates();
  void ReportRefusals();
  void Log(const std::string& line, NetLogLevel level = NetLogLevel::ERRORS);
  /// A failure: written as an error line and counted in the world's log (Log::Error).
  void Fail(const std::string& line);
  bool RoomRequestRefused(const std::string& request);
  // One table this client changes (its player's or the room's): what the server has confirmed, and the
  // changes sent since that it has not answered. A change is confirmed when a later one is refused (the
  // server answers in order) or when no refusal came in the time a live connection takes to bring one.
  struct PendingProps {
    int32_t index = 0;  // the message's number on this connection, as the server counts it
    double at = 0;
    PropertyTable changes;
  };
  struct PropsBook {
    PropertyTable confirmed;
    std::deque<PendingProps> pending;
    int32_t sent = 0;  // messages of this kind sent on this connection
  };
  void Propose(PropsBook& book, const PropertyTable& changes);
  void ConfirmOlder(PropsBook& book, int32_t index, double before);
  /// Sets `keys` of the shown table to confirmed values under the changes still pending.
  static void Reshow(const PropsBook& book, PropertyTable& shown, const std::vector<std::string>& keys);
  void OnPropsRefused(const PropsRefused& m);
  void SendJoin(const std::string& room);

  World& world_;
  std::unique_ptr<Transport> transport_;
  ConnectionSettings settings_;
  std::string gameVersion_;
  std::string nickname_;
  bool connected_ = false;
  bool welcomed_ = false;
  bool inLobby_ = false;
  bool inRoom_ = false;
  bool roomRequested_ = false;
  std::string refusal_;
  std::string lastDisconnect_;
  std::vector<RoomEntry> rooms_;
  RoomListAssembler roomParts_;  // a list coming in parts, until its last
  std::string roomName_;
  PropertyTable roomProps_;
  int actor_ = 0;
  int master_ = 0;
  std::map<int, NetworkPlayer> players_;
  PropsBook playerBook_, roomBook_;
  std::map<std::string, std::string> rejoinTokens_;  // by room name: the server's token of the last stay
  std::map<int, Ref<NetworkView>> views_;
  int nextViewNumber_ = 1;
  std::vector<uint8_t> reliableOut_;
  StreamAckTracker acks_;                   // the relays received, for the next acknowledgement
  std::map<int32_t, uint16_t> appliedSeq_;  // per view, the newest state record given to its components
  // Per view of ours that moved again: its last still record and how many more sends it goes with.
  std::map<int32_t, std::pair<std::vector<uint8_t>, int>> stillRepeats_;
  // State records that did not decode: counted, and told in the log at most once a second.
  uint64_t refusedRecords_ = 0;
  StreamReceipts receipts_;
  uint32_t refusedSinceLog_ = 0;
  double refusedLoggedAt_ = -1e9;
  std::string lastRefusal_;
  std::deque<Message> inbox_;
  bool holding_ = false;
  float sendInterval_ = 0.05f;
  NetLogLevel logLevel_ = NetLogLevel::ERRORS;
  bool messageLogging_ = false;
  double nextSend_ = 0;
  double flushedAt_ = -1e9;       // the transport's last flush
  bool reliableWaiting_ = false;  // a reliable message went to the transport since that flush
  RpcInfo currentRpc_;
  Connector connector_;
  BuildFilter buildFilter_;
  StreamInterest streamInterest_;
  std::map<int32_t, uint8_t> streamRates_;  // per view, the rate last asked of the server
  double ratesAskedAt_ = -1e9;
  double buildRefusalLoggedAt_ = -1e9;
  int buildRefusals_ = 0;  // since the last log line
  // The room being joined on another server of the cluster, while the client moves there.
  std::string redirectRoom_;
  bool redirected_ = false;  // the join in progress has already been sent on once
  bool quietLobby_ = false;  // the lobby entered after a failed redirected join is not announced
  // Set while a networked instantiation builds its entity, so views read their data during Awake.
  const ValueList* building_ = nullptr;
};

}  // namespace fray::net
