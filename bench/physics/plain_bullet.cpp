// The same busy-match world written straight against Bullet, as the yardstick for our layer.
#include <btBulletDynamicsCommon.h>

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <chrono>
#include <memory>
#include <vector>

#include "scenario.h"

namespace bench {

namespace {

// Rebuilds the scenario from raw Bullet objects and runs it through a hand-written step loop.
// PlainWorld owns the shapes, bodies, motion states and vehicles, while RunPlainBullet fills it
// and keeps plain pointers to the bodies it drives. Each timed step sets the inputs, advances
// Bullet once, counts trigger contacts from the resulting manifolds, then casts the rays and
// sphere overlaps. The counts and timings go back in a Result that main sets beside the component
// version's.
btVector3 Bt(V3 v) {
  return {v.x, v.y, v.z};
}

// Member order matters: the world holds pointers to the four members before it, so they must be
// built first and destroyed last. The vectors after it are destroyed before the world, which is
// why the destructor first detaches everything they own.
struct PlainWorld {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  std::vector<std::unique_ptr<btMotionState>> motions;
  std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;
  std::unique_ptr<btDefaultVehicleRaycaster> raycaster;
  std::vector<btRigidBody*> characters, cars, helis;
  std::vector<btCollisionObject*> triggers;

  ~PlainWorld() {
    for (auto& v : vehicles) world.removeAction(v.get());
    for (auto& o : objects) {
      // upcast gives null for the triggers, which are bare collision objects and need the other
      // removal call.
      if (auto* rb = btRigidBody::upcast(o.get()))
        world.removeRigidBody(rb);
      else
        world.removeCollisionObject(o.get());
    }
  }

  btCollisionShape* Box(V3 size) {
    // Bullet wants half extents, so a 1.8 x 0.6 x 4 box is stored as 0.9 x 0.3 x 2. The returned
    // pointer survives growth of the vector, because only the owning pointers move.
    shapes.push_back(std::make_unique<btBoxShape>(Bt(size) * 0.5f));
    return shapes.back().get();
  }
  btRigidBody* Body(btCollisionShape* shape, float mass, const btVector3& pos) {
    btVector3 inertia(0, 0, 0);
    // Mass 0 makes a static body in Bullet, and its inertia must then stay zero.
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    motions.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), pos)));
    btRigidBody::btRigidBodyConstructionInfo ci(mass, motions.back().get(), shape, inertia);
    auto body = std::make_unique<btRigidBody>(ci);
    btRigidBody* raw = body.get();
    objects.push_back(std::move(body));
    world.addRigidBody(raw);
    return raw;
  }
};

}  // namespace

Result RunPlainBullet(const Scenario& s, int steps) {
  PlainWorld w;
  w.world.setGravity(btVector3(0, -9.81f, 0));
  w.Body(w.Box({Scenario::GROUND_HALF * 2, 1, Scenario::GROUND_HALF * 2}), 0, btVector3(0, -0.5f, 0));
  for (auto& b : s.buildings) w.Body(w.Box(b.size), 0, Bt(b.position));
  // One shape serves all the props, while the component half sizes each from the scenario, so this
  // size must be kept equal to the props' own.
  btCollisionShape* propShape = w.Box({0.8f, 0.8f, 0.8f});
  std::vector<btRigidBody*> props;
  for (auto& p : s.props) props.push_back(w.Body(propShape, Scenario::PROP_MASS, Bt(p.position)));
  // Bullet's capsule height excludes the round ends: 1.2 + 2 * 0.3 gives the 1.8 used in the
  // component half.
  w.shapes.push_back(std::make_unique<btCapsuleShape>(0.3f, 1.2f));
  btCollisionShape* capsule = w.shapes.back().get();
  // The capsule sits on the entity's feet: a compound shifts it up.
  auto characterShape = std::make_unique<btCompoundShape>();
  characterShape->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.9f, 0)), capsule);
  btCollisionShape* character = characterShape.get();
  // The compound does not own its child, so capsule and compound are both kept in shapes.
  w.shapes.push_back(std::move(characterShape));
  for (auto& c : s.characters) {
    btRigidBody* b = w.Body(character, Scenario::CHARACTER_MASS, Bt(c));
    b->setAngularFactor(0);
    // A body that cannot turn has no use for the gyroscopic term, so the solver is spared it.
    b->setFlags(b->getFlags() & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
    w.characters.push_back(b);
  }
  auto chassis = std::make_unique<btCompoundShape>();
  // Lifts the box but leaves the body's origin at the car's position, from which the wheel spots
  // are measured.
  chassis->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.3f, 0)),
                         w.Box({1.8f, 0.6f, 4}));
  btCollisionShape* chassisShape = chassis.get();
  w.shapes.push_back(std::move(chassis));
  w.raycaster = std::make_unique<btDefaultVehicleRaycaster>(&w.world);
  for (auto& c : s.cars) {
    btRigidBody* b = w.Body(chassisShape, Scenario::CAR_MASS, Bt(c.position));
    // Engine force and steering only set wheel values and do not wake a sleeping body, so the car
    // must never fall asleep.
    b->setActivationState(DISABLE_DEACTIVATION);
    btRaycastVehicle::btVehicleTuning tuning;
    auto v = std::make_unique<btRaycastVehicle>(tuning, b, w.raycaster.get());
    // Right, up and forward are x, y and z.
    v->setCoordinateSystem(0, 1, 2);
    for (int i = 0; i < 4; ++i) {
      btWheelInfo& info = v->addWheel(Bt(Scenario::WheelSpot(i)), btVector3(0, -1, 0), btVector3(-1, 0, 0),
                                      0.3f, Scenario::WHEEL_RADIUS, tuning, i < 2);
      // Bullet multiplies the suspension force by the chassis mass, so dividing here makes 35000
      // the real spring rate: 0.1 of compression pushes with 3500 whatever the car weighs. The
      // damping below works the same way.
      info.m_suspensionStiffness = 35000 / Scenario::CAR_MASS;
      info.m_wheelsDampingCompression = info.m_wheelsDampingRelaxation = 4500 / Scenario::CAR_MASS;
      info.m_frictionSlip = 1.5f;
      // In centimetres, so it equals the 0.3 rest length passed to addWheel.
      info.m_maxSuspensionTravelCm = 30;
      info.m_maxSuspensionForce = 1e7f;
    }
    // From here stepSimulation updates the vehicle, so it has to be removed before it is
    // destroyed.
    w.world.addAction(v.get());
    w.vehicles.push_back(std::move(v));
    w.cars.push_back(b);
  }
  btCollisionShape* heliShape = w.Box({2, 2, 5});
  for (auto& h : s.helis) {
    btRigidBody* b = w.Body(heliShape, Scenario::HELI_MASS, Bt(h));
    b->setActivationState(DISABLE_DEACTIVATION);
    w.helis.push_back(b);
  }
  btCollisionShape* triggerShape = w.Box({4, 4, 4});
  for (auto& t : s.triggers) {
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(triggerShape);
    o->setWorldTransform(btTransform(btQuaternion::getIdentity(), Bt(t.position)));
    // Contacts are still found but push nothing. The call replaces all flags, including the static
    // one a new collision object starts with.
    o->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
    // Bullet skips a pair when both sides are inactive; an active trigger keeps reporting props
    // that have gone to sleep inside it.
    o->forceActivationState(DISABLE_DEACTIVATION);
    w.world.addCollisionObject(o.get());
    w.triggers.push_back(o.get());
    w.objects.push_back(std::move(o));
  }

  Result r;
  r.stepMs.reserve(steps);
  const float dt = 0.02f;
  std::vector<btCollisionObject*> found;
  for (int step = 0; step < steps; ++step) {
    auto t0 = std::chrono::steady_clock::now();
    float time = static_cast<float>(step) * dt;
    // Has to come before the step, or props that fell asleep in the last one would sit this one
    // out.
    if (s.keepPropsAwake)
      for (btRigidBody* b : props) b->activate(true);
    for (size_t i = 0; i < w.characters.size(); ++i) {
      btRigidBody* b = w.characters[i];
      V3 v = Scenario::WalkVelocity(time, static_cast<int>(i));
      b->setLinearVelocity(btVector3(v.x, b->getLinearVelocity().y(), v.z));
      b->applyCentralForce(btVector3(0, -9.81f * Scenario::CHARACTER_MASS, 0));
    }
    for (size_t i = 0; i < w.vehicles.size(); ++i) {
      auto& v = *w.vehicles[i];
      float steer = Scenario::Steer(time, s.cars[i].phase) * SIMD_RADS_PER_DEG;
      for (int k = 0; k < 4; ++k) {
        // Bullet takes a force at the tyre, hence torque divided by wheel radius.
        v.applyEngineForce(k >= 2 ? Scenario::CAR_TORQUE / Scenario::WHEEL_RADIUS : 0, k);
        v.setSteeringValue(k < 2 ? steer : 0, k);
        v.setBrake(0, k);
      }
    }
    for (size_t i = 0; i < w.helis.size(); ++i) {
      btRigidBody* b = w.helis[i];
      const btMatrix3x3& basis = b->getWorldTransform().getBasis();
      float lift = Scenario::HELI_MASS * 9.81f * (1 + 0.1f * std::sin(time + static_cast<float>(i)));
      // The force is given in the helicopter's own axes, and the basis turns it into the world
      // axes Bullet expects.
      b->applyCentralForce(basis * btVector3(0, lift, 2 * Scenario::HELI_MASS));
      b->applyTorque(basis * btVector3(0, 0.3f * Scenario::HELI_MASS, 0));
    }
    // Zero substeps selects Bullet's variable-step mode: exactly one step of dt, with no leftover
    // time carried over.
    w.world.stepSimulation(dt, 0, dt);
    // Triggers: every collider overlapping each trigger this step.
    int manifolds = w.dispatcher.getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
      btPersistentManifold* m = w.dispatcher.getManifoldByIndexInternal(i);
      bool t0b = m->getBody0()->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE;
      bool t1b = m->getBody1()->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE;
      if (!t0b && !t1b) continue;
      for (int p = 0; p < m->getNumContacts(); ++p)
        if (m->getContactPoint(p).getDistance() <= 0) {
          r.triggerReports += (t0b ? 1 : 0) + (t1b ? 1 : 0);
          break;
        }
    }
    for (int i = 0; i < Scenario::RAYS; ++i) {
      V3 o, d;
      Scenario::Ray(step, i, o, d);
      btVector3 from = Bt(o), dir = Bt(d).normalized(), to = from + dir * Scenario::RAY_LENGTH;
      btCollisionWorld::ClosestRayResultCallback cb(from, to);
      w.world.rayTest(from, to, cb);
      if (cb.hasHit()) ++r.rayHits;
    }
    for (int i = 0; i < Scenario::OVERLAPS; ++i) {
      const btVector3 c =
          s.props.empty() ? btVector3(0, 0, 0) : Bt(s.props[(step * 7 + i * 13) % s.props.size()].position);
      struct Cb : btBroadphaseAabbCallback {
        std::vector<btCollisionObject*>* out;
        bool process(const btBroadphaseProxy* p) override {
          out->push_back(static_cast<btCollisionObject*>(p->m_clientObject));
          return true;
        }
      } cb;
      // Clearing keeps the capacity, so later queries seldom allocate.
      found.clear();
      cb.out = &found;
      btVector3 ext(Scenario::OVERLAP_RADIUS, Scenario::OVERLAP_RADIUS, Scenario::OVERLAP_RADIUS);
      // Gathers candidates by bounding box only, so corners of the cube around the sphere let in
      // objects that the distance test below rejects.
      w.broadphase.aabbTest(c - ext, c + ext, cb);
      for (btCollisionObject* o : found) {
        btVector3 mn, mx;
        o->getCollisionShape()->getAabb(o->getWorldTransform(), mn, mx);
        btVector3 q = c;
        // Clamping the centre to the object's bounds gives the nearest point of that box. With the
        // centre at the origin and a box spanning 3 to 4 in x and straddling zero in y and z, q is
        // (3, 0, 0) and the squared distance 9. The test uses the axis-aligned bounds, not the
        // exact shape.
        q.setMax(mn);
        q.setMin(mx);
        if ((q - c).length2() <= Scenario::OVERLAP_RADIUS * Scenario::OVERLAP_RADIUS) ++r.overlapFound;
      }
    }
    auto t1 = std::chrono::steady_clock::now();
    r.stepMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return r;
}

}  // namespace bench
