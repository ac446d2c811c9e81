#pragma once
// Messages of the wire protocol, generated from protocol_table.h, with their encoder and decoder.
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/net/value.h"
#include "platform/net/wire.h"

namespace fray::net {

/// Raised whenever protocol_table.h or the state record format changes; a peer of another version is refused.
inline constexpr uint16_t PROTOCOL_VERSION = 10;
/// Longest byte string inside a message (a state record).
inline constexpr size_t MAX_BYTES_FIELD = 1024;

/// View IDs of actor n are n * VIEW_ID_RANGE + 1 .. (n + 1) * VIEW_ID_RANGE - 1; 1 .. VIEW_ID_RANGE - 1 are
/// the scene's, the same in every room.
inline constexpr int32_t VIEW_ID_RANGE = 1000;

using Bytes = std::vector<uint8_t>;

enum class Direction : uint8_t { TO_SERVER, TO_CLIENT };

enum class MessageType : uint8_t {
#define FRAY_RECORD(N)
#define FRAY_MESSAGE(N, ID, DIR) N = ID,
#define FRAY_FIELD(T, n)
#define FRAY_END
#include "platform/net/protocol_table.h"
#undef FRAY_RECORD
#undef FRAY_MESSAGE
#undef FRAY_FIELD
#undef FRAY_END
};

/// Why the server refused a connection (Refused.code).
enum class RefuseCode : uint8_t {
  PROTOCOL_VERSION = 1,
  UNKNOWN_APPLICATION = 2,
  SERVER_FULL = 3,
  MALFORMED = 4,
  TOO_LARGE = 5,
  NOT_HELLO = 6,              // also: no Hello in time
  TOO_MANY_FROM_ADDRESS = 7,  // the address has as many connections as the server allows one address
  REPLACED = 8,               // the same player came back on a newer connection (RejoinRoom)
};

/// Why a create or join failed (RoomFailed.code).
enum class RoomError : uint8_t {
  FULL = 1,
  CLOSED = 2,
  NOT_FOUND = 3,
  NAME_TAKEN = 4,
  BAD_REQUEST = 5,
  NOT_IN_LOBBY = 6,
  UNAVAILABLE = 7,  // the cluster's room directory cannot be reached: no new rooms for now
};

enum class RpcTarget : uint8_t { ALL = 0, OTHERS = 1, MASTER = 2 };

/// An RPC's method on the wire: its place (from 1) in the table of names the game hands every client of its
/// version (SetRpcNames), a byte instead of the name spelled out; id 0 carries the name itself.
struct RpcMethod {
  uint16_t id = 0;
  std::string name;  // when id is 0
  RpcMethod() = default;
  RpcMethod(std::string n) : name(std::move(n)) {}
  RpcMethod(const char* n) : name(n) {}
  static RpcMethod Place(uint16_t id) {
    RpcMethod m;
    m.id = id;
    return m;
  }
  bool operator==(const RpcMethod&) const = default;
};

/// The RPC method names this process shares with its peers, in a fixed order; set once at start, before any
/// client connects. A name not in the table travels spelled out.
void SetRpcNames(std::vector<std::string> names);
/// The wire form of a method name: its place in the table, or the name.
RpcMethod RpcMethodOf(const std::string& name);
/// The name a wire form stands for; nullptr for a place past the table's end.
const std::string* RpcMethodName(const RpcMethod& method);
/// A method for log lines: its name, or its place when the table lacks it.
std::string DescribeRpcMethod(const RpcMethod& method);

#define FRAY_RECORD(N)          \
  struct N {                    \
    using Self = N;             \
    template <class S, class V> \
    static void Visit(S& self, V& visitor);
#define FRAY_MESSAGE(N, ID, DIR)                           \
  struct N {                                               \
    using Self = N;                                        \
    static constexpr MessageType TYPE = MessageType::N;    \
    static constexpr Direction DIRECTION = Direction::DIR; \
    template <class S, class V>                            \
    static void Visit(S& self, V& visitor);
#define FRAY_FIELD(T, n) T n{};
#define FRAY_END                                \
  bool operator==(const Self&) const = default; \
  }                                             \
  ;
#include "platform/net/protocol_table.h"
#undef FRAY_RECORD
#undef FRAY_MESSAGE
#undef FRAY_FIELD
#undef FRAY_END

#define FRAY_RECORD(N)                 \
  template <class S, class V>          \
  void N::Visit(S& self, V& visitor) { \
    (void)self;                        \
    (void)visitor;
#define FRAY_MESSAGE(N, ID, DIR) FRAY_RECORD(N)
#define FRAY_FIELD(T, n) visitor(#n, self.n);
#define FRAY_END }
#include "platform/net/protocol_table.h"
#undef FRAY_RECORD
#undef FRAY_MESSAGE
#undef FRAY_FIELD
#undef FRAY_END

/// Any one message; monostate only before decoding.
using Message = std::variant<std::monostate
#define FRAY_RECORD(N)
#define FRAY_MESSAGE(N, ID, DIR) , N
#define FRAY_FIELD(T, n)
#define FRAY_END
#include "platform/net/protocol_table.h"
#undef FRAY_RECORD
#undef FRAY_MESSAGE
#undef FRAY_FIELD
#undef FRAY_END
                             >;

/// The name of a message type for log lines, or "unknown".
const char* MessageName(uint8_t type);
/// The direction of a known message type; false for unknown types.
bool MessageDirection(uint8_t type, Direction& out);

namespace wire_detail {
inline void Put(Writer& w, bool v) {
  w.U8(v ? 1 : 0);
}
inline void Put(Writer& w, uint8_t v) {
  w.U8(v);
}
inline void Put(Writer& w, uint16_t v) {
  w.VarU(v);
}
inline void Put(Writer& w, int32_t v) {
  w.VarI(v);
}
inline void Put(Writer& w, float v) {
  w.F32(v);
}
inline void Put(Writer& w, const std::string& v) {
  w.Str(v);
}
inline void Put(Writer& w, const Vec3& v) {
  w.F32(v.x);
  w.F32(v.y);
  w.F32(v.z);
}
inline void Put(Writer& w, const Quat& v) {
  w.F32(v.x);
  w.F32(v.y);
  w.F32(v.z);
  w.F32(v.w);
}
inline void Put(Writer& w, const Value& v) {
  w.TypedValue(v);
}
inline void Put(Writer& w, const Bytes& v) {
  w.Bytes(v);
}
inline void Put(Writer& w, const RpcMethod& m) {
  w.VarU(m.id);
  if (m.id == 0) w.Str(m.name);
}
inline void Put(Writer& w, const PropertyTable& t) {
  w.VarU(t.size());
  for (const auto& [k, v] : t) {
    w.Str(k);
    w.TypedValue(v);
  }
}
template <class T>
requires requires {
  typename T::Self;
}
void Put(Writer& w, const T& record);
/// A StreamAcked list: each view ID as its difference from the one before (from 0), so a sender's views in
/// ascending order cost a byte each after the first.
void Put(Writer& w, const std::vector<StreamAckedEntry>& a);
template <class T>
void Put(Writer& w, const std::vector<T>& a) {
  w.VarU(a.size());
  for (const auto& e : a) Put(w, e);
}
struct PutVisitor {
  Writer& w;
  template <class T>
  void operator()(const char*, const T& v) {
    Put(w, v);
  }
};
template <class T>
requires requires {
  typename T::Self;
}
void Put(Writer& w, const T& record) {
  PutVisitor v{w};
  T::Visit(record, v);
}
}  // namespace wire_detail

/// Appends one message (type byte and fields) to a writer.
template <class M>
void EncodeMessage(Writer& w, const M& m) {
  w.U8(static_cast<uint8_t>(M::TYPE));
  wire_detail::Put(w, m);
}

/// Appends one message to a packet: a varint length, then the message.
template <class M>
void AppendToPacket(std::vector<uint8_t>& packet, const M& m) {
  Writer body;
  EncodeMessage(body, m);
  Writer w;
  w.bytes.swap(packet);
  w.VarU(body.bytes.size());
  w.bytes.insert(w.bytes.end(), body.bytes.begin(), body.bytes.end());
  packet.swap(w.bytes);
}

/// Appends one encoded record to a writer (used to batch stream records without copies).
void EncodeStreamRecord(Writer& w, int32_t viewId, std::span<const uint8_t> data);

/// One state record inside an encoded Stream or StreamRelay message.
struct StreamRecordView {
  int32_t viewId = 0;
  std::span<const uint8_t> data;
};

/// Reads a Stream or StreamRelay message without copying its records, with the checks of DecodeMessage; a
/// relay's number goes to `packet` when given (0 for a Stream).
bool DecodeStreamView(std::span<const uint8_t> message, std::vector<StreamRecordView>& out, std::string& error,
                      uint8_t* packet = nullptr);

/// Decodes one message; on failure returns false and sets error to a reason naming the field.
bool DecodeMessage(std::span<const uint8_t> bytes, Message& out, std::string& error);

/// Splits a packet into its messages (each still encoded); false with a reason on bad framing.
bool SplitPacket(std::span<const uint8_t> packet, size_t maxMessageBytes,
                 std::vector<std::span<const uint8_t>>& out, std::string& error);

/// Decodes every message of a packet; false (and nothing decoded kept) if any one is malformed, with the
/// failing message's type byte in failedType when it has one.
bool DecodePacket(std::span<const uint8_t> packet, size_t maxMessageBytes, std::vector<Message>& out,
                  std::string& error, uint8_t* failedType = nullptr);

/// The type byte of a decoded message (0 for monostate).
uint8_t TypeOfMessage(const Message& m);

/// Most bytes of room entries in one RoomList message, so a big lobby's list goes out in parts of a size the
/// relay sends at once anyway.
inline constexpr size_t ROOM_LIST_PART_BYTES = 16384;

/// A lobby's room list as the RoomList messages that carry it, in order: each holds at most
/// MAX_ARRAY_ELEMENTS entries and about partBytes of them (at least one entry), `more` set on all but the
/// last. An empty list is one empty message.
std::vector<RoomList> SplitRoomList(std::vector<RoomEntry> rooms, size_t partBytes = ROOM_LIST_PART_BYTES);

/// Puts a room list that came in parts back together, on the client.
class RoomListAssembler {
 public:
  enum class Result { PENDING, COMPLETE, REFUSED };
  /// Takes the next part. COMPLETE moves the whole list into `rooms`; PENDING waits for more and leaves
  /// `rooms` alone; REFUSED (a part out of order or malformed) sets `error`, drops the unfinished list and
  /// leaves `rooms` alone.
  Result Add(const RoomList& part, std::vector<RoomEntry>& rooms, std::string& error);
  /// Forgets an unfinished list.
  void Reset();

 private:
  std::vector<RoomEntry> pending_;
  int32_t next_ = 0;  // the part expected next
};

}  // namespace fray::net
