// Steps a busy match world through our physics layer (a real World with components) and through plain
// Bullet in the same process, and prints per-step median and p99 of both.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/component_registry.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"
#include "platform/platform_components.h"
#include "scenario.h"

namespace bench {
namespace {

using namespace fray;

// Builds the scenario as entities with components, plays it one fixed step at a time, and compares
// its timings with the plain Bullet half. RunOurs wires raw pointers between components and into
// its local Result, then times each world.Frame call. Inside those frames the components'
// FixedUpdate methods apply the same forces and probes that RunPlainBullet issues by hand, so a
// change to one half needs its twin in the other. main alternates both halves over five cases and
// keeps the lowest median and p99 of each.
Vector3 V(V3 v) {
  return {v.x, v.y, v.z};
}

class Walker : public Component {
 public:
  int index = 0;
  Rigidbody* body = nullptr;
  void FixedUpdate() override {
    // Takes one 0.02 s step off the clock, so a FixedTime of 0.02 gives time 0, the value the
    // plain half uses in its first step.
    V3 v = Scenario::WalkVelocity(GetWorld().FixedTime() - 0.02f, index);
    Vector3 cur = body->Velocity();
    // Only the horizontal speed is dictated; keeping cur.y lets falling and landing carry on from
    // step to step.
    body->SetVelocity({v.x, cur.y, v.z});
    // Comes on top of the scene's gravity. The plain half applies the same extra force to its
    // characters.
    body->AddForce({0, -9.81f * body->mass, 0});
  }
};

class Driver : public Component {
 public:
  float phase = 0;
  WheelCollider* wheels[4] = {};
  void FixedUpdate() override {
    float steer = Scenario::Steer(GetWorld().FixedTime() - 0.02f, phase);
    for (int k = 0; k < 4; ++k) {
      // Wheels 0 and 1 steer, 2 and 3 drive. This takes a torque and an angle in degrees, where
      // the plain half has to convert to force and radians.
      wheels[k]->motorTorque = k >= 2 ? Scenario::CAR_TORQUE : 0;
      wheels[k]->steerAngle = k < 2 ? steer : 0;
      wheels[k]->brakeTorque = 0;
    }
  }
};

class Rotor : public Component {
 public:
  int index = 0;
  Rigidbody* body = nullptr;
  void FixedUpdate() override {
    float t = GetWorld().FixedTime() - 0.02f;
    // Lift swings between 0.9 and 1.1 times the body's weight, and the index shifts the phase so
    // the helicopters do not bob together.
    float lift = body->mass * 9.81f * (1 + 0.1f * std::sin(t + static_cast<float>(index)));
    body->AddRelativeForce({0, lift, 2 * body->mass});
    body->AddRelativeTorque({0, 0.3f * body->mass, 0});
  }
};

// Wakes every prop before each step (it runs first: its entity is the first made).
class Waker : public Component {
 public:
  // Filled by RunOurs only when the scenario keeps props awake; otherwise it stays empty and the
  // loop does nothing.
  std::vector<Rigidbody*> bodies;
  void FixedUpdate() override {
    for (Rigidbody* b : bodies) b->WakeUp();
  }
};

// Counts continued contact as well as entry, so a collider resting in a trigger goes on adding
// reports, like the plain half's count of touching pairs per step.
class TriggerReader : public Component {
 public:
  long long* reports = nullptr;
  void OnTriggerEnter(Collider&) override { ++*reports; }
  void OnTriggerStay(Collider&) override { ++*reports; }
};

class Prober : public Component {
 public:
  const Scenario* scenario = nullptr;
  Result* result = nullptr;
  // Must advance once per fixed step from 0, since it picks the rays and sphere centres and has to
  // agree with the plain half's loop counter.
  int step = 0;
  void FixedUpdate() override {
    World& w = GetWorld();
    RaycastHit hit;
    for (int i = 0; i < Scenario::RAYS; ++i) {
      V3 o, d;
      Scenario::Ray(step, i, o, d);
      // Triggers count as hits because the plain half's ray test does not filter its trigger
      // objects out either.
      if (Physics::Raycast(w, V(o), V(d), Scenario::RAY_LENGTH, hit, Physics::ALL_LAYERS,
                           QueryTriggers::Collide))
        ++result->rayHits;
    }
    for (int i = 0; i < Scenario::OVERLAPS; ++i) {
      // Centres come from the props' starting positions, not their current ones, so both halves
      // probe the same spots however their simulations drift. With 100 props, step 30 and i = 1
      // give (210 + 13) % 100 = 23. The empty check avoids a modulo by zero.
      Vector3 c = scenario->props.empty()
                      ? Vector3::Zero()
                      : V(scenario->props[(step * 7 + i * 13) % scenario->props.size()].position);
      result->overlapFound += static_cast<long long>(
          Physics::OverlapSphere(w, c, Scenario::OVERLAP_RADIUS, Physics::ALL_LAYERS, QueryTriggers::Collide)
              .size());
    }
    ++step;
  }
};

Result RunOurs(const Scenario& s, int steps) {
  World world;
  world.GetSceneSettings().gravity = {0, -9.81f, 0};
  Result r;
  auto& waker = world.CreateEntity("Waker").AddComponent<Waker>();
  // Takes full edge lengths; the plain half's Box halves them for Bullet.
  auto box = [&](Entity& e, V3 size, bool trigger = false) {
    auto& b = e.AddComponent<BoxCollider>();
    b.size = V(size);
    b.isTrigger = trigger;
  };
  Entity& ground = world.CreateEntity("Ground");
  // A slab 1 high centred at -0.5 puts the walking surface at y = 0.
  ground.SetPosition({0, -0.5f, 0});
  box(ground, {Scenario::GROUND_HALF * 2, 1, Scenario::GROUND_HALF * 2});
  for (auto& b : s.buildings) {
    Entity& e = world.CreateEntity("Building");
    e.SetPosition(V(b.position));
    box(e, b.size);
  }
  for (auto& p : s.props) {
    Entity& e = world.CreateEntity("Prop_Crate");
    e.SetPosition(V(p.position));
    auto& rb = e.AddComponent<Rigidbody>();
    rb.mass = Scenario::PROP_MASS;
    if (s.keepPropsAwake) waker.bodies.push_back(&rb);
    box(e, p.size);
  }
  for (size_t i = 0; i < s.characters.size(); ++i) {
    Entity& e = world.CreateEntity("Player");
    e.SetPosition(V(s.characters[i]));
    auto& rb = e.AddComponent<Rigidbody>();
    rb.mass = Scenario::CHARACTER_MASS;
    // Keeps the capsule upright, as the zero angular factor does in the plain half.
    rb.SetFreezeRotation(true, true, true);
    auto& cap = e.AddComponent<CapsuleCollider>();
    cap.radius = 0.3f;
    cap.height = 1.8f;
    // Half of the 1.8 height, so the capsule's bottom rests at the entity's origin.
    cap.center = {0, 0.9f, 0};
    auto& walker = e.AddComponent<Walker>();
    walker.index = static_cast<int>(i);
    walker.body = &rb;
  }
  for (auto& c : s.cars) {
    Entity& car = world.CreateEntity("Car_Buggy");
    car.SetPosition(V(c.position));
    auto& rb = car.AddComponent<Rigidbody>();
    rb.mass = Scenario::CAR_MASS;
    Entity& chassis = world.CreateEntity("Body", &car);
    chassis.SetLocalPosition({0, 0.3f, 0});
    box(chassis, {1.8f, 0.6f, 4});
    auto& driver = car.AddComponent<Driver>();
    driver.phase = c.phase;
    for (int k = 0; k < 4; ++k) {
      Entity& we = world.CreateEntity("Wheel", &car);
      we.SetLocalPosition(V(Scenario::WheelSpot(k)));
      auto& wc = we.AddComponent<WheelCollider>();
      wc.radius = Scenario::WHEEL_RADIUS;
      // All four slots must be set before the first frame, because Driver dereferences them
      // without a check.
      driver.wheels[k] = &wc;
    }
  }
  for (size_t i = 0; i < s.helis.size(); ++i) {
    Entity& e = world.CreateEntity("Heli_Scout");
    e.SetPosition(V(s.helis[i]));
    auto& rb = e.AddComponent<Rigidbody>();
    rb.mass = Scenario::HELI_MASS;
    // Matches Bullet's default of no angular damping, which the plain helicopters keep.
    rb.angularDrag = 0;
    box(e, {2, 2, 5});
    auto& rotor = e.AddComponent<Rotor>();
    rotor.index = static_cast<int>(i);
    rotor.body = &rb;
  }
  for (auto& t : s.triggers) {
    Entity& e = world.CreateEntity("Sensor");
    e.SetPosition(V(t.position));
    box(e, t.size, true);
    e.AddComponent<TriggerReader>().reports = &r.triggerReports;
  }
  auto& prober = world.CreateEntity("Prober").AddComponent<Prober>();
  prober.scenario = &s;
  prober.result = &r;

  r.stepMs.reserve(steps);
  for (int step = 0; step < steps; ++step) {
    auto t0 = std::chrono::steady_clock::now();
    // The timed span takes in the component callbacks and probes as well as the physics, just as
    // the plain half times its inputs and queries. World building stays outside it.
    world.Frame(World::FIXED_DELTA_TIME);
    auto t1 = std::chrono::steady_clock::now();
    r.stepMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return r;
}

// Nearest-rank percentile on a sorted copy, so the caller's samples keep their order. With 1000
// samples, 0.5 picks index 500 and 0.99 picks 989 (989.01 + 0.5, truncated). It needs at least one
// sample, which main's minimum of 10 steps provides.
double Percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  fray::RegisterPlatformComponents();
  // Text that atoi cannot read becomes 0 and is then raised to the minimum of 10 steps.
  int steps = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::printf(
      "busy match world: ground, 50 buildings, 12 characters, N props, 20 cars, 5 helicopters,\n"
      "30 triggers, %d rays of %.0f and %d sphere overlaps of radius %.0f per step; %d steps of 0.02 s,\n"
      "best of %d rounds per half\n",
      bench::Scenario::RAYS, bench::Scenario::RAY_LENGTH, bench::Scenario::OVERLAPS,
      bench::Scenario::OVERLAP_RADIUS, steps, rounds);
  double ratio = 0;
  struct Case {
    int props;
    bool awake;
  };
  // Settled heaps (most props asleep after a few seconds), then every prop kept awake.
  for (Case c : {Case{100, false}, Case{400, false}, Case{800, false}, Case{800, true}, Case{1600, true}}) {
    int n = c.props;
    // Made once per case, so both halves and every round start from the same layout.
    bench::Scenario s = bench::MakeScenario(n, c.awake);
    // FRAY_BENCH_ONLY=plain or =ours runs one half (for profiling).
    const char* only = std::getenv("FRAY_BENCH_ONLY");
    // Any value other than the two names leaves both halves running.
    std::string half = only ? only : "";
    // The halves take turns, several rounds, and each keeps its best median and p99: a machine shared with
    // other work only ever makes a round slower.
    bench::Result plain, ours;
    // A half that is skipped keeps 1e9, so its columns and the ratio in that row are not
    // measurements.
    double pm = 1e9, pp = 1e9, om = 1e9, op = 1e9;
    for (int round = 0; round < rounds; ++round) {
      if (half != "ours") {
        plain = bench::RunPlainBullet(s, steps);
        pm = std::min(pm, bench::Percentile(plain.stepMs, 0.5));
        pp = std::min(pp, bench::Percentile(plain.stepMs, 0.99));
      }
      if (half != "plain") {
        ours = bench::RunOurs(s, steps);
        om = std::min(om, bench::Percentile(ours.stepMs, 0.5));
        op = std::min(op, bench::Percentile(ours.stepMs, 0.99));
      }
    }
    std::printf(
        "N=%d%s plain bullet: median %.3f ms, p99 %.3f ms | ours: median %.3f ms, p99 %.3f ms | ratio %.2f\n",
        n, c.awake ? " awake" : "", pm, pp, om, op, om / pm);
    // These counters come from the last round, not the best one; they show whether both halves did
    // comparable work.
    std::printf(
        "      probes  plain: %lld ray hits, %lld overlaps, %lld trigger reports | ours: %lld, %lld, %lld\n",
        plain.rayHits, plain.overlapFound, plain.triggerReports, ours.rayHits, ours.overlapFound,
        ours.triggerReports);
    // Only the heaviest awake case feeds the closing summary line.
    if (c.awake && n == 1600) ratio = om / pm;
  }
  std::printf("physics overhead ratio (1600 awake props): %.2f\n", ratio);
  return 0;
}
