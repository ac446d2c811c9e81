#include "platform/ui/ui_event.h"

#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/core/world.h"

namespace fray {

namespace {

// `key` is the type of the member function pointer, so class, return type and parameter type tell
// the overloads under one method name apart.
struct Entry {
  std::type_index key;
  UiMethods::Invoker invoke;
};

// The static is built on the first call, so registrations made during static initialisation find a
// ready table whatever the order.
std::map<std::string, std::vector<Entry>>& Table() {
  static std::map<std::string, std::vector<Entry>> table;
  return table;
}

}  // namespace

void FieldTraits<UiCall>::Load(const nlohmann::json& j, UiCall& v, LoadContext& ctx) {
  if (!j.is_object())
    ctx.Fail(std::string("expected a call {\"target\", \"method\", \"argument\"}, got ") + JsonTypeName(j));
  // Unknown fields are refused so that a misspelling such as "arg" is reported instead of the
  // event's value being passed silently.
  for (auto it = j.begin(); it != j.end(); ++it)
    if (it.key() != "target" && it.key() != "method" && it.key() != "argument")
      ctx.Fail("unknown field \"" + it.key() + "\" of a call");
  // Must come before the lookups below: `operator[]` on a const json object requires the key to
  // exist.
  if (!j.contains("target") || !j.contains("method")) ctx.Fail("a call needs \"target\" and \"method\"");
  ctx.Push("target");
  FieldTraits<Ref<Component>>::Load(j["target"], v.target, ctx);
  ctx.Pop();
  ctx.Push("method");
  FieldTraits<std::string>::Load(j["method"], v.method, ctx);
  // Checks the name alone. Whether the target's type has the method, and whether the argument
  // fits, shows when the call is invoked.
  if (!UiMethods::Has(v.method)) ctx.Fail("no UI method \"" + v.method + "\" is registered");
  ctx.Pop();
  v.hasArgument = j.contains("argument");
  // Clears what an earlier load into the same `UiCall` may have left.
  v.argument = std::monostate{};
  if (!v.hasArgument) return;
  ctx.Push("argument");
  const auto& a = j["argument"];
  // Integers are tested before numbers in general, because `is_number()` is true for both: 2
  // becomes an int and 2.0 a float. An explicit null matches no branch and is refused.
  if (a.is_boolean()) {
    v.argument = a.get<bool>();
  } else if (a.is_number_integer()) {
    int n = 0;
    FieldTraits<int>::Load(a, n, ctx);
    v.argument = n;
  } else if (a.is_number()) {
    v.argument = a.get<float>();
  } else if (a.is_string()) {
    v.argument = a.get<std::string>();
  } else if (a.is_object() && a.size() == 1 && a.contains("entity")) {
    // The variant must hold a `Ref<Entity>` before `std::get` can hand the loader a reference to
    // fill in place.
    v.argument = Ref<Entity>();
    ctx.Push("entity");
    FieldTraits<Ref<Entity>>::Load(a["entity"], std::get<Ref<Entity>>(v.argument), ctx);
    ctx.Pop();
  } else {
    ctx.Fail("expected a bool, number, string or {\"entity\": path}, got " + a.dump());
  }
  ctx.Pop();
}

void FieldTraits<UiCall>::Hash(const UiCall& v, StateHasher& h) {
  FieldTraits<Ref<Component>>::Hash(v.target, h);
  h.String(v.method);
  h.Int(v.hasArgument);
  // The alternative's index is hashed as well, so that false, 0 and 0.0 differ in what goes into
  // the hash. An empty value has nothing beyond its index.
  h.Int(static_cast<int64_t>(v.argument.index()));
  std::visit(
      [&h](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (!std::is_same_v<A, std::monostate>) FieldTraits<A>::Hash(a, h);
      },
      v.argument);
}

// Invokers keep their registration order, and `Invoke` stops at the first that accepts. With an
// int and a float overload, the value 2 fits both, so the one registered first is called.
void UiMethods::Add(const std::string& method, std::type_index key, Invoker invoker) {
  auto& entries = Table()[method];
  for (const Entry& e : entries)
    if (e.key == key) return;
  entries.push_back({key, std::move(invoker)});
}

bool UiMethods::Has(const std::string& method) {
  return Table().contains(method);
}

bool UiMethods::Invoke(Component& target, const std::string& method, const UiValue& value,
                       std::string* error) {
  // Uses `find` because `operator[]` would insert the name, and `Has` would then report it as
  // registered.
  auto it = Table().find(method);
  if (it == Table().end()) {
    if (error) *error = "no UI method \"" + method + "\" is registered";
    return false;
  }
  bool badArgument = false;
  for (const Entry& e : it->second) {
    Result r = e.invoke(target, value);
    if (r == Result::Done) return true;
    // The search goes on after a bad argument, since a later overload may accept the value. The
    // flag just selects the more precise error message.
    if (r == Result::BadArgument) badArgument = true;
  }
  if (error)
    *error = badArgument ? "the argument does not fit " + target.TypeName() + "." + method
                         : target.TypeName() + " has no UI method \"" + method + "\"";
  return false;
}

bool UiMethods::Convert(const UiValue& v, bool& out) {
  if (auto* b = std::get_if<bool>(&v)) return out = *b, true;
  return false;
}

// Accepts a float when it is a whole number: 3.0 gives 3, 2.5 is refused. The 2e9 bound lies below
// the largest int (2147483647), so the cast cannot overflow.
bool UiMethods::Convert(const UiValue& v, int& out) {
  if (auto* i = std::get_if<int>(&v)) return out = *i, true;
  if (auto* f = std::get_if<float>(&v))
    if (std::isfinite(*f) && std::floor(*f) == *f && std::fabs(*f) < 2e9f)
      return out = static_cast<int>(*f), true;
  return false;
}

bool UiMethods::Convert(const UiValue& v, float& out) {
  if (auto* f = std::get_if<float>(&v)) return out = *f, true;
  if (auto* i = std::get_if<int>(&v)) return out = static_cast<float>(*i), true;
  return false;
}

bool UiMethods::Convert(const UiValue& v, std::string& out) {
  if (auto* s = std::get_if<std::string>(&v)) return out = *s, true;
  return false;
}

// A reference whose entity is gone counts as a bad argument, so the method is not called with
// null.
bool UiMethods::Convert(const UiValue& v, Entity*& out) {
  if (auto* e = std::get_if<Ref<Entity>>(&v)) {
    out = e->Get();
    return out != nullptr;
  }
  return false;
}

void InvokeBound(World& world, const std::vector<UiCall>& calls, const UiValue& eventValue) {
  // Copied: a call may destroy the widget that owns the list.
  std::vector<UiCall> snapshot = calls;
  for (const UiCall& call : snapshot) {
    Component* target = call.target.Get();
    if (!target) {
      world.GetLog().Write("UI call " + call.method + ": the target is gone");
      continue;
    }
    const UiValue& value = call.hasArgument ? call.argument : eventValue;
    std::string error;
    try {
      if (UiMethods::Invoke(*target, call.method, value, &error)) continue;
      // A target written without "#Type" names the entity: any component of it may own the method.
      bool done = false;
      for (auto& c : target->GetEntity().Components()) {
        if (c.get() == target || !c->IsAlive()) continue;
        std::string ignored;
        if (UiMethods::Invoke(*c, call.method, value, &ignored)) {
          done = true;
          break;
        }
      }
      if (!done) world.GetLog().Error("UI call on \"" + target->GetEntity().Name() + "\": " + error);
    } catch (const std::exception& e) {
      LogListenerError(world, e);
    }
  }
}

void LogListenerError(World& world, const std::exception& e) {
  world.GetLog().Error(std::string("Exception in a UI listener: ") + e.what());
}

}  // namespace fray
