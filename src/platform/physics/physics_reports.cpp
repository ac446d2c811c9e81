// Trigger and collision reports: gathered from Bullet's contact manifolds after the step, delivered after.
#include "platform/physics/physics_engine.h"

namespace fray {

// Turns the child index Bullet stores in a contact point into a collider. A record that is not a
// body has one collider and ignores the index, and so does a body without a compound shape, whose
// index does not select a child. Null comes back for a body without colliders or an index out of
// range, and GatherReports skips such points.
Collider* PhysicsEngine::ChildOf(const PhysicsRecord& r, int index) const {
  if (r.kind != PhysicsRecord::Kind::Body) return r.single;
  if (r.children.empty()) return nullptr;
  if (!r.compoundShape) return r.children[0];
  if (index < 0 || index >= static_cast<int>(r.children.size())) return nullptr;
  return r.children[index];
}

namespace {

// Read straight off Bullet's objects, which the step has just touched (records would be a cache miss each).
bool Simulated(const btCollisionObject* o) {
  return !(o->getCollisionFlags() &
           (btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT |
            btCollisionObject::CF_NO_CONTACT_RESPONSE));
}

// Kinematic objects never count as awake here, whatever their activation state, because Simulated
// rules them out first.
bool Awake(const btCollisionObject* o) {
  return Simulated(o) && o->isActive();
}

}  // namespace

// Rebuilds events_ in three passes: contact manifolds, then swept trigger hits, then pairs that
// neither pass stamped with the current step, which end with an Exit. pairs_ outlives the step and
// is what tells Enter from Stay. Each insertion into or removal from it must adjust pairCount_ on
// both colliders, since EndPairsOf relies on that count.
void PhysicsEngine::GatherReports() {
  events_.clear();
  const int n = dispatcher_.getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = dispatcher_.getManifoldByIndexInternal(i);
    int points = m->getNumContacts();
    // Bullet keeps a manifold while the bounding boxes overlap, so one without points means near
    // but not touching.
    if (points == 0) continue;
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    bool trigger = ((o0->getCollisionFlags() | o1->getCollisionFlags()) &
                    btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0;
    // Contacts of sleeping bodies are not reported (nor ended) until one of them wakes; nothing simulated
    // at all (static against kinematic) is never reported.
    if (!trigger && !Awake(o0) && !Awake(o1)) continue;
    PhysicsRecord* ra = RecordOfObject(o0);
    PhysicsRecord* rb = RecordOfObject(o1);
    if (!ra || !rb || ra->noColliders || rb->noColliders) continue;
    // One collider on each side (the usual case): one pair for the whole manifold.
    bool single = !ra->compoundShape && !rb->compoundShape;
    Pair* pair = nullptr;
    Collider* pa = nullptr;
    for (int p = 0; p < points; ++p) {
      const btManifoldPoint& pt = m->getContactPoint(p);
      float dist = pt.getDistance();
      // A trigger needs real touch or overlap, while solid contacts also count across a gap of up
      // to CONTACT_OFFSET. A point at distance 0.001 is therefore dropped for a trigger.
      if (trigger ? dist > 0 : dist > CONTACT_OFFSET) continue;
      Collider* ca = ChildOf(*ra, pt.m_index0);
      Collider* cb = ChildOf(*rb, pt.m_index1);
      // Parts of one body never report each other (a projectile's trigger around its own shell).
      if (!ca || !cb || ca == cb || (ca->body_ && ca->body_ == cb->body_)) continue;
      // With a compound shape each point may belong to another pair of children, so the lookup
      // runs for each point. Otherwise the pair found by the first accepted point serves the whole
      // manifold.
      if (!single || !pair) {
        uint64_t key = PairKey(ca->id_, cb->id_);
        auto [it, inserted] = pairs_.try_emplace(key);
        pair = &it->second;
        pa = ca;
        if (inserted) {
          pair->a = ca;
          pair->b = cb;
          pair->trigger = trigger;
          ++ca->pairCount_;
          ++cb->pairCount_;
        }
        // The step stamp limits a pair to one event per step, however many points or manifolds
        // lead to it.
        if (pair->lastStep != step_) {
          Event e{};
          // A pair still on the books is a continuing contact, even across a sleep.
          e.type = inserted ? EventType::Enter : EventType::Stay;
          e.trigger = pair->trigger;
          e.a = pair->a;
          e.b = pair->b;
          pair->lastStep = step_;
          // An index is stored rather than a pointer because events_ may reallocate as it grows.
          pair->event = static_cast<int>(events_.size());
          if (!trigger) {
            const btRigidBody* ba = btRigidBody::upcast(m->getBody0());
            const btRigidBody* bb = btRigidBody::upcast(m->getBody1());
            btVector3 va =
                ba->getVelocityInLocalPoint(pt.getPositionWorldOnA() - ba->getCenterOfMassPosition());
            btVector3 vb =
                bb->getVelocityInLocalPoint(pt.getPositionWorldOnB() - bb->getCenterOfMassPosition());
            Vector3 rel = FromBt(vb - va);
            // The velocity is kept as b relative to a in the pair's own order, which was fixed at
            // its Enter and may differ from the manifold's. If a moves at +2 along x and b rests,
            // the event holds -2.
            e.relativeVelocity = pair->a == ca ? rel : -rel;
          }
          events_.push_back(e);
        }
        if (trigger) {
          // Trigger events carry no contact points, so one touching point settles a single pair.
          // With compound shapes the loop goes on, as later points may touch other children.
          if (single) break;
          continue;
        }
      }
      Event& e = events_[pair->event];
      // At most four points are kept per pair and step, and later ones are dropped, impulse
      // included.
      if (e.count < 4) {
        Vector3 nB = FromBt(pt.m_normalWorldOnB);
        // The stored point lies midway between the two surfaces. Bullet's normal points from its
        // second body towards its first, so the sign is flipped when the pair's order is the
        // reverse, and the stored normal always points towards pair->a.
        e.contacts[e.count++] = {FromBt((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f),
                                 pair->a == pa ? nB : -nB, dist, pt.getAppliedImpulse()};
      }
    }
  }
  // A fast trigger touched these on its way through this step.
  for (auto [trig, other] : sweptHits_) {
    if (!Live(trig, this) || !Live(other, this)) continue;
    auto [it, inserted] = pairs_.try_emplace(PairKey(trig->id_, other->id_));
    Pair& pair = it->second;
    if (inserted) {
      pair.a = trig;
      pair.b = other;
      pair.trigger = true;
      ++trig->pairCount_;
      ++other->pairCount_;
    }
    // Already stamped when a manifold or an earlier swept hit reported the same pair in this step.
    if (pair.lastStep == step_) continue;
    Event e{};
    e.type = inserted ? EventType::Enter : EventType::Stay;
    e.trigger = true;
    e.a = pair.a;
    e.b = pair.b;
    pair.lastStep = step_;
    events_.push_back(e);
  }
  // A swept hit counts for one step only. A trigger that shot through gives Enter now and Exit in
  // the next step, unless it touches again.
  sweptHits_.clear();
  for (auto it = pairs_.begin(); it != pairs_.end();) {
    Pair& pair = it->second;
    // A collider may have no record at this point. Its object is then null, which rules out the
    // sleep hold below and lets the pair end.
    const btCollisionObject* oa = pair.a->record_ ? pair.a->record_->object.get() : nullptr;
    const btCollisionObject* ob = pair.b->record_ ? pair.b->record_->object.get() : nullptr;
    // A pair stays if it was reported this step, or if it is a solid contact at rest: nobody
    // awake, but at least one side simulated. A crate asleep on a static floor is thus held
    // without events and resumes with Stay on waking.
    if (pair.lastStep == step_ ||
        (!pair.trigger && oa && ob && !Awake(oa) && !Awake(ob) && (Simulated(oa) || Simulated(ob)))) {
      ++it;
      continue;
    }
    Event e{};
    e.type = EventType::Exit;
    e.trigger = pair.trigger;
    e.a = pair.a;
    e.b = pair.b;
    events_.push_back(e);
    --pair.a->pairCount_;
    --pair.b->pairCount_;
    it = pairs_.erase(it);
  }
}

// Ends the pairs of one collider outside the normal gathering. pairCount_ stops the scan after the
// last match, and a collider without pairs costs no scan. With report false the pairs vanish
// without an Exit.
void PhysicsEngine::EndPairsOf(Collider& c, bool report) {
  for (auto it = pairs_.begin(); c.pairCount_ > 0 && it != pairs_.end();) {
    if (it->second.a != &c && it->second.b != &c) {
      ++it;
      continue;
    }
    Event e{};
    e.type = EventType::Exit;
    e.trigger = it->second.trigger;
    e.a = it->second.a;
    e.b = it->second.b;
    // Goes to its own queue because Deliver checks Live on entries of events_ and would drop the
    // Exit of a collider being removed.
    if (report) removalExits_.push_back(e);
    --it->second.a->pairCount_;
    --it->second.b->pairCount_;
    it = pairs_.erase(it);
  }
}

// Sends the step's events first, then the exits queued by removals, repeating until callbacks
// queue no more.
void PhysicsEngine::Deliver() {
  if (delivering_) return;  // the running delivery picks up what was queued
  delivering_ = true;
  for (size_t i = 0; i < events_.size(); ++i) {
    const Event& e = events_[i];
    // A collider removed by an earlier report already had its leave.
    if (!Live(e.a, this) || !Live(e.b, this)) continue;
    DeliverOne(e, false);
  }
  events_.clear();
  while (!removalExits_.empty()) {
    std::vector<Event> batch;
    // Callbacks may remove further colliders and append to removalExits_, so the loop walks a
    // swapped-out batch instead of the growing vector.
    batch.swap(removalExits_);
    for (const Event& e : batch) DeliverOne(e, true);
  }
  delivering_ = false;
}

void PhysicsEngine::DeliverOne(const Event& e, bool removal) {
  (void)removal;
  Send(*e.a, *e.b, e, true);
  Send(*e.b, *e.a, e, false);
}

// Reports one event to the components on self's entity and, if it is a different one, on its
// body's entity. Normals and relative velocity are stored from a's side, so they are negated when
// self is b.
void PhysicsEngine::Send(Collider& self, Collider& other, const Event& e, bool selfIsA) {
  Entity* targets[2] = {&self.GetEntity(), nullptr};
  Rigidbody* selfBody = self.body_;
  if (selfBody && selfBody->IsAlive() && &selfBody->GetEntity() != targets[0])
    targets[1] = &selfBody->GetEntity();
  if (!e.trigger) {
    // scratch_ is shared by all collision reports and refilled on each call, so a component must
    // copy what it wants to keep. The delivering_ flag stops a nested Deliver from overwriting it
    // during a callback.
    scratch_.collider = &other;
    scratch_.rigidbody = other.body_ && other.body_->IsAlive() ? other.body_ : nullptr;
    scratch_.entity = scratch_.rigidbody ? &scratch_.rigidbody->GetEntity() : &other.GetEntity();
    scratch_.relativeVelocity = selfIsA ? e.relativeVelocity : -e.relativeVelocity;
    scratch_.contacts.clear();
    Vector3 impulse;
    for (int i = 0; i < e.count; ++i) {
      const StoredContact& sc = e.contacts[i];
      Vector3 n = selfIsA ? sc.normal : -sc.normal;
      scratch_.contacts.push_back({sc.point, n, sc.separation, &self, &other});
      // Sums the impulse along each normal: two points with normal (0, 1, 0) and impulses 3 and 2
      // give (0, 5, 0) for a and (0, -5, 0) for b.
      impulse += n * sc.impulse;
    }
    scratch_.impulse = impulse;
  }
  for (Entity* target : targets) {
    // Checked per target, just before its turn, because callbacks on the first entity may have
    // deactivated the second.
    if (!target || !target->ActiveInHierarchy()) continue;
    const auto& comps = target->Components();
    // Walks by index and rereads the size, since a callback may add components and invalidate
    // iterators.
    for (size_t i = 0; i < comps.size(); ++i) {
      Component* comp = comps[i].get();
      if (!comp->IsAlive() || !comp->Enabled()) continue;
      const char* hook = "";
      try {
        if (e.trigger) {
          switch (e.type) {
            case EventType::Enter:
              hook = "OnTriggerEnter";
              comp->OnTriggerEnter(other);
              break;
            case EventType::Stay:
              hook = "OnTriggerStay";
              comp->OnTriggerStay(other);
              break;
            case EventType::Exit:
              hook = "OnTriggerExit";
              comp->OnTriggerExit(other);
              break;
          }
        } else {
          switch (e.type) {
            case EventType::Enter:
              hook = "OnCollisionEnter";
              comp->OnCollisionEnter(scratch_);
              break;
            case EventType::Stay:
              hook = "OnCollisionStay";
              comp->OnCollisionStay(scratch_);
              break;
            case EventType::Exit:
              hook = "OnCollisionExit";
              comp->OnCollisionExit(scratch_);
              break;
          }
        }
      } catch (const std::exception& ex) {
        // Caught per component, so one that throws does not keep the remaining ones from getting
        // the report.
        world_.GetLog().Write("Exception in " + comp->TypeName() + "." + hook + " on \"" + target->Name() +
                              "\": " + ex.what());
      }
    }
  }
}

}  // namespace fray
