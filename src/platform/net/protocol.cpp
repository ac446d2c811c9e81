#include "platform/net/protocol.h"

#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace fray::net {

const char* MessageName(uint8_t type) {
  switch (type) {
#define FRAY_RECORD(N)
// Only message rows yield a case; records and fields expand to nothing. Two rows with the same ID
// would be duplicate case labels and fail to compile.
#define FRAY_MESSAGE(N, ID, DIR) \
  case ID:                       \
    return #N;
#define FRAY_FIELD(T, n)
#define FRAY_END
#include "platform/net/protocol_table.h"
#undef FRAY_RECORD
#undef FRAY_MESSAGE
#undef FRAY_FIELD
#undef FRAY_END
  }
  return "unknown";
}

// Leaves out untouched when the type is unknown.
bool MessageDirection(uint8_t type, Direction& out) {
  switch (type) {
#define FRAY_RECORD(N)
#define FRAY_MESSAGE(N, ID, DIR) \
  case ID:                       \
    out = Direction::DIR;        \
    return true;
#define FRAY_FIELD(T, n)
#define FRAY_END
#include "platform/net/protocol_table.h"
#undef FRAY_RECORD
#undef FRAY_MESSAGE
#undef FRAY_FIELD
#undef FRAY_END
  }
  return false;
}

namespace {
struct RpcNames {
  std::vector<std::string> names;
  std::unordered_map<std::string, uint16_t> ids;
};
RpcNames& SharedRpcNames() {
  static RpcNames table;
  return table;
}
}  // namespace

void SetRpcNames(std::vector<std::string> names) {
  RpcNames& t = SharedRpcNames();
  if (names.size() > UINT16_MAX) names.resize(UINT16_MAX);
  t.names = std::move(names);
  t.ids.clear();
  for (size_t i = 0; i < t.names.size(); ++i) t.ids.emplace(t.names[i], static_cast<uint16_t>(i + 1));
}

RpcMethod RpcMethodOf(const std::string& name) {
  const RpcNames& t = SharedRpcNames();
  auto it = t.ids.find(name);
  return it == t.ids.end() ? RpcMethod{name} : RpcMethod::Place(it->second);
}

const std::string* RpcMethodName(const RpcMethod& method) {
  if (method.id == 0) return &method.name;
  const RpcNames& t = SharedRpcNames();
  return method.id <= t.names.size() ? &t.names[method.id - 1] : nullptr;
}

std::string DescribeRpcMethod(const RpcMethod& method) {
  const std::string* name = RpcMethodName(method);
  return name ? *name : "#" + std::to_string(method.id);
}

namespace wire_detail {
void Put(Writer& w, const std::vector<StreamAckedEntry>& a) {
  w.VarU(a.size());
  int64_t previous = 0;
  for (const StreamAckedEntry& e : a) {
    w.VarI(e.viewId - previous);
    w.U8(e.newest);
    w.U8(e.held);
    previous = e.viewId;
  }
}
}  // namespace wire_detail

// Has to keep the field order and encoding of a StreamRecord, since DecodeStreamView reads this
// layout by hand.
void EncodeStreamRecord(Writer& w, int32_t viewId, std::span<const uint8_t> data) {
  w.VarI(viewId);
  w.Bytes(data);
}

namespace {

bool Get(Reader& r, bool& v) {
  uint8_t u;
  if (!r.U8(u)) return false;
  if (u > 1) return r.Fail("bad bool");
  v = u == 1;
  return true;
}
bool Get(Reader& r, uint8_t& v) {
  return r.U8(v);
}
bool Get(Reader& r, uint16_t& v) {
  uint64_t u;
  if (!r.VarU(u)) return false;
  if (u > UINT16_MAX) return r.Fail("integer out of range");
  v = static_cast<uint16_t>(u);
  return true;
}
bool Get(Reader& r, int32_t& v) {
  return r.VarI32(v);
}
[[maybe_unused]] bool Get(Reader& r, float& v) {
  return r.F32(v);
}
bool Get(Reader& r, std::string& v) {
  return r.Str(v);
}
bool Get(Reader& r, Vec3& v) {
  return r.F32(v.x) && r.F32(v.y) && r.F32(v.z);
}
bool Get(Reader& r, Quat& v) {
  return r.F32(v.x) && r.F32(v.y) && r.F32(v.z) && r.F32(v.w);
}
bool Get(Reader& r, Value& v) {
  return r.TypedValue(v);
}
bool Get(Reader& r, Bytes& v) {
  return r.Bytes(v, MAX_BYTES_FIELD);
}
bool Get(Reader& r, RpcMethod& m) {
  m.name.clear();
  return Get(r, m.id) && (m.id != 0 || r.Str(m.name));
}
bool Get(Reader& r, PropertyTable& t) {
  size_t n;
  if (!r.Count(n, 2)) return false;
  t.clear();
  // Reserved up front, so the views of `seen` into the keys stay valid; a hash set keeps the duplicate test
  // linear in the number of keys.
  t.reserve(n);
  std::unordered_set<std::string_view> seen;
  seen.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::string key;
    Value value;
    if (!r.Str(key) || !r.TypedValue(value)) return false;
    if (seen.contains(key)) return r.Fail("duplicate property key '" + key + "'");
    t.emplace_back(std::move(key), std::move(value));
    seen.insert(t.back().first);
  }
  return true;
}

// Declared ahead of the vector overload so that a vector of records can find it; the definition
// has to follow GetVisitor, which it uses.
template <class T>
requires requires {
  typename T::Self;
}
bool Get(Reader& r, T& record);

bool Get(Reader& r, std::vector<StreamAckedEntry>& a) {
  size_t n;
  if (!r.Count(n, 3)) return false;
  a.clear();
  a.reserve(n);
  int64_t previous = 0;
  for (size_t i = 0; i < n; ++i) {
    uint64_t zigzag;
    StreamAckedEntry e;
    if (!r.VarU(zigzag)) return false;
    if (zigzag > uint64_t{1} << 33) return r.Fail("view ID out of range");
    int64_t id = previous + (static_cast<int64_t>(zigzag >> 1) ^ -static_cast<int64_t>(zigzag & 1));
    if (id < INT32_MIN || id > INT32_MAX) return r.Fail("view ID out of range");
    e.viewId = static_cast<int32_t>(id);
    if (!r.U8(e.newest) || !r.U8(e.held)) return false;
    a.push_back(e);
    previous = id;
  }
  return true;
}

// Bytes is a vector too, but its non-template overload is preferred, so it is read as one byte
// string and not element by element.
template <class T>
bool Get(Reader& r, std::vector<T>& a) {
  size_t n;
  if (!r.Count(n, 1)) return false;
  a.clear();
  a.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    T e{};
    if (!Get(r, e)) return false;
    a.push_back(std::move(e));
  }
  return true;
}

// Visit calls this for every field and cannot be stopped midway, so after a failure ok turns the
// remaining calls into no-ops.
struct GetVisitor {
  Reader& r;
  bool ok = true;
  template <class T>
  void operator()(const char* name, T& v) {
    if (!ok) return;
    if (!Get(r, v)) {
      ok = false;
      // Keep the innermost field's name first: "x: y: truncated" reads outside in otherwise.
      std::string why = r.Error();
      r = Reader(std::span<const uint8_t>());
      r.Fail(std::string(name) + ": " + why);
    }
  }
};

template <class T>
requires requires {
  typename T::Self;
}
bool Get(Reader& r, T& record) {
  GetVisitor v{r};
  T::Visit(record, v);
  return v.ok;
}

// Puts the message name before the field path, as in "Stream.records: viewId: ..." for a bad view
// ID. out is assigned only once the body has decoded and used up all its bytes.
template <class M>
bool DecodeBody(Reader& r, Message& out, std::string& error) {
  M m{};
  if (!Get(r, m)) {
    error = std::string(MessageName(static_cast<uint8_t>(M::TYPE))) + "." + r.Error();
    return false;
  }
  if (!r.AtEnd()) {
    error = std::string(MessageName(static_cast<uint8_t>(M::TYPE))) + ": trailing bytes";
    return false;
  }
  out = std::move(m);
  return true;
}

}  // namespace

bool DecodeStreamView(std::span<const uint8_t> message, std::vector<StreamRecordView>& out, std::string& error,
                      uint8_t* packet) {
  // The layout in the table: a relay's number (StreamRelay only), then the records, each a viewId (zigzag
  // varint) and data (length-prefixed bytes).
  out.clear();
  Reader r(message);
  uint8_t type;
  size_t count;
  if (!r.U8(type) || (type != static_cast<uint8_t>(MessageType::Stream) &&
                      type != static_cast<uint8_t>(MessageType::StreamRelay))) {
    error = "not a stream message";
    return false;
  }
  const char* name = MessageName(type);
  uint8_t number = 0;
  if (type == static_cast<uint8_t>(MessageType::StreamRelay) && !r.U8(number)) {
    error = std::string(name) + ".packet: " + r.Error();
    return false;
  }
  if (packet) *packet = number;
  if (!r.Count(count, 2)) {
    error = std::string(name) + ".records: " + r.Error();
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    StreamRecordView v;
    uint64_t length;
    if (!r.VarI32(v.viewId) || !r.VarU(length)) break;
    if (length > MAX_BYTES_FIELD) {
      r.Fail("byte string too long");
      break;
    }
    if (length > r.Remaining()) {
      r.Fail("truncated");
      break;
    }
    size_t at = message.size() - r.Remaining();
    v.data = message.subspan(at, length);
    r = Reader(message.subspan(at + length));
    out.push_back(v);
  }
  if (!r.Error().empty()) {
    error = std::string(name) + ".records: " + r.Error();
    return false;
  }
  if (!r.AtEnd()) {
    error = std::string(name) + ": trailing bytes";
    return false;
  }
  return true;
}

bool DecodeMessage(std::span<const uint8_t> bytes, Message& out, std::string& error) {
  Reader r(bytes);
  uint8_t type;
  if (!r.U8(type)) {
    error = "empty message";
    return false;
  }
  // Each message row becomes a case that decodes into its own struct.
  switch (type) {
#define FRAY_RECORD(N)
#define FRAY_MESSAGE(N, ID, DIR) \
  case ID:                       \
    return DecodeBody<N>(r, out, error);
#define FRAY_FIELD(T, n)
#define FRAY_END
#include "platform/net/protocol_table.h"
#undef FRAY_RECORD
#undef FRAY_MESSAGE
#undef FRAY_FIELD
#undef FRAY_END
  }
  error = "unknown message type " + std::to_string(type);
  return false;
}

bool SplitPacket(std::span<const uint8_t> packet, size_t maxMessageBytes,
                 std::vector<std::span<const uint8_t>>& out, std::string& error) {
  out.clear();
  size_t offset = 0;
  while (offset < packet.size()) {
    Reader lengthReader(packet.subspan(offset));
    uint64_t length;
    if (!lengthReader.VarU(length)) {
      error = "bad message length";
      return false;
    }
    // The number of bytes the length prefix took. In a 10-byte packet starting with a one-byte
    // length of 5, 9 bytes remain, so header is 1, the message is bytes 1 to 5 and the next offset
    // is 6.
    size_t header = packet.size() - offset - lengthReader.Remaining();
    if (length == 0) {
      error = "empty message";
      return false;
    }
    if (length > maxMessageBytes) {
      error = "message of " + std::to_string(length) + " bytes over the limit of " +
              std::to_string(maxMessageBytes);
      return false;
    }
    if (length > lengthReader.Remaining()) {
      error = "truncated message";
      return false;
    }
    out.push_back(packet.subspan(offset + header, length));
    offset += header + length;
  }
  if (out.empty()) {
    error = "empty packet";
    return false;
  }
  return true;
}

uint8_t TypeOfMessage(const Message& m) {
  return std::visit(
      [](const auto& x) -> uint8_t {
        // monostate has no TYPE, so it falls through to the 0 below.
        if constexpr (requires { x.TYPE; }) return static_cast<uint8_t>(x.TYPE);
        return 0;
      },
      m);
}

// All or nothing: one bad message drops those already decoded. failedType is left untouched when
// the framing itself is bad.
bool DecodePacket(std::span<const uint8_t> packet, size_t maxMessageBytes, std::vector<Message>& out,
                  std::string& error, uint8_t* failedType) {
  out.clear();
  std::vector<std::span<const uint8_t>> parts;
  if (!SplitPacket(packet, maxMessageBytes, parts, error)) return false;
  for (auto part : parts) {
    Message m;
    if (!DecodeMessage(part, m, error)) {
      // part[0] exists because SplitPacket refuses messages of length zero.
      if (failedType) *failedType = part[0];
      out.clear();
      return false;
    }
    out.push_back(std::move(m));
  }
  return true;
}

std::vector<RoomList> SplitRoomList(std::vector<RoomEntry> rooms, size_t partBytes) {
  // Starting with one part makes an empty list come out as one empty message.
  std::vector<RoomList> parts(1);
  size_t bytes = 0;
  Writer entry;
  for (RoomEntry& e : rooms) {
    entry.bytes.clear();
    // Encoded into a scratch writer just to measure the entry's size on the wire.
    wire_detail::Put(entry, e);
    // A part that is still empty takes its entry whatever the size, so an oversized entry gets
    // through and no empty part is marked `more`, which Add would refuse. With partBytes 100 and
    // entries of 60, 30 and 20 bytes, the first two share part 0 and the third opens part 1.
    if (!parts.back().rooms.empty() &&
        (parts.back().rooms.size() >= MAX_ARRAY_ELEMENTS || bytes + entry.bytes.size() > partBytes)) {
      parts.back().more = true;
      int32_t next = static_cast<int32_t>(parts.size());
      parts.emplace_back().part = next;
      bytes = 0;
    }
    bytes += entry.bytes.size();
    parts.back().rooms.push_back(std::move(e));
  }
  return parts;
}

RoomListAssembler::Result RoomListAssembler::Add(const RoomList& part, std::vector<RoomEntry>& rooms,
                                                 std::string& error) {
  // Resetting here means that the later parts of a refused list are refused too, until a new part
  // 0 arrives.
  auto refuse = [&](const std::string& why) {
    error = "room list part " + std::to_string(part.part) + ": " + why + "; the list shown stays as it was";
    Reset();
    return Result::REFUSED;
  };
  if (part.part != next_)
    return refuse(next_ == 0 ? "no list was begun (expected part 0)"
                             : "out of order, expected part " + std::to_string(next_));
  if (part.more && part.rooms.empty()) return refuse("empty, yet more parts follow");
  // Keeps the increment below from overflowing.
  if (next_ == std::numeric_limits<int32_t>::max()) return refuse("too many parts");
  // A list in a single part skips pending_. Longer ones collect there: with three parts, 0 and 1
  // return PENDING and 2 returns COMPLETE.
  if (!part.more && next_ == 0) {
    rooms = part.rooms;
    return Result::COMPLETE;
  }
  pending_.insert(pending_.end(), part.rooms.begin(), part.rooms.end());
  ++next_;
  if (part.more) return Result::PENDING;
  rooms = std::move(pending_);
  // Clears the moved-from pending_ and expects part 0 again.
  Reset();
  return Result::COMPLETE;
}

void RoomListAssembler::Reset() {
  pending_.clear();
  next_ = 0;
}

}  // namespace fray::net
