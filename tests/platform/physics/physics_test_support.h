/*
 * Shared support for the physics tests: a fixture that owns a world and builds entities, colliders
 * and bodies in it, and a component that records the trigger and collision callbacks it receives.
 * A test builds its scene, attaches a ReportLog to the entities it wants to listen on, calls Step,
 * then reads the log by kind and collider.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/world.h"
#include "platform/math/mathf.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"

namespace fray::test {

/// Counts the reports an entity's components receive.
class ReportLog : public Component {
 public:
  struct Entry {
    std::string kind;
    // Kept for identity only. Count compares the address and never follows it, so an entry may
    // outlive the collider it names.
    Collider* other;
    // The frame number. Step runs one fixed step per frame, so consecutive physics steps differ by
    // one here.
    int64_t step;
    std::vector<ContactPoint> contacts;
  };
  std::vector<Entry> entries;
  void OnTriggerEnter(Collider& c) override { Add("TriggerEnter", c, nullptr); }
  void OnTriggerStay(Collider& c) override { Add("TriggerStay", c, nullptr); }
  void OnTriggerExit(Collider& c) override { Add("TriggerExit", c, nullptr); }
  void OnCollisionEnter(const Collision& c) override { Add("CollisionEnter", *c.collider, &c); }
  void OnCollisionStay(const Collision& c) override { Add("CollisionStay", *c.collider, &c); }
  void OnCollisionExit(const Collision& c) override { Add("CollisionExit", *c.collider, &c); }
  // A null other matches every collider, so Count("TriggerEnter") totals the entries from all of
  // them.
  int Count(const std::string& kind, const Collider* other = nullptr) const {
    int n = 0;
    for (auto& e : entries)
      if (e.kind == kind && (!other || e.other == other)) ++n;
    return n;
  }

 private:
  void Add(const char* kind, Collider& other, const Collision* c) {
    entries.push_back({kind, &other, GetWorld().FrameCount(), c ? c->contacts : std::vector<ContactPoint>{}});
  }
};

/// A headless world stepped one fixed step per frame.
struct PhysicsFixture : ::testing::Test {
  World world;

  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) world.Frame(World::FIXED_DELTA_TIME);
  }
  // With a parent the position is local to it; without one it is a world position.
  Entity& Make(const std::string& name, Vector3 position, Entity* parent = nullptr) {
    Entity& e = world.CreateEntity(name, parent);
    if (parent)
      e.SetLocalPosition(position);
    else
      e.SetPosition(position);
    return e;
  }
  BoxCollider& Box(Entity& e, Vector3 size, bool trigger = false) {
    auto& b = e.AddComponent<BoxCollider>();
    b.size = size;
    b.isTrigger = trigger;
    return b;
  }
  /// A static ground slab whose top face is at y = 0.
  Entity& Ground(float half = 50) {
    Entity& g = Make("Ground", {0, -0.5f, 0});
    Box(g, {half * 2, 1, half * 2});
    return g;
  }
  Rigidbody& Body(Entity& e, float mass = 1) {
    auto& rb = e.AddComponent<Rigidbody>();
    rb.mass = mass;
    return rb;
  }
};

}  // namespace fray::test
