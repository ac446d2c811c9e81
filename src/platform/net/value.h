#pragma once
// Typed values carried by properties, RPC arguments, instantiation data and state streams.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace fray::net {

struct Vec3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vec3&) const = default;
};

struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  bool operator==(const Quat&) const = default;
};

/// The kinds a Value can hold; the numbers travel on the wire.
enum class ValueType : uint8_t {
  BOOL = 0,
  INT = 1,
  FLOAT = 2,
  STRING = 3,
  VECTOR3 = 4,
  QUATERNION = 5,
  BOOL_ARRAY = 6,
  INT_ARRAY = 7,
  FLOAT_ARRAY = 8,
  STRING_ARRAY = 9,
  VECTOR3_ARRAY = 10,
  QUATERNION_ARRAY = 11,
};
inline constexpr uint8_t VALUE_TYPE_COUNT = 12;

// The alternative order matches ValueType.
using Value =
    std::variant<bool, int32_t, float, std::string, Vec3, Quat, std::vector<bool>, std::vector<int32_t>,
                 std::vector<float>, std::vector<std::string>, std::vector<Vec3>, std::vector<Quat>>;

using ValueList = std::vector<Value>;
/// A property table: keys in insertion order, each key at most once.
using PropertyTable = std::vector<std::pair<std::string, Value>>;

/// The kind of a value.
inline ValueType TypeOf(const Value& v) {
  return static_cast<ValueType>(v.index());
}
/// A readable name of a kind, for log lines ("int", "string[]", ...).
const char* TypeName(ValueType type);
/// A short readable form of a value, for log lines.
std::string ToString(const Value& v);

/// Merges a partial table into a table: existing keys are replaced in place, new keys appended; linear in
/// the size of both.
void MergeProperties(PropertyTable& into, const PropertyTable& changes);
/// The value of a key, or nullptr.
const Value* FindProperty(const PropertyTable& table, const std::string& key);

}  // namespace fray::net
