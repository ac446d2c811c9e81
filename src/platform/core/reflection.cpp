#include "platform/core/reflection.h"

#include <set>

#include <nlohmann/json.hpp>

#include "platform/core/component.h"
#include "platform/core/content_error.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"

namespace fray {

const char* JsonTypeName(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a bool";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "an integer";
    case nlohmann::json::value_t::number_float:
      return "a number";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::array:
      return "a list";
    case nlohmann::json::value_t::object:
      return "an object";
    default:
      return "something else";
  }
}

std::string LoadContext::Where() const {
  std::string out;
  for (const auto& s : path_) {
    // Index segments attach without a dot: "slots", "[2]", "damage" reads "slots[2].damage".
    if (!out.empty() && s[0] != '[' && s[0] != '#') out += '.';
    out += s;
  }
  return out;
}

// The loaders rely on this not returning: the code after a failed check reads the value as if the
// check had passed. Segments already pushed are not popped by the throw.
void LoadContext::Fail(const std::string& message) const {
  std::string where = Where();
  throw ContentError(file_ + ": " + (where.empty() ? "" : where + ": ") + message);
}

// The location is stored as text now, because the path will have been popped by the time the
// reference is bound.
void LoadContext::Defer(std::string path, std::function<bool(Entity*, const std::string&)> bind) {
  pending_.push_back({std::move(path), Where(), std::move(bind)});
}

// Takes the first child with a matching name at each level, so a later sibling of the same name
// cannot be reached. Empty and "." segments stay where they are, which makes "Rig//./Pivot" equal
// to "Rig/Pivot". There is no step upwards: ".." is looked up as a child name.
Entity* WalkPath(Entity* from, std::string_view path) {
  Entity* e = from;
  size_t start = 0;
  // A start equal to the size is allowed: "Rig/" leaves one empty last segment, which stays on Rig
  // and ends the loop.
  while (e && start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view seg =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!seg.empty() && seg != ".") {
      Entity* next = nullptr;
      for (Entity* c : e->Children())
        if (c->Name() == seg) {
          next = c;
          break;
        }
      e = next;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return e;
}

// Call this once the whole tree exists and while the loaded fields are still at the addresses they
// had during loading, since the binders for references write through raw pointers to them. The
// first reference that fails throws, and the queue is then left uncleared.
void LoadContext::ResolveAgainst(Entity* root, const std::vector<Entity*>& sceneRoots) {
  for (auto& p : pending_) {
    std::string entityPath = p.path, typeName;
    // "Rig#CameraOrbitMy" splits into the path "Rig" and the type "CameraOrbitMy";
    // "#CameraOrbitMy" leaves an empty path, which means the root itself when there is one.
    if (auto hash = entityPath.find('#'); hash != std::string::npos) {
      typeName = entityPath.substr(hash + 1);
      entityPath = entityPath.substr(0, hash);
    }
    Entity* target = nullptr;
    if (root) {
      target = (entityPath.empty() || entityPath == ".") ? root : WalkPath(root, entityPath);
    } else {
      // A scene has no single root, so the first segment picks a top-level entity by name and the
      // rest is walked below it: "Arena/Spawn/A" finds "Arena", then walks "Spawn/A". Here "" and
      // "." have no special meaning and are compared as names.
      std::string_view first = entityPath, rest;
      if (auto slash = entityPath.find('/'); slash != std::string::npos) {
        first = std::string_view(entityPath).substr(0, slash);
        rest = std::string_view(entityPath).substr(slash + 1);
      }
      for (Entity* r : sceneRoots)
        if (r->Name() == first) {
          target = rest.empty() ? r : WalkPath(r, rest);
          break;
        }
    }
    std::string prefix = file_ + ": " + (p.where.empty() ? "" : p.where + ": ");
    if (!target) throw ContentError(prefix + "dangling reference \"" + p.path + "\": no such entity");
    if (!p.bind(target, typeName)) {
      throw ContentError(prefix + "dangling reference \"" + p.path + "\": " +
                         (typeName.empty() ? "no component of the field's type on that entity"
                                           : "no matching component " + typeName + " on that entity"));
    }
  }
  pending_.clear();
}

namespace {
class JsonLoadVisitor : public FieldVisitor {
 public:
  JsonLoadVisitor(const nlohmann::json& j, LoadContext& ctx) : j_(j), ctx_(ctx) {}
  // Holds each visited name, whether or not the JSON had it, so that leftover JSON keys can be
  // recognised as unknown.
  std::set<std::string> seen;

 protected:
  void Visit(const char* name, void* value, const FieldOps& ops) override {
    seen.insert(name);
    auto it = j_.find(name);
    // A field missing from the JSON keeps the value it already has, so defaults set in the type
    // stand.
    if (it == j_.end()) return;
    ctx_.Push(name);
    ops.load(*it, value, ctx_);
    ctx_.Pop();
  }

 private:
  const nlohmann::json& j_;
  LoadContext& ctx_;
};

// Names are hashed along with values, so renaming or reordering fields changes the hash even when
// the values stay equal.
class HashVisitor : public FieldVisitor {
 public:
  explicit HashVisitor(StateHasher& h) : h_(h) {}

 protected:
  void Visit(const char* name, void* value, const FieldOps& ops) override {
    h_.String(name);
    ops.hash(value, h_);
  }

 private:
  StateHasher& h_;
};
}  // namespace

void HashFields(const std::function<void(FieldVisitor&)>& fields, StateHasher& h) {
  HashVisitor v(h);
  fields(v);
}

// Pointer values differ between runs, so the hash takes a 0 or 1 for unset or set, the depth, the
// names and the type. A component on Pivot below Rig gives 1, 2, "Rig", "Pivot" and its type name;
// a reference to the entity itself ends with an empty type name.
void HashReference(const Object* target, StateHasher& h) {
  const auto* component = dynamic_cast<const Component*>(target);
  const Entity* e = component ? &component->GetEntity() : dynamic_cast<const Entity*>(target);
  if (!e) return h.Int(0);
  h.Int(1);
  // Root first, so that the path reads the same in every world that has the same tree.
  std::vector<const Entity*> chain;
  for (const Entity* at = e; at; at = at->Parent()) chain.push_back(at);
  h.Int(static_cast<int64_t>(chain.size()));
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) h.String((*it)->Name());
  h.String(component ? component->TypeName() : "");
}

void LoadFieldsFromJson(const nlohmann::json& j, const std::function<void(FieldVisitor&)>& fields,
                        LoadContext& ctx) {
  if (!j.is_object()) ctx.Fail(std::string("expected an object, got ") + JsonTypeName(j));
  JsonLoadVisitor v(j, ctx);
  fields(v);
  // This has to follow the walk, which fills the set of known names. It turns a misspelt key into
  // an error instead of a silently kept default.
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!v.seen.contains(it.key())) ctx.Fail("unknown field \"" + it.key() + "\"");
  }
}

// The world must already know the template's name when a field naming it is loaded.
void CheckTemplateExists(const std::string& name, LoadContext& ctx) {
  if (!ctx.GetWorld().HasTemplate(name)) ctx.Fail("unknown template \"" + name + "\"");
}

void CheckResourceExists(const std::string& path, LoadContext& ctx) {
  if (!ctx.GetWorld().GetResources().Exists(path)) ctx.Fail("unknown resource \"" + path + "\"");
}

// Components are tried in list order, skipping dead ones. A given type name must match exactly,
// and the component must still pass the accept test, so a named component of the wrong class is
// refused.
Component* FindComponentForRef(Entity* e, const std::string& typeName, bool (*accept)(Component*)) {
  for (auto& c : e->Components()) {
    if (!c->IsAlive()) continue;
    if (!typeName.empty() && c->TypeName() != typeName) continue;
    if (accept(c.get())) return c.get();
  }
  return nullptr;
}

void FieldTraits<bool>::Load(const nlohmann::json& j, bool& v, LoadContext& ctx) {
  if (!j.is_boolean()) ctx.Fail(std::string("expected true or false, got ") + JsonTypeName(j));
  v = j.get<bool>();
}

void FieldTraits<float>::Load(const nlohmann::json& j, float& v, LoadContext& ctx) {
  // Integers pass too, so 5 loads as 5.0.
  if (!j.is_number()) ctx.Fail(std::string("expected a number, got ") + JsonTypeName(j));
  v = j.get<float>();
}

void FieldTraits<std::string>::Load(const nlohmann::json& j, std::string& v, LoadContext& ctx) {
  if (!j.is_string()) ctx.Fail(std::string("expected a string, got ") + JsonTypeName(j));
  v = j.get<std::string>();
}

// Null and "" both mean no template, and neither is looked up.
void FieldTraits<TemplateRef>::Load(const nlohmann::json& j, TemplateRef& v, LoadContext& ctx) {
  if (j.is_null()) return v.name.clear();
  FieldTraits<std::string>::Load(j, v.name, ctx);
  if (!v.name.empty()) CheckTemplateExists(v.name, ctx);
}

void FieldTraits<ResourceRef>::Load(const nlohmann::json& j, ResourceRef& v, LoadContext& ctx) {
  if (j.is_null()) return v.path.clear();
  FieldTraits<std::string>::Load(j, v.path, ctx);
  if (!v.path.empty()) CheckResourceExists(v.path, ctx);
}

// Names are compared exactly, including case. With the names "A" and "B", both "B" and 1 give
// index 1, while 2 is out of range and "b" fails with the list of valid names.
size_t LoadEnumIndex(const nlohmann::json& j, std::span<const std::string_view> names, LoadContext& ctx) {
  if (j.is_string()) {
    auto s = j.get<std::string>();
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == s) return i;
    std::string all;
    for (auto n : names) all += (all.empty() ? "" : ", ") + std::string(n);
    ctx.Fail("unknown value \"" + s + "\" (one of: " + all + ")");
  }
  if (j.is_number_integer()) {
    auto n = j.get<long long>();
    if (n < 0 || n >= static_cast<long long>(names.size())) ctx.Fail("enum value out of range: " + j.dump());
    return static_cast<size_t>(n);
  }
  ctx.Fail(std::string("expected an enum name or number, got ") + JsonTypeName(j));
}

std::string ListStep(size_t i) {
  // Appended, not "[" + std::to_string(i): GCC 12 warns (-Wrestrict) on that form once it is inlined in
  // an optimised build, wrongly.
  std::string step = "[";
  step += std::to_string(i);
  step += ']';
  return step;
}

size_t LoadListSize(const nlohmann::json& j, LoadContext& ctx) {
  if (!j.is_array()) ctx.Fail(std::string("expected a list, got ") + JsonTypeName(j));
  return j.size();
}

// The index must be below the size LoadListSize returned, as this access does no range check of
// its own.
const nlohmann::json& ListElement(const nlohmann::json& j, size_t i) {
  return j[i];
}

// On null the path is left untouched, so callers should go by the return value.
bool LoadRefPath(const nlohmann::json& j, std::string& path, LoadContext& ctx) {
  if (j.is_null()) return false;
  FieldTraits<std::string>::Load(j, path, ctx);
  return !path.empty();
}

void FieldTraits<int>::Load(const nlohmann::json& j, int& v, LoadContext& ctx) {
  // A number written with a fraction is refused even when it is whole, such as 3.0.
  if (!j.is_number_integer()) ctx.Fail(std::string("expected an integer, got ") + JsonTypeName(j));
  // Read as 64 bits first, so that 3000000000 is reported as out of range instead of being cut
  // down to fit an int.
  auto n = j.get<long long>();
  if (n < INT32_MIN || n > INT32_MAX) ctx.Fail("integer out of range: " + j.dump());
  v = static_cast<int>(n);
}

namespace {
// The output needs room for maxCount floats. Only as many as the list holds are written, so a
// caller that accepts shorter lists must preset the rest or check the list's size.
void LoadFloats(const nlohmann::json& j, float* out, size_t minCount, size_t maxCount, const char* what,
                LoadContext& ctx) {
  if (!j.is_array() || j.size() < minCount || j.size() > maxCount) {
    ctx.Fail(std::string("expected ") + what + ", got " +
             (j.is_array() ? "a list of " + std::to_string(j.size()) : std::string(JsonTypeName(j))));
  }
  for (size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_number())
      ctx.Fail(std::string("expected ") + what + ", element " + std::to_string(i) + " is " +
               JsonTypeName(j[i]));
    out[i] = j[i].get<float>();
  }
}
}  // namespace

void FieldTraits<Vector3>::Load(const nlohmann::json& j, Vector3& v, LoadContext& ctx) {
  float f[3];
  LoadFloats(j, f, 3, 3, "a vector [x, y, z]", ctx);
  v = {f[0], f[1], f[2]};
}

void FieldTraits<Quaternion>::Load(const nlohmann::json& j, Quaternion& v, LoadContext& ctx) {
  float f[4];
  LoadFloats(j, f, 3, 4, "Euler degrees [x, y, z] or a quaternion [x, y, z, w]", ctx);
  // The list's length chooses the meaning. With three elements f[3] was never written, so it must
  // not be read here.
  if (j.size() == 3) {
    v = Quaternion::Euler(f[0], f[1], f[2]);
  } else {
    Quaternion q(f[0], f[1], f[2], f[3]);
    // Compares the squared length, so the limit is a length of 0.0001; anything shorter has no
    // usable direction to normalise. Longer input is scaled to unit length: [0, 0, 0, 2] becomes
    // [0, 0, 0, 1].
    if (Quaternion::Dot(q, q) < 1e-8f) ctx.Fail("a quaternion of zero length");
    v = Quaternion::Normalize(q);
  }
}

void FieldTraits<Color>::Load(const nlohmann::json& j, Color& v, LoadContext& ctx) {
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    // Reads two hex digits as a byte and scales it to 0..1. "#FF8000" gives 1, 128 / 255 (about
    // 0.502) and 0, with alpha 1.
    auto hex = [&](size_t at) -> float {
      unsigned value = 0;
      for (size_t i = at; i < at + 2; ++i) {
        char c = s[i];
        unsigned d = (c >= '0' && c <= '9')   ? unsigned(c - '0')
                     : (c >= 'a' && c <= 'f') ? unsigned(c - 'a' + 10)
                     : (c >= 'A' && c <= 'F') ? unsigned(c - 'A' + 10)
                                              : 99u;
        // The 99 above marks a character that is not a hex digit.
        if (d > 15) ctx.Fail("bad colour \"" + s + "\" (use #RRGGBB or #RRGGBBAA)");
        value = value * 16 + d;
      }
      return value / 255.0f;
    };
    // The length is checked before any character is read, since the lambda indexes the string
    // without bounds checks: 7 is "#" with six digits, 9 is "#" with eight.
    if (s.size() != 7 && s.size() != 9) ctx.Fail("bad colour \"" + s + "\" (use #RRGGBB or #RRGGBBAA)");
    if (s[0] != '#') ctx.Fail("bad colour \"" + s + "\" (use #RRGGBB or #RRGGBBAA)");
    v = {hex(1), hex(3), hex(5), s.size() == 9 ? hex(7) : 1.0f};
    return;
  }
  // Alpha is preset to 1 for lists of three. List values are stored as given, without clamping to
  // 0..1.
  float f[4] = {0, 0, 0, 1};
  LoadFloats(j, f, 3, 4, "a colour [r, g, b, a] or \"#RRGGBB\"", ctx);
  v = {f[0], f[1], f[2], f[3]};
}

}  // namespace fray
