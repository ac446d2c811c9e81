/*
 * Encodes values as bytes, computes their encoded size without writing, and decodes them with
 * checks on the input. Writer appends little-endian fixed-width numbers, variable-length integers
 * and length-prefixed data, and Reader takes them back in the same order. For a Value, the
 * variant's index selects PutOne or SizeOne and a type number selects GetOne, so these three
 * overload sets must agree on the layout. The first error in a Reader sticks and makes later reads
 * fail, so reads can be chained.
 */
#include "platform/net/wire.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace fray::net {

void Writer::U16(uint16_t v) {
  U8(static_cast<uint8_t>(v));
  U8(static_cast<uint8_t>(v >> 8));
}

void Writer::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
}

void Writer::VarU(uint64_t v) {
  // Seven bits go out per byte, lowest first, with the top bit set while more follow: 300 becomes
  // 0xAC 0x02. Values below 128 take one byte, and 64 bits take at most ten.
  while (v >= 0x80) {
    U8(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  U8(static_cast<uint8_t>(v));
}

void Writer::VarI(int64_t v) {
  // Zigzag moves the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1,
  // -2 become 0, 1, 2, 3. Without it, -1 would take ten bytes.
  VarU((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
}

void Writer::F32(float v) {
  U32(std::bit_cast<uint32_t>(v));
}

void Writer::Bytes(std::span<const uint8_t> data) {
  VarU(data.size());
  bytes.insert(bytes.end(), data.begin(), data.end());
}

void Writer::Str(const std::string& s) {
  VarU(s.size());
  bytes.insert(bytes.end(), s.begin(), s.end());
}

namespace {
void PutOne(Writer& w, bool b) {
  w.U8(b ? 1 : 0);
}
void PutOne(Writer& w, int32_t i) {
  w.VarI(i);
}
void PutOne(Writer& w, float f) {
  w.F32(f);
}
void PutOne(Writer& w, const std::string& s) {
  w.Str(s);
}
void PutOne(Writer& w, const Vec3& v) {
  w.F32(v.x);
  w.F32(v.y);
  w.F32(v.z);
}
void PutOne(Writer& w, const Quat& q) {
  w.F32(q.x);
  w.F32(q.y);
  w.F32(q.z);
  w.F32(q.w);
}
template <class T>
void PutOne(Writer& w, const std::vector<T>& a) {
  w.VarU(a.size());
  for (const auto& e : a) PutOne(w, static_cast<T>(e));
}
}  // namespace

// No type number is written, so the reading end must already know the type and pass it to
// ValueOfType.
void WriteUntyped(Writer& w, const Value& v) {
  std::visit([&](const auto& x) { PutOne(w, x); }, v);
}

namespace {
size_t VarUSize(uint64_t v) {
  size_t n = 1;
  for (; v >= 0x80; v >>= 7) ++n;
  return n;
}
// Each SizeOne returns the byte count that the matching PutOne writes; a change to one layout
// needs the same change in the other.
size_t SizeOne(bool) {
  return 1;
}
size_t SizeOne(int32_t i) {
  int64_t v = i;
  return VarUSize((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
}
size_t SizeOne(float) {
  return 4;
}
size_t SizeOne(const std::string& s) {
  return VarUSize(s.size()) + s.size();
}
size_t SizeOne(const Vec3&) {
  return 12;
}
size_t SizeOne(const Quat&) {
  return 16;
}
template <class T>
size_t SizeOne(const std::vector<T>& a) {
  size_t n = VarUSize(a.size());
  for (const auto& e : a) n += SizeOne(static_cast<T>(e));
  return n;
}
size_t KeySize(std::string_view key) {
  return VarUSize(key.size()) + key.size();
}
}  // namespace

size_t EncodedSize(const Value& v) {
  // The extra byte is the type number that TypedValue writes first.
  return 1 + std::visit([](const auto& x) { return SizeOne(x); }, v);
}

PropertyTableSize MergedSize(const PropertyTable& into, const PropertyTable& changes) {
  PropertyTableSize size;
  std::unordered_map<std::string_view, size_t> valueBytes;  // per key, of the value it would hold
  valueBytes.reserve(into.size() + changes.size());
  for (const auto& [key, value] : into) {
    size_t b = EncodedSize(value);
    valueBytes.emplace(key, b);
    size.bytes += KeySize(key) + b;
  }
  for (const auto& [key, value] : changes) {
    size_t b = EncodedSize(value);
    // A new key starts with a value size of 0, so the same subtract-and-add serves both new and
    // replaced keys. If hp goes from 5 to 100, its entry goes from 3 + 2 to 3 + 3 bytes, because
    // 100 zigzags to 200 and needs two bytes.
    auto [it, added] = valueBytes.try_emplace(key, 0);
    if (added) size.bytes += KeySize(key);
    size.bytes = size.bytes - it->second + b;
    it->second = b;
  }
  size.keys = valueBytes.size();
  return size;
}

void Writer::TypedValue(const Value& v) {
  U8(static_cast<uint8_t>(v.index()));
  WriteUntyped(*this, v);
}

bool Reader::Fail(const std::string& why) {
  // Later failures are often consequences of the first, so only the first reason is kept.
  if (error.empty()) error = why;
  pos = data.size();
  return false;
}

bool Reader::U8(uint8_t& v) {
  if (!error.empty()) return false;
  if (pos >= data.size()) return Fail("truncated");
  v = data[pos++];
  return true;
}

bool Reader::U16(uint16_t& v) {
  uint8_t a, b;
  if (!U8(a) || !U8(b)) return false;
  v = static_cast<uint16_t>(a | (b << 8));
  return true;
}

bool Reader::U32(uint32_t& v) {
  if (!error.empty()) return false;
  if (Remaining() < 4) return Fail("truncated");
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data[pos + i]) << (8 * i);
  pos += 4;
  return true;
}

bool Reader::VarU(uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    uint8_t b;
    if (!U8(b)) return false;
    // The tenth byte has room for bit 63 alone, so anything above 1, including a continuation bit,
    // would not fit in 64 bits.
    if (shift == 63 && b > 1) return Fail("varint overflow");
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return Fail("varint overflow");
}

bool Reader::VarI32(int32_t& v) {
  uint64_t u;
  if (!VarU(u)) return false;
  // Undoes the zigzag: 5 gives 2 ^ -1 = -3. The work is done in 64 bits so that the range check
  // sees the full number before it is narrowed.
  int64_t s = static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
  if (s < INT32_MIN || s > INT32_MAX) return Fail("integer out of range");
  v = static_cast<int32_t>(s);
  return true;
}

bool Reader::F32(float& v) {
  uint32_t u;
  if (!U32(u)) return false;
  v = std::bit_cast<float>(u);
  // NaN and infinities are refused, so a successful read always yields a finite number.
  if (!std::isfinite(v)) return Fail("float not finite");
  return true;
}

bool Reader::Bytes(std::vector<uint8_t>& out, size_t maxBytes) {
  uint64_t n;
  if (!VarU(n)) return false;
  if (n > maxBytes) return Fail("byte string too long");
  // Comparing the length with what remains, before any addition to pos, means a huge length cannot
  // wrap around.
  if (n > Remaining()) return Fail("truncated");
  out.assign(data.begin() + pos, data.begin() + pos + n);
  pos += n;
  return true;
}

bool Reader::Str(std::string& s) {
  uint64_t n;
  if (!VarU(n)) return false;
  if (n > MAX_STRING_BYTES) return Fail("string too long");
  if (n > Remaining()) return Fail("truncated");
  s.assign(reinterpret_cast<const char*>(data.data() + pos), n);
  pos += n;
  return true;
}

bool Reader::Count(size_t& n, size_t minElementBytes) {
  uint64_t c;
  if (!VarU(c)) return false;
  if (c > MAX_ARRAY_ELEMENTS) return Fail("array too long");
  // Dividing avoids an overflow that multiplying the count could cause. With 30 bytes left and 12
  // per Vec3, at most 2 elements fit, so a count of 3 fails here, before the array reader reserves
  // memory for it.
  if (minElementBytes && c > Remaining() / minElementBytes) return Fail("truncated");
  n = static_cast<size_t>(c);
  return true;
}

namespace {
bool GetOne(Reader& r, bool& b) {
  uint8_t u;
  if (!r.U8(u)) return false;
  if (u > 1) return r.Fail("bad bool");
  b = u == 1;
  return true;
}
bool GetOne(Reader& r, int32_t& i) {
  return r.VarI32(i);
}
bool GetOne(Reader& r, float& f) {
  return r.F32(f);
}
bool GetOne(Reader& r, std::string& s) {
  return r.Str(s);
}
bool GetOne(Reader& r, Vec3& v) {
  return r.F32(v.x) && r.F32(v.y) && r.F32(v.z);
}
bool GetOne(Reader& r, Quat& q) {
  return r.F32(q.x) && r.F32(q.y) && r.F32(q.z) && r.F32(q.w);
}
// The smallest encoding of one element: bools and small integers take one byte, and an empty
// string is just its length byte.
template <class T>
size_t MinBytes() {
  if constexpr (std::is_same_v<T, Vec3>) return 12;
  if constexpr (std::is_same_v<T, Quat>) return 16;
  if constexpr (std::is_same_v<T, float>) return 4;
  return 1;
}
template <class T>
bool GetOne(Reader& r, std::vector<T>& a) {
  size_t n;
  if (!r.Count(n, MinBytes<T>())) return false;
  a.clear();
  a.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    T e{};
    if (!GetOne(r, e)) return false;
    a.push_back(e);
  }
  return true;
}
// Turns a runtime type number into a compile-time type by trying the variant's alternatives in
// order, so the order of Value decides what each number means. Decoding goes into a local first,
// which leaves v untouched on failure.
template <size_t I>
bool GetIndexed(Reader& r, size_t index, Value& v) {
  if constexpr (I < std::variant_size_v<Value>) {
    if (index == I) {
      std::variant_alternative_t<I, Value> x{};
      if (!GetOne(r, x)) return false;
      v = std::move(x);
      return true;
    }
    return GetIndexed<I + 1>(r, index, v);
  } else {
    return r.Fail("unknown value type");
  }
}
}  // namespace

bool Reader::ValueOfType(ValueType type, Value& v) {
  return GetIndexed<0>(*this, static_cast<size_t>(type), v);
}

bool Reader::TypedValue(Value& v) {
  uint8_t tag;
  if (!U8(tag)) return false;
  if (tag >= VALUE_TYPE_COUNT) return Fail("unknown value type");
  return ValueOfType(static_cast<ValueType>(tag), v);
}

}  // namespace fray::net
