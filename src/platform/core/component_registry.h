#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace fray {

class Component;

/// Process-wide table of component types that content files can name. Types register once, before main,
/// with FRAY_COMPONENT(Type) in their .cpp file.
class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;
  /// Adds a type under `name`.
  static bool Register(const std::string& name, std::type_index type, Factory factory);
  /// A new component of the named type, or nullptr when the name is unknown.
  static std::unique_ptr<Component> Create(const std::string& name);
  static bool Has(const std::string& name);
  /// The registered name of a type, or its compiler name when it was never registered.
  static std::string NameOf(std::type_index type);
  static std::vector<std::string> Names();
};

#define FRAY_COMPONENT_CONCAT2(a, b) a##b
#define FRAY_COMPONENT_CONCAT(a, b) FRAY_COMPONENT_CONCAT2(a, b)
/// Registers a component type under its class name; put it in the type's .cpp file at namespace scope.
#define FRAY_COMPONENT(Type)                                                            \
  [[maybe_unused]] static const bool FRAY_COMPONENT_CONCAT(frayRegistered_, __LINE__) = \
      ::fray::ComponentRegistry::Register(#Type, typeid(Type), [] { return std::make_unique<Type>(); })

}  // namespace fray
