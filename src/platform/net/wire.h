#pragma once
// Byte-level writing and bounds-checked reading of the wire format (little-endian, varint lengths).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/net/value.h"

namespace fray::net {

/// Longest string accepted anywhere in a message.
inline constexpr size_t MAX_STRING_BYTES = 4096;
/// Most elements in any one array of a message.
inline constexpr size_t MAX_ARRAY_ELEMENTS = 4096;

class Writer {
 public:
  /// Appends one byte.
  void U8(uint8_t v) { bytes.push_back(v); }
  /// Appends a little-endian 16-bit value.
  void U16(uint16_t v);
  /// Appends a little-endian 32-bit value.
  void U32(uint32_t v);
  /// Appends an unsigned LEB128 varint.
  void VarU(uint64_t v);
  /// Appends a zigzag varint.
  void VarI(int64_t v);
  /// Appends an IEEE single.
  void F32(float v);
  /// Appends a varint length and the bytes.
  void Bytes(std::span<const uint8_t> data);
  /// Appends a varint length and the characters.
  void Str(const std::string& s);
  /// Appends a value with its type tag.
  void TypedValue(const Value& v);

  std::vector<uint8_t> bytes;
};

class Reader {
 public:
  /// A reader over bytes that must outlive it.
  explicit Reader(std::span<const uint8_t> data) : data(data) {}

  /// Reads one byte; false (and an error) when the input is short.
  bool U8(uint8_t& v);
  /// Reads a little-endian 16-bit value.
  bool U16(uint16_t& v);
  /// Reads a little-endian 32-bit value.
  bool U32(uint32_t& v);
  /// Reads an unsigned varint of at most 64 bits.
  bool VarU(uint64_t& v);
  /// Reads a zigzag varint that must fit an int32.
  bool VarI32(int32_t& v);
  /// Reads a finite IEEE single (NaN and infinities are refused).
  bool F32(float& v);
  /// Reads a length-prefixed byte string of at most maxBytes.
  bool Bytes(std::vector<uint8_t>& out, size_t maxBytes);
  /// Reads a length-prefixed string of at most MAX_STRING_BYTES.
  bool Str(std::string& s);
  /// Reads an array length, refusing counts above MAX_ARRAY_ELEMENTS or above what the input can hold.
  bool Count(size_t& n, size_t minElementBytes);
  /// Reads a tagged value.
  bool TypedValue(Value& v);
  /// Reads an untagged value of a known kind.
  bool ValueOfType(ValueType type, Value& v);

  /// Records the first error and returns false.
  bool Fail(const std::string& why);
  /// Bytes not read yet.
  size_t Remaining() const { return data.size() - pos; }
  /// True when every byte has been read.
  bool AtEnd() const { return pos == data.size(); }
  /// The first error, empty while every read succeeded.
  const std::string& Error() const { return error; }

 private:
  std::span<const uint8_t> data;
  size_t pos = 0;
  std::string error;
};

/// Appends a value without its type tag.
void WriteUntyped(Writer& w, const Value& v);

/// Bytes a value takes on the wire with its type tag.
size_t EncodedSize(const Value& v);

/// Keys and wire bytes (keys and tagged values) of a property table.
struct PropertyTableSize {
  size_t keys = 0;
  size_t bytes = 0;
};
/// The size `into` would have after merging `changes` into it, without changing it; linear in both.
PropertyTableSize MergedSize(const PropertyTable& into, const PropertyTable& changes);

}  // namespace fray::net
