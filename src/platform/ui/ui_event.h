#pragma once
#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/entity.h"
#include "platform/core/reflection.h"

namespace fray {

/// A value handed to a bound method: none, a bool, an int, a float, a string or an entity.
using UiValue = std::variant<std::monostate, bool, int, float, std::string, Ref<Entity>>;

/// A method call bound in content: `{"target": "Path#GuiManager", "method": "SelectWeapon", "argument": 2}`.
/// Without "argument" the event's own value is passed (a toggle's bool, a picker's index, a text field's
/// text) when the method takes one. An entity argument is written `{"entity": "Path/To/Panel"}`.
struct UiCall {
  Ref<Component> target;
  std::string method;
  UiValue argument;
  bool hasArgument = false;
};

template <>
struct FieldTraits<UiCall> {
  static void Load(const nlohmann::json& j, UiCall& v, LoadContext& ctx);
  static void Hash(const UiCall& v, StateHasher& h);
};

/// Component methods that content may bind to UI events, registered at start next to their component
/// types: `UiMethods::Register("OnClickRespawnButton", &GuiManager::OnClickRespawnButton)`; an overloaded
/// method is registered once per overload, with the overload chosen by a cast.
class UiMethods {
 public:
  enum class Result { NotMine, Done, BadArgument };
  using Invoker = std::function<Result(Component&, const UiValue&)>;

  /// Adds an invoker under a method name; `key` names the member function, so adding it again is ignored.
  static void Add(const std::string& method, std::type_index key, Invoker invoker);
  /// True if some type registered a method of that name.
  static bool Has(const std::string& method);
  /// Calls `method` on `target` with `value`; false with a reason when no registered overload fits.
  static bool Invoke(Component& target, const std::string& method, const UiValue& value, std::string* error);

  /// Registers a member function taking nothing.
  template <class T, class R>
  static void Register(const std::string& method, R (T::*fn)()) {
    Add(method, typeid(fn), [fn](Component& c, const UiValue&) -> Result {
      T* t = dynamic_cast<T*>(&c);
      if (!t) return Result::NotMine;
      (t->*fn)();
      return Result::Done;
    });
  }
  /// Registers a member function taking one bool, int, float, string or `Entity*`.
  template <class T, class R, class A>
  static void Register(const std::string& method, R (T::*fn)(A)) {
    Add(method, typeid(fn), [fn](Component& c, const UiValue& value) -> Result {
      T* t = dynamic_cast<T*>(&c);
      if (!t) return Result::NotMine;
      std::remove_cvref_t<A> arg{};
      if (!Convert(value, arg)) return Result::BadArgument;
      (t->*fn)(arg);
      return Result::Done;
    });
  }

 private:
  static bool Convert(const UiValue& v, bool& out);
  static bool Convert(const UiValue& v, int& out);
  static bool Convert(const UiValue& v, float& out);
  static bool Convert(const UiValue& v, std::string& out);
  static bool Convert(const UiValue& v, Entity*& out);
};

/// Runs content-bound calls with the event's value; a missing target or method writes a line to `world`'s
/// log.
void InvokeBound(World& world, const std::vector<UiCall>& calls, const UiValue& eventValue);
/// Writes a listener's exception to `world`'s log; the other listeners still run.
void LogListenerError(World& world, const std::exception& e);

/// Identifies a listener added to a UiEvent, for removing it again.
using UiListenerId = uint64_t;

/// An event of a widget: listeners added in code, in order, then the calls bound in content. A listener
/// removed while the event runs is not called afterwards; one added while it runs waits for the next time.
template <class... Args>
class UiEvent {
 public:
  using Listener = std::function<void(Args...)>;

  /// Adds a listener; the id removes it again.
  UiListenerId AddListener(Listener fn) {
    UiListenerId id = ++nextId_;
    listeners_.push_back({id, std::move(fn)});
    return id;
  }
  /// Removes one listener; false if it was not there.
  bool RemoveListener(UiListenerId id) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const Entry& e) { return e.id == id; });
    if (it == listeners_.end()) return false;
    listeners_.erase(it);
    return true;
  }
  /// Removes every listener added in code; content bindings stay.
  void RemoveAllListeners() { listeners_.clear(); }
  /// Number of listeners added in code.
  int ListenerCount() const { return static_cast<int>(listeners_.size()); }
  /// Calls every listener, then every content binding, for a widget of `world` (errors go to its log).
  void Invoke(World& world, Args... args) {
    std::vector<Entry> snapshot = listeners_;
    for (const Entry& e : snapshot) {
      bool stillThere =
          std::any_of(listeners_.begin(), listeners_.end(), [&](const Entry& x) { return x.id == e.id; });
      if (!stillThere) continue;
      try {
        e.fn(args...);
      } catch (const std::exception& ex) {
        LogListenerError(world, ex);
      }
    }
    UiValue value;
    if constexpr (sizeof...(Args) == 1) value = ToValue(args...);
    InvokeBound(world, calls, value);
  }

  /// Calls bound in content (the widget's field list loads them).
  std::vector<UiCall> calls;

 private:
  struct Entry {
    UiListenerId id;
    Listener fn;
  };
  static UiValue ToValue(bool b) { return b; }
  static UiValue ToValue(int i) { return i; }
  static UiValue ToValue(float f) { return f; }
  static UiValue ToValue(const std::string& s) { return s; }
  std::vector<Entry> listeners_;
  UiListenerId nextId_ = 0;
};

}  // namespace fray
