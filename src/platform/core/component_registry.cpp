/*
 * Keeps two maps in one process-wide table: from name to factory, and from C++ type to name.
 * Register checks both before writing to either, so a clash leaves the table as it was, while the
 * lookups only read it.
 */
#include "platform/core/component_registry.h"

#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/core/component.h"

namespace fray {

namespace {
struct Table {
  std::map<std::string, ComponentRegistry::Factory> factories;
  std::map<std::type_index, std::string> names;
};
// Filled by the registration calls at the start of main, read-only afterwards.
Table& TheTable() {
  // Built on first use, so callers do not depend on the order in which static objects are
  // initialised.
  static Table t;
  return t;
}
}  // namespace

void ComponentRegistry::Register(const std::string& name, std::type_index type, Factory factory) {
  auto& t = TheTable();
  auto known = t.names.find(type);
  if (known != t.names.end()) {
    if (known->second == name) return;
    throw std::logic_error("component type registered as \"" + known->second + "\" and as \"" + name + "\"");
  }
  // The type is new at this point, so a name already present belongs to another type.
  if (t.factories.contains(name))
    throw std::logic_error("two component types registered as \"" + name + "\"");
  t.factories.emplace(name, std::move(factory));
  t.names.emplace(type, name);
}

std::unique_ptr<Component> ComponentRegistry::Create(const std::string& name) {
  auto& t = TheTable();
  auto it = t.factories.find(name);
  return it == t.factories.end() ? nullptr : it->second();
}

bool ComponentRegistry::Has(const std::string& name) {
  return TheTable().factories.contains(name);
}

std::string ComponentRegistry::NameOf(std::type_index type) {
  auto& t = TheTable();
  auto it = t.names.find(type);
  if (it != t.names.end()) return it->second;
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  // The demangler allocates its result with malloc, so it is released with free; a null result is
  // fine here.
  std::free(demangled);
  // Unregistered types still get a readable short name.
  if (auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
  return name;
}

std::vector<std::string> ComponentRegistry::Names() {
  std::vector<std::string> out;
  // std::map iterates in key order, which makes the list sorted.
  for (auto& [name, f] : TheTable().factories) out.push_back(name);
  return out;
}

}  // namespace fray
