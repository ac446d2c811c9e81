#pragma once
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/object.h"
#include "platform/core/state_hasher.h"
#include "platform/math/color.h"
#include "platform/math/quaternion.h"
#include "platform/math/vector3.h"

namespace fray {

class Entity;
class Component;
class LoadContext;

/// The name of a template under content/templates/, checked when the content loads.
struct TemplateRef {
  std::string name;
  bool operator==(const TemplateRef&) const = default;
  bool Empty() const { return name.empty(); }
};

/// The path of a file under content/ without its extension ("Icons/ak_icon"), checked when the content loads.
struct ResourceRef {
  std::string path;
  bool operator==(const ResourceRef&) const = default;
  bool Empty() const { return path.empty(); }
};

/// Names of an enum's values in order from 0: declare with FRAY_ENUM_NAMES(Type, "A", "B", ...).
template <class E>
std::span<const std::string_view> EnumNames(E);

#define FRAY_ENUM_NAMES(E, ...)                                \
  inline std::span<const std::string_view> EnumNamesOf(E) {    \
    static constexpr std::string_view names[] = {__VA_ARGS__}; \
    return names;                                              \
  }

template <class T>
concept HasFields = requires(T& t, class FieldVisitor& v) {
  t.Fields(v);
};

/// Loads one field of type T from JSON (`Load`) and feeds its value to a state hash (`Hash`); specialised for
/// every field type the game uses.
template <class T, class Enable = void>
struct FieldTraits;

/// What a component's `Fields` list is walked with: loading from JSON, hashing the state, and any later use.
class FieldVisitor {
 public:
  /// What a visitor can do with a field whose type only the field list knows.
  struct FieldOps {
    void (*load)(const nlohmann::json&, void*, LoadContext&);
    void (*hash)(const void*, StateHasher&);
  };
  virtual ~FieldVisitor() = default;

  /// Visits one field: `v("current_hp", current_hp)`.
  template <class T>
  void operator()(const char* name, T& value) {
    static constexpr FieldOps ops = {
        [](const nlohmann::json& j, void* p, LoadContext& ctx) {
          FieldTraits<T>::Load(j, *static_cast<T*>(p), ctx);
        },
        [](const void* p, StateHasher& h) { FieldTraits<T>::Hash(*static_cast<const T*>(p), h); }};
    Visit(name, &value, ops);
  }

 protected:
  virtual void Visit(const char* name, void* value, const FieldOps& ops) = 0;
};

/// State of one template or scene load: where we are (for messages) and references waiting for the tree.
class LoadContext {
 public:
  LoadContext(std::string file, class World& world) : file_(std::move(file)), world_(world) {}
  /// Throws a ContentError naming the file and the current path: "file: path: message".
  [[noreturn]] void Fail(const std::string& message) const;
  void Push(const std::string& segment) { path_.push_back(segment); }
  void Pop() { path_.pop_back(); }
  std::string Where() const;
  const std::string& File() const { return file_; }
  World& GetWorld() { return world_; }
  /// Resolves `path` against the tree's root once every entity exists; `bind` returns false on a type
  /// mismatch.
  void Defer(std::string path, std::function<bool(Entity*, const std::string& typeName)> bind);
  /// Binds every deferred reference against `root` (nullptr for a scene: top-level names).
  void ResolveAgainst(Entity* root, const std::vector<Entity*>& sceneRoots);

 private:
  struct Pending {
    std::string path;
    std::string where;
    std::function<bool(Entity*, const std::string&)> bind;
  };
  std::string file_;
  World& world_;
  std::vector<std::string> path_;
  std::vector<Pending> pending_;
};

/// Loads a struct with its own Fields list from a JSON object.
void LoadFieldsFromJson(const nlohmann::json& j, const std::function<void(FieldVisitor&)>& fields,
                        LoadContext& ctx);

/// Feeds every field of a `Fields` list to `h`, each by name and value.
void HashFields(const std::function<void(FieldVisitor&)>& fields, StateHasher& h);
/// Feeds what a reference points at to `h` by something every run and client agrees on: the names from the
/// target's root down and, for a component, its type; an unset or destroyed reference as none.
void HashReference(const Object* target, StateHasher& h);

void CheckTemplateExists(const std::string& name, LoadContext& ctx);
void CheckResourceExists(const std::string& path, LoadContext& ctx);
const char* JsonTypeName(const nlohmann::json& j);

// The loaders of plain values live in reflection.cpp; the templates below reach JSON only through the
// helpers declared here, so headers that list fields need no more than the JSON forward declarations.
template <>
struct FieldTraits<bool> {
  static void Load(const nlohmann::json& j, bool& v, LoadContext& ctx);
  static void Hash(bool v, StateHasher& h) { h.Int(v); }
};

template <>
struct FieldTraits<int> {
  static void Load(const nlohmann::json& j, int& v, LoadContext& ctx);
  static void Hash(int v, StateHasher& h) { h.Int(v); }
};

template <>
struct FieldTraits<float> {
  static void Load(const nlohmann::json& j, float& v, LoadContext& ctx);
  static void Hash(float v, StateHasher& h) { h.Float(v); }
};

template <>
struct FieldTraits<std::string> {
  static void Load(const nlohmann::json& j, std::string& v, LoadContext& ctx);
  static void Hash(const std::string& v, StateHasher& h) { h.String(v); }
};

template <>
struct FieldTraits<Vector3> {
  static void Load(const nlohmann::json& j, Vector3& v, LoadContext& ctx);
  static void Hash(const Vector3& v, StateHasher& h) {
    for (float f : {v.x, v.y, v.z}) h.Float(f);
  }
};

/// A rotation is written as Euler degrees [x, y, z] or as a quaternion [x, y, z, w].
template <>
struct FieldTraits<Quaternion> {
  static void Load(const nlohmann::json& j, Quaternion& v, LoadContext& ctx);
  static void Hash(const Quaternion& v, StateHasher& h) {
    for (float f : {v.x, v.y, v.z, v.w}) h.Float(f);
  }
};

/// A colour is written as [r, g, b] or [r, g, b, a] in 0..1, or as "#RRGGBB" / "#RRGGBBAA".
template <>
struct FieldTraits<Color> {
  static void Load(const nlohmann::json& j, Color& v, LoadContext& ctx);
  static void Hash(const Color& v, StateHasher& h) {
    for (float f : {v.r, v.g, v.b, v.a}) h.Float(f);
  }
};

template <>
struct FieldTraits<TemplateRef> {
  static void Load(const nlohmann::json& j, TemplateRef& v, LoadContext& ctx);
  static void Hash(const TemplateRef& v, StateHasher& h) { h.String(v.name); }
};

template <>
struct FieldTraits<ResourceRef> {
  static void Load(const nlohmann::json& j, ResourceRef& v, LoadContext& ctx);
  static void Hash(const ResourceRef& v, StateHasher& h) { h.String(v.path); }
};

/// The index of an enum value written by name or by number in `names`.
size_t LoadEnumIndex(const nlohmann::json& j, std::span<const std::string_view> names, LoadContext& ctx);
/// The length of a JSON list; anything else fails the load.
size_t LoadListSize(const nlohmann::json& j, LoadContext& ctx);
/// Element `i` of a JSON list whose length LoadListSize returned.
const nlohmann::json& ListElement(const nlohmann::json& j, size_t i);
/// The step "[i]" of a field path, for the messages of a load.
std::string ListStep(size_t i);
/// The path of a reference, or false for none (null or "").
bool LoadRefPath(const nlohmann::json& j, std::string& path, LoadContext& ctx);

/// An enum is written by value name or by number.
template <class E>
struct FieldTraits<E, std::enable_if_t<std::is_enum_v<E>>> {
  static void Load(const nlohmann::json& j, E& v, LoadContext& ctx) {
    v = static_cast<E>(LoadEnumIndex(j, EnumNamesOf(E{}), ctx));
  }
  static void Hash(E v, StateHasher& h) { h.Int(static_cast<int64_t>(v)); }
};

template <class T>
struct FieldTraits<std::vector<T>> {
  static void Load(const nlohmann::json& j, std::vector<T>& v, LoadContext& ctx) {
    size_t n = LoadListSize(j, ctx);
    v.clear();
    v.reserve(n);
    for (size_t i = 0; i < n; ++i) v.emplace_back();
    // Elements are loaded in place so that deferred references point at their final address.
    for (size_t i = 0; i < n; ++i) {
      ctx.Push(ListStep(i));
      FieldTraits<T>::Load(ListElement(j, i), v[i], ctx);
      ctx.Pop();
    }
  }
  static void Hash(const std::vector<T>& v, StateHasher& h) {
    h.Int(static_cast<int64_t>(v.size()));
    for (const T& x : v) FieldTraits<T>::Hash(x, h);
  }
};

/// A struct with its own `Fields` list is written as a JSON object.
template <class T>
struct FieldTraits<T, std::enable_if_t<HasFields<T> && !std::is_base_of_v<Object, T>>> {
  static void Load(const nlohmann::json& j, T& v, LoadContext& ctx) {
    LoadFieldsFromJson(
        j, [&v](FieldVisitor& fv) { v.Fields(fv); }, ctx);
  }
  // Fields() only visits; it is not const because loading walks the same list.
  static void Hash(const T& v, StateHasher& h) {
    HashFields([&v](FieldVisitor& fv) { const_cast<T&>(v).Fields(fv); }, h);
  }
};

/// The component on `e` that a reference asks for: of type `typeName` when given, else the first `accept`
/// takes.
Component* FindComponentForRef(Entity* e, const std::string& typeName, bool (*accept)(Component*));

/// The entity at a path of child names below `from` ("Rig/Pivot"; "" or "." is `from`), or nullptr.
Entity* WalkPath(Entity* from, std::string_view path);

/// A reference is a path from the template root ("Rig/Pivot/Main Camera"), with "#Type" for a component
/// ("Rig#CameraOrbitMy"); "." is the root itself; null or "" is none.
template <class T>
struct FieldTraits<Ref<T>> {
  static void Load(const nlohmann::json& j, Ref<T>& v, LoadContext& ctx) {
    v.Reset();
    std::string path;
    if (!LoadRefPath(j, path, ctx)) return;
    Ref<T>* slot = &v;
    ctx.Defer(path, [slot](Entity* e, const std::string& typeName) {
      if constexpr (std::is_same_v<T, Entity>) {
        if (!typeName.empty()) return false;
        *slot = e;
        return true;
      } else {
        Component* c =
            FindComponentForRef(e, typeName, [](Component* x) { return dynamic_cast<T*>(x) != nullptr; });
        if (!c) return false;
        *slot = dynamic_cast<T*>(c);
        return true;
      }
    });
  }
  static void Hash(const Ref<T>& v, StateHasher& h) { HashReference(v.Get(), h); }
};

}  // namespace fray
