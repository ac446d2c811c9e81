// The protocol table: every record and message of the wire protocol with its fields, in wire order.
// Included several times by protocol.h with different definitions of the FRAY_* macros; no include guard.
//
// FRAY_RECORD(Name)                       a structure used inside messages
// FRAY_MESSAGE(Name, id, direction)       a message; id is its first byte on the wire
// FRAY_FIELD(type, name)                  one field
// FRAY_END                                closes a record or message
//
// Changing a field, its type or its order changes the protocol: raise PROTOCOL_VERSION in protocol.h.

FRAY_RECORD(RoomEntry)
FRAY_FIELD(std::string, name)
FRAY_FIELD(uint16_t, playerCount)
FRAY_FIELD(uint8_t, maxPlayers)
FRAY_FIELD(bool, open)
FRAY_FIELD(PropertyTable, props)
FRAY_END

FRAY_RECORD(PlayerEntry)
FRAY_FIELD(int32_t, actor)
FRAY_FIELD(std::string, nickname)
FRAY_FIELD(PropertyTable, props)
FRAY_END

// owners[i] is the current owner of viewIds[i]; 0 means the room (the master client controls it). A
// claimable room object (a vehicle's seat) goes to the first member that asks while the room holds it.
FRAY_RECORD(InstantiateRecord)
FRAY_FIELD(std::string, templateName)
FRAY_FIELD(Vec3, position)
FRAY_FIELD(Quat, rotation)
FRAY_FIELD(uint8_t, group)
FRAY_FIELD(ValueList, data)
FRAY_FIELD(std::vector<int32_t>, viewIds)
FRAY_FIELD(std::vector<int32_t>, owners)
FRAY_FIELD(int32_t, creator)
FRAY_FIELD(bool, roomObject)
FRAY_FIELD(bool, claimable)
FRAY_END

// data is one state record as written by the stream codec: a reference byte (the distance back to its base
// in 4 bits, from the base to its predictor in 3, 0 for a full record; the top bit set when the sequence
// number follows in 16 bits rather than its low 8), the sequence number, then the values (its layout, and
// the view's record of a time in milliseconds then its components' values, count as this table: changing
// them raises PROTOCOL_VERSION); the server forwards it untouched.
FRAY_RECORD(StreamRecord)
FRAY_FIELD(int32_t, viewId)
FRAY_FIELD(Bytes, data)
FRAY_END

// Connection.
FRAY_MESSAGE(Hello, 1, TO_SERVER)
FRAY_FIELD(uint16_t, protocolVersion)
FRAY_FIELD(std::string, appId)
FRAY_FIELD(std::string, gameVersion)
FRAY_FIELD(std::string, region)
FRAY_FIELD(std::string, nickname)
FRAY_END
FRAY_MESSAGE(Welcome, 2, TO_CLIENT)
FRAY_FIELD(uint16_t, protocolVersion)
FRAY_END
// Sent just before the server disconnects a peer.
FRAY_MESSAGE(Refused, 3, TO_CLIENT)
FRAY_FIELD(uint8_t, code)
FRAY_FIELD(std::string, reason)
FRAY_END
// An operation that the server refused without disconnecting; messageType is the refused message's id.
FRAY_MESSAGE(OperationRefused, 4, TO_CLIENT)
FRAY_FIELD(uint8_t, messageType)
FRAY_FIELD(std::string, reason)
FRAY_END

// Lobby.
FRAY_MESSAGE(JoinLobby, 10, TO_SERVER)
FRAY_END
FRAY_MESSAGE(JoinedLobby, 11, TO_CLIENT)
FRAY_END
// A lobby's list can be longer than one message may carry: it comes in parts numbered from 0, `more` set on
// all but the last; the client shows it once the last part is in.
FRAY_MESSAGE(RoomList, 12, TO_CLIENT)
FRAY_FIELD(std::vector<RoomEntry>, rooms)
FRAY_FIELD(int32_t, part)
FRAY_FIELD(bool, more)
FRAY_END
FRAY_MESSAGE(SetNickname, 13, TO_SERVER)
FRAY_FIELD(std::string, nickname)
FRAY_END

// Rooms.
FRAY_MESSAGE(CreateRoom, 20, TO_SERVER)
FRAY_FIELD(std::string, name)
FRAY_FIELD(uint8_t, maxPlayers)
FRAY_FIELD(bool, visible)
FRAY_FIELD(bool, open)
FRAY_FIELD(PropertyTable, props)
FRAY_FIELD(std::vector<std::string>, lobbyKeys)
FRAY_FIELD(bool, cleanupOnLeave)
FRAY_END
FRAY_MESSAGE(JoinRoom, 21, TO_SERVER)
FRAY_FIELD(std::string, name)
FRAY_END
// operation: 0 create, 1 join; code: a RoomError.
FRAY_MESSAGE(RoomFailed, 22, TO_CLIENT)
FRAY_FIELD(uint8_t, operation)
FRAY_FIELD(uint8_t, code)
FRAY_FIELD(std::string, message)
FRAY_END
// Followed by one Instantiated per record of the room, in creation order, before anything newer.
FRAY_MESSAGE(JoinedRoom, 23, TO_CLIENT)
FRAY_FIELD(std::string, name)
FRAY_FIELD(int32_t, actor)
FRAY_FIELD(int32_t, master)
FRAY_FIELD(uint8_t, maxPlayers)
FRAY_FIELD(PropertyTable, props)
FRAY_FIELD(std::vector<PlayerEntry>, players)
FRAY_END
FRAY_MESSAGE(LeaveRoom, 24, TO_SERVER)
FRAY_END
FRAY_MESSAGE(LeftRoom, 25, TO_CLIENT)
FRAY_END
FRAY_MESSAGE(PlayerJoined, 26, TO_CLIENT)
FRAY_FIELD(PlayerEntry, player)
FRAY_END
FRAY_MESSAGE(PlayerLeft, 27, TO_CLIENT)
FRAY_FIELD(int32_t, actor)
FRAY_END
FRAY_MESSAGE(MasterChanged, 28, TO_CLIENT)
FRAY_FIELD(int32_t, master)
FRAY_END
// The room lives on another server of the cluster: the client connects to address (HOST:PORT) and joins
// there.
FRAY_MESSAGE(RoomRedirect, 29, TO_CLIENT)
FRAY_FIELD(std::string, name)
FRAY_FIELD(std::string, address)
FRAY_END

// Properties; a client sets only its own player's, so the request carries no actor.
FRAY_MESSAGE(SetPlayerProps, 30, TO_SERVER)
FRAY_FIELD(PropertyTable, props)
FRAY_END
FRAY_MESSAGE(PlayerPropsChanged, 31, TO_CLIENT)
FRAY_FIELD(int32_t, actor)
FRAY_FIELD(PropertyTable, props)
FRAY_END
FRAY_MESSAGE(SetRoomProps, 32, TO_SERVER)
FRAY_FIELD(PropertyTable, props)
FRAY_END
FRAY_MESSAGE(RoomPropsChanged, 33, TO_CLIENT)
FRAY_FIELD(int32_t, actor)
FRAY_FIELD(PropertyTable, props)
FRAY_END
FRAY_MESSAGE(NicknameChanged, 34, TO_CLIENT)
FRAY_FIELD(int32_t, actor)
FRAY_FIELD(std::string, nickname)
FRAY_END

// To the sender of a SetPlayerProps or SetRoomProps the server did not apply (none of it): index is that
// message's number among the sender's messages of its type on this connection, counted from 1, refused
// ones included, so the sender knows which of its changes to take back.
FRAY_MESSAGE(PropsRefused, 90, TO_CLIENT)
FRAY_FIELD(uint8_t, messageType)
FRAY_FIELD(int32_t, index)
FRAY_FIELD(std::string, reason)
FRAY_END

// Ways back into a room. RejoinToken follows the JoinedRoom of every join: a secret of this stay in the
// room. RejoinRoom is a JoinRoom that shows it: a member whose connection dropped gets its player
// properties back, and a connection of the same stay that the server still holds is dropped at once.
FRAY_MESSAGE(RejoinToken, 91, TO_CLIENT)
FRAY_FIELD(std::string, token)
FRAY_END
FRAY_MESSAGE(RejoinRoom, 92, TO_SERVER)
FRAY_FIELD(std::string, name)
FRAY_FIELD(std::string, token)
FRAY_END

// Networked entities and ownership.
FRAY_MESSAGE(Instantiate, 40, TO_SERVER)
FRAY_FIELD(std::string, templateName)
FRAY_FIELD(Vec3, position)
FRAY_FIELD(Quat, rotation)
FRAY_FIELD(uint8_t, group)
FRAY_FIELD(ValueList, data)
FRAY_FIELD(std::vector<int32_t>, viewIds)
FRAY_FIELD(bool, roomObject)
FRAY_FIELD(bool, claimable)
FRAY_END
FRAY_MESSAGE(Instantiated, 41, TO_CLIENT)
FRAY_FIELD(InstantiateRecord, record)
FRAY_END
// viewId names a record by its first view.
FRAY_MESSAGE(Destroy, 42, TO_SERVER)
FRAY_FIELD(int32_t, viewId)
FRAY_END
FRAY_MESSAGE(Destroyed, 43, TO_CLIENT)
FRAY_FIELD(int32_t, viewId)
FRAY_FIELD(int32_t, by)
FRAY_END
FRAY_MESSAGE(RequestOwnership, 44, TO_SERVER)
FRAY_FIELD(int32_t, viewId)
FRAY_END
// actor 0 gives the view back to the room.
FRAY_MESSAGE(TransferOwnership, 45, TO_SERVER)
FRAY_FIELD(int32_t, viewId)
FRAY_FIELD(int32_t, actor)
FRAY_END
FRAY_MESSAGE(OwnershipChanged, 46, TO_CLIENT)
FRAY_FIELD(int32_t, viewId)
FRAY_FIELD(int32_t, owner)
FRAY_FIELD(int32_t, by)
FRAY_END
// To the asker of a RequestOwnership or TransferOwnership the server turned down; owner is the view's
// owner as the server holds it (0: the room).
FRAY_MESSAGE(OwnershipRefused, 47, TO_CLIENT)
FRAY_FIELD(int32_t, viewId)
FRAY_FIELD(int32_t, owner)
FRAY_FIELD(std::string, reason)
FRAY_END

// Remote calls; target is an RpcTarget. The relay carries the sender as the server saw it. A method travels
// as its place in the game's table of names (a varint from 1) or, as 0, followed by its name; the server
// relays it as it came.
FRAY_MESSAGE(Rpc, 50, TO_SERVER)
FRAY_FIELD(int32_t, viewId)
FRAY_FIELD(RpcMethod, method)
FRAY_FIELD(uint8_t, target)
FRAY_FIELD(ValueList, args)
FRAY_END
FRAY_MESSAGE(RpcRelay, 51, TO_CLIENT)
FRAY_FIELD(int32_t, sender)
FRAY_FIELD(int32_t, viewId)
FRAY_FIELD(RpcMethod, method)
FRAY_FIELD(ValueList, args)
FRAY_END

// State streams, unreliable sequenced. The server numbers the relays it sends each receiver (packet, mod
// 256) and the receiver acknowledges relays, not records: the server knows which records each relay held.
FRAY_MESSAGE(Stream, 60, TO_SERVER)
FRAY_FIELD(std::vector<StreamRecord>, records)
FRAY_END
FRAY_MESSAGE(StreamRelay, 61, TO_CLIENT)
FRAY_FIELD(uint8_t, packet)
FRAY_FIELD(std::vector<StreamRecord>, records)
FRAY_END
// A record of an acknowledged relay that its receiver did not keep (no base for it, a view it does not
// know): the relay `back` before the newest acknowledged one, the record's place in it from 0.
FRAY_RECORD(StreamAckMiss)
FRAY_FIELD(uint8_t, back)
FRAY_FIELD(uint16_t, index)
FRAY_END
// A receiver's acknowledgements: the newest relay it received, bit i of earlier for relay newest - 1 - i
// received too, and the records of those it did not keep. Every other record of them was kept as a base.
FRAY_MESSAGE(StreamAck, 62, TO_SERVER)
FRAY_FIELD(uint8_t, newest)
FRAY_FIELD(uint8_t, earlier)
FRAY_FIELD(std::vector<StreamAckMiss>, misses)
FRAY_END
// To a view's sender: bit i of held stands for its record newest - i, which every other member of the room
// holds; held 0 means some member holds none. newest is the low byte of the sequence number: the sender
// widens it against the last record it sent. A list's view IDs travel as differences from the one before
// (zigzag, from 0): in ascending order, a byte each after the first; see protocol.cpp.
FRAY_RECORD(StreamAckedEntry)
FRAY_FIELD(int32_t, viewId)
FRAY_FIELD(uint8_t, newest)
FRAY_FIELD(uint8_t, held)
FRAY_END
FRAY_MESSAGE(StreamAcked, 63, TO_CLIENT)
FRAY_FIELD(std::vector<StreamAckedEntry>, views)
FRAY_END
// How often a receiver needs each view's records: every one (1, which also forgets an earlier rate), every
// second or every fourth, by the low bits of the sequence number; full records reach it whatever its rate.
// The server thins what it relays to that receiver; the view's sender keeps sending all of them.
FRAY_RECORD(StreamRateEntry)
FRAY_FIELD(int32_t, viewId)
FRAY_FIELD(uint8_t, every)
FRAY_END
FRAY_MESSAGE(StreamRates, 64, TO_SERVER)
FRAY_FIELD(std::vector<StreamRateEntry>, rates)
FRAY_END
