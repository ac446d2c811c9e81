/*
 * Names value types, renders values as short text, and merges and searches property tables.
 * ToString visits the variant and picks the Put overload for the held type, with arrays calling
 * Put again for each element. The table functions work on a plain vector of pairs, so insertion
 * order survives a merge and a lookup is a linear scan.
 */
#include "platform/net/value.h"

#include <sstream>
#include <string_view>
#include <unordered_map>

namespace fray::net {

const char* TypeName(ValueType type) {
  switch (type) {
    case ValueType::BOOL:
      return "bool";
    case ValueType::INT:
      return "int";
    case ValueType::FLOAT:
      return "float";
    case ValueType::STRING:
      return "string";
    case ValueType::VECTOR3:
      return "vector3";
    case ValueType::QUATERNION:
      return "quaternion";
    case ValueType::BOOL_ARRAY:
      return "bool[]";
    case ValueType::INT_ARRAY:
      return "int[]";
    case ValueType::FLOAT_ARRAY:
      return "float[]";
    case ValueType::STRING_ARRAY:
      return "string[]";
    case ValueType::VECTOR3_ARRAY:
      return "vector3[]";
    case ValueType::QUATERNION_ARRAY:
      return "quaternion[]";
  }
  return "?";
}

namespace {
void Put(std::ostream& o, bool b) {
  o << (b ? "true" : "false");
}
void Put(std::ostream& o, int32_t i) {
  o << i;
}
void Put(std::ostream& o, float f) {
  o << f;
}
void Put(std::ostream& o, const std::string& s) {
  o << '"' << s << '"';
}
void Put(std::ostream& o, const Vec3& v) {
  o << '(' << v.x << ", " << v.y << ", " << v.z << ')';
}
void Put(std::ostream& o, const Quat& q) {
  o << '(' << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ')';
}
template <class T>
void Put(std::ostream& o, const std::vector<T>& a) {
  o << '[';
  for (size_t i = 0; i < a.size(); ++i) {
    if (i) o << ", ";
    // The cast gives a plain T even where vector<bool> yields a proxy, so the bool overload is
    // chosen.
    Put(o, static_cast<T>(a[i]));
  }
  o << ']';
}
}  // namespace

std::string ToString(const Value& v) {
  std::ostringstream o;
  std::visit([&](const auto& x) { Put(o, x); }, v);
  return o.str();
}

void MergeProperties(PropertyTable& into, const PropertyTable& changes) {
  if (changes.empty()) return;
  // An index of the keys keeps this linear in the size of both tables; the views point into `into`, which
  // must not reallocate while they live.
  into.reserve(into.size() + changes.size());
  std::unordered_map<std::string_view, size_t> index;
  index.reserve(into.size() + changes.size());
  for (size_t i = 0; i < into.size(); ++i) index.emplace(into[i].first, i);
  for (const auto& [key, value] : changes) {
    auto it = index.find(key);
    if (it != index.end()) {
      into[it->second].second = value;
    } else {
      into.emplace_back(key, value);
      // Indexing the new key lets a repeat of it in changes overwrite the entry instead of
      // appending a second one: a=1 then a=2 leaves one a holding 2.
      index.emplace(into.back().first, into.size() - 1);
    }
  }
}

// The pointer refers into the table, so it must not be used after a change that can move entries,
// such as MergeProperties.
const Value* FindProperty(const PropertyTable& table, const std::string& key) {
  for (const auto& entry : table)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

}  // namespace fray::net
