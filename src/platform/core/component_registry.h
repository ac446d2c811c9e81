#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace fray {

class Component;

/// Process-wide table of component types that content files can name. Nothing registers itself: each
/// executable's main calls RegisterPlatformComponents() (and the game's RegisterGameComponents()) before it
/// builds a world.
class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;
  /// Adds a type under `name`; adding the same type under the same name again changes nothing, while a
  /// name or type already taken by another registration throws std::logic_error.
  static void Register(const std::string& name, std::type_index type, Factory factory);
  /// Adds component type T under `name` (by convention its class name).
  template <class T>
  static void Add(const std::string& name) {
    Register(name, typeid(T), [] { return std::make_unique<T>(); });
  }
  /// A new component of the named type, or nullptr when the name is unknown.
  static std::unique_ptr<Component> Create(const std::string& name);
  static bool Has(const std::string& name);
  /// The registered name of a type, or its compiler name when it was never registered.
  static std::string NameOf(std::type_index type);
  /// Every registered name, sorted.
  static std::vector<std::string> Names();
};

/// Registers the engine's component types (physics, net, UI, rendering, sound, animation). Every executable
/// that builds a world calls it once at start; calling it again is harmless.
void RegisterPlatformComponents();

}  // namespace fray
