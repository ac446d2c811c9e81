/*
 * Translates between engine types and the Value variant that goes over the wire. ToValue picks the
 * wire form by overload, KindOf names the matching kind at compile time, and FromValue compares
 * that kind with the value's own before it reads anything. A new type that travels both ways needs
 * an entry in all three, unless the last branch of FromValue already fits it.
 */
#pragma once
// Conversions between the engine's types and the wire's typed values, for RPC arguments and state streams.
#include <string>
#include <type_traits>
#include <vector>

#include "platform/math/quaternion.h"
#include "platform/math/vector3.h"
#include "platform/net/value.h"

namespace fray::net {

/// The wire form of an engine value; one overload per type that travels.
inline Value ToValue(bool v) {
  return v;
}
inline Value ToValue(int v) {
  return static_cast<int32_t>(v);
}
inline Value ToValue(float v) {
  return v;
}
inline Value ToValue(double v) {
  // Precision is lost here: a double travels as a float and is read back as one, since KindOf has
  // no entry for double.
  return static_cast<float>(v);
}
// Without this overload a string literal would pick the bool one, because a pointer converts to
// bool before it converts to std::string. The pointer must not be null.
inline Value ToValue(const char* v) {
  return std::string(v);
}
inline Value ToValue(const std::string& v) {
  return v;
}
inline Value ToValue(Vector3 v) {
  return Vec3{v.x, v.y, v.z};
}
inline Value ToValue(Quaternion q) {
  return Quat{q.x, q.y, q.z, q.w};
}
inline Value ToValue(const std::vector<bool>& v) {
  return v;
}
inline Value ToValue(const std::vector<int>& v) {
  // Copied element by element, because the wire's array is declared with int32_t.
  return std::vector<int32_t>(v.begin(), v.end());
}
inline Value ToValue(const std::vector<float>& v) {
  return v;
}
inline Value ToValue(const std::vector<std::string>& v) {
  return v;
}
inline Value ToValue(const std::vector<Vector3>& v) {
  std::vector<Vec3> out;
  for (auto e : v) out.push_back({e.x, e.y, e.z});
  return out;
}
inline Value ToValue(const std::vector<Quaternion>& v) {
  std::vector<Quat> out;
  for (auto e : v) out.push_back({e.x, e.y, e.z, e.w});
  return out;
}
inline Value ToValue(const Value& v) {
  return v;
}

/// The wire kind an engine type travels as.
template <class T>
constexpr ValueType KindOf() {
  using U = std::decay_t<T>;
  // T is decayed first, so const int& counts as int. The size test in the last branch depends on
  // U, so the assertion fires only when an unsupported type is really used.
  if constexpr (std::is_same_v<U, bool>)
    return ValueType::BOOL;
  else if constexpr (std::is_same_v<U, int>)
    return ValueType::INT;
  else if constexpr (std::is_same_v<U, float>)
    return ValueType::FLOAT;
  else if constexpr (std::is_same_v<U, std::string>)
    return ValueType::STRING;
  else if constexpr (std::is_same_v<U, Vector3>)
    return ValueType::VECTOR3;
  else if constexpr (std::is_same_v<U, Quaternion>)
    return ValueType::QUATERNION;
  else if constexpr (std::is_same_v<U, std::vector<bool>>)
    return ValueType::BOOL_ARRAY;
  else if constexpr (std::is_same_v<U, std::vector<int>>)
    return ValueType::INT_ARRAY;
  else if constexpr (std::is_same_v<U, std::vector<float>>)
    return ValueType::FLOAT_ARRAY;
  else if constexpr (std::is_same_v<U, std::vector<std::string>>)
    return ValueType::STRING_ARRAY;
  else if constexpr (std::is_same_v<U, std::vector<Vector3>>)
    return ValueType::VECTOR3_ARRAY;
  else if constexpr (std::is_same_v<U, std::vector<Quaternion>>)
    return ValueType::QUATERNION_ARRAY;
  else
    static_assert(sizeof(U) == 0, "no wire form for this type");
}

/// Reads a value as an engine type; false when its kind is not the one T travels as.
template <class T>
bool FromValue(const Value& v, T& out) {
  // Everything below relies on this check: std::get throws when the variant holds another
  // alternative. On a mismatch out is left as it was.
  if (TypeOf(v) != KindOf<T>()) return false;
  using U = std::decay_t<T>;
  if constexpr (std::is_same_v<U, int>)
    out = std::get<int32_t>(v);
  else if constexpr (std::is_same_v<U, Vector3>) {
    const Vec3& a = std::get<Vec3>(v);
    out = Vector3{a.x, a.y, a.z};
  } else if constexpr (std::is_same_v<U, Quaternion>) {
    const Quat& a = std::get<Quat>(v);
    out = Quaternion{a.x, a.y, a.z, a.w};
  } else if constexpr (std::is_same_v<U, std::vector<int>>) {
    const auto& a = std::get<std::vector<int32_t>>(v);
    out.assign(a.begin(), a.end());
  } else if constexpr (std::is_same_v<U, std::vector<Vector3>>) {
    // push_back appends, so whatever the caller's vector held has to go first.
    out.clear();
    for (const auto& a : std::get<std::vector<Vec3>>(v)) out.push_back(Vector3{a.x, a.y, a.z});
  } else if constexpr (std::is_same_v<U, std::vector<Quaternion>>) {
    out.clear();
    for (const auto& a : std::get<std::vector<Quat>>(v)) out.push_back(Quaternion{a.x, a.y, a.z, a.w});
  } else {
    // Bools, floats, strings and arrays of them have the same C++ type on the wire, so a plain
    // copy is enough.
    out = std::get<U>(v);
  }
  return true;
}

}  // namespace fray::net
