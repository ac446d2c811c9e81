#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/core/component.h"

namespace fray {

/// Process-wide table of component types that content files can name. Nothing registers itself at load time:
/// each folder has a Register...Components() beside its code, and each executable's main calls
/// RegisterPlatformComponents() (platform/platform_components.h) and the game's RegisterGameComponents()
/// (game/game_components.h) before it builds a world.
class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;
  /// Adds a type under `name`; adding the same type under the same name again changes nothing, while a
  /// name or type already taken by another registration throws std::logic_error.
  static void Register(const std::string& name, std::type_index type, Factory factory);
  /// Adds component type T under `name` (by convention its class name).
  template <class T>
  static void Add(const std::string& name) {
    Register(name, typeid(T), [] {
      auto c = std::make_unique<T>();
      c->hooks_ = Component::HooksOf<T>();
      return c;
    });
  }
  /// A new component of the named type, or nullptr when the name is unknown.
  static std::unique_ptr<Component> Create(const std::string& name);
  static bool Has(const std::string& name);
  /// The registered name of a type, or its compiler name when it was never registered.
  static std::string NameOf(std::type_index type);
  /// Every registered name, sorted.
  static std::vector<std::string> Names();
};

}  // namespace fray
