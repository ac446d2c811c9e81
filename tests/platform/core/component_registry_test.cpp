#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/core/component_registry.h"
#include "platform/core/world.h"
#include "platform/physics/rigidbody.h"
#include "platform/platform_components.h"

using namespace fray;

namespace {
class Lantern : public Component {};
class Torch : public Component {};
}  // namespace

// The test main has registered the engine's types already, as every executable's main does.
TEST(ComponentRegistry, RegisteringAgainChangesNothingAndAClashThrows) {
  std::vector<std::string> before = ComponentRegistry::Names();
  ASSERT_TRUE(ComponentRegistry::Has("Rigidbody"));
  RegisterPlatformComponents();
  EXPECT_EQ(ComponentRegistry::Names(), before);

  World w;
  Entity& e = w.CreateEntity("Body");
  Component* c = e.AddComponentByName("Rigidbody");
  ASSERT_NE(c, nullptr);
  EXPECT_NE(dynamic_cast<Rigidbody*>(c), nullptr);
  EXPECT_EQ(c->TypeName(), "Rigidbody");

  ComponentRegistry::Add<Lantern>("Lantern");
  ComponentRegistry::Add<Lantern>("Lantern");
  EXPECT_EQ(ComponentRegistry::Names().size(), before.size() + 1);
  EXPECT_THROW(ComponentRegistry::Add<Torch>("Lantern"), std::logic_error) << "one name, two types";
  EXPECT_THROW(ComponentRegistry::Add<Lantern>("Lamp"), std::logic_error) << "one type, two names";
  // A refused registration leaves nothing behind, so the new name stays unknown.
  EXPECT_FALSE(ComponentRegistry::Has("Lamp"));
  EXPECT_EQ(ComponentRegistry::NameOf(typeid(Lantern)), "Lantern");
  EXPECT_NE(dynamic_cast<Lantern*>(ComponentRegistry::Create("Lantern").get()), nullptr);
}
