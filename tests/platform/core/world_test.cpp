#include <gtest/gtest.h>

#include "platform/core/component_registry.h"
#include "platform/core/world.h"

using namespace fray;

namespace {

// Null outside the fixture's tests; Record then drops the event.
std::vector<std::string>* g_events = nullptr;
void Record(const std::string& e) {
  if (g_events) g_events->push_back(e);
}

// The label is read at each callback. On an active entity Awake and OnEnable run inside
// AddComponent, before the caller can change it, so they are recorded under "r". A test that wants
// its own label adds the component to an inactive entity.
class Recorder : public Component {
 public:
  std::string label = "r";
  void Awake() override { Record(label + ".Awake"); }
  void OnEnable() override { Record(label + ".OnEnable"); }
  void Start() override { Record(label + ".Start"); }
  void FixedUpdate() override { Record(label + ".FixedUpdate"); }
  void Update() override { Record(label + ".Update"); }
  void LateUpdate() override { Record(label + ".LateUpdate"); }
  void OnDisable() override { Record(label + ".OnDisable"); }
  void OnDestroy() override { Record(label + ".OnDestroy"); }
};

// Marks the engine's phases in the same list as the component callbacks, so one comparison covers
// how the two interleave.
class PhaseSystem : public WorldSystem {
 public:
  explicit PhaseSystem(World&) {}
  void ReceiveNetwork() override { Record("net.receive"); }
  void SampleInput() override { Record("input"); }
  void FixedStep(float) override { Record("physics"); }
  void SendNetwork() override { Record("net.send"); }
  void Render() override { Record("render"); }
  void EndFrame() override { Record("end"); }
};

// Its sequences note the frame number whenever they run, so a test can see both how often and in
// which frame they resumed.
class Sequencer : public Component {
 public:
  // Shared so that a test can read it after the component is freed.
  std::shared_ptr<std::vector<int64_t>> frames = std::make_shared<std::vector<int64_t>>();
  std::vector<int64_t>& resumedFrames = *frames;
  Sequence WaitThenMark(float seconds) {
    co_await Wait(seconds);
    resumedFrames.push_back(GetWorld().FrameCount());
  }
  // The mark comes before the wait, so starting this sequence records the current frame at once.
  // It has no end of its own; only stopping it or losing its owner ends it.
  Sequence EveryFrame() {
    for (;;) {
      resumedFrames.push_back(GetWorld().FrameCount());
      co_await NextFrame();
    }
  }
  Sequence MarksThenFails() {
    co_await NextFrame();
    throw std::runtime_error("boom");
  }
};

// Points the global at this test's list and takes it away again before the list dies. Worlds are
// locals of the test body, so what their destruction records still finds a valid list.
struct EventsFixture : ::testing::Test {
  std::vector<std::string> events;
  void SetUp() override { g_events = &events; }
  void TearDown() override { g_events = nullptr; }
};

}  // namespace

using FrameLoop = EventsFixture;

TEST_F(FrameLoop, RunsPhasesInEngineOrder) {
  World w;
  w.System<PhaseSystem>();
  Entity& e = w.CreateEntity("e");
  e.AddComponent<Recorder>();
  // Both callbacks ran inside AddComponent, while Start waits for the first frame.
  EXPECT_EQ(events, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
  events.clear();
  w.Frame(0.02f);
  EXPECT_EQ(events, (std::vector<std::string>{"net.receive", "input", "r.Start", "r.FixedUpdate", "physics",
                                              "r.Update", "r.LateUpdate", "net.send", "render", "end"}));
  events.clear();
  w.Destroy(e);
  w.Frame(0.01f);  // no fixed step is due yet
  // The destroyed component gets no more updates, and its last callbacks come after rendering but
  // before the end of the frame.
  EXPECT_EQ(events, (std::vector<std::string>{"net.receive", "input", "net.send", "render", "r.OnDisable",
                                              "r.OnDestroy", "end"}));
}

TEST(FrameTime, FixedStepsThroughAnAccumulatorAndCappedFrames) {
  World w;
  struct Counter : Component {
    int steps = 0;
    void FixedUpdate() override { ++steps; }
  };
  auto& c = w.CreateEntity("c").AddComponent<Counter>();
  w.Frame(0.05f);
  EXPECT_EQ(c.steps, 2);
  EXPECT_NEAR(w.FixedTime(), 0.04f, 1e-6f);
  w.Frame(0.05f);
  EXPECT_EQ(c.steps, 5);
  EXPECT_NEAR(w.FixedTime(), 0.10f, 1e-6f);
  EXPECT_EQ(w.FrameCount(), 2);
  w.Frame(5.0f);  // a stall is cut to the cap
  const float cap = WorldSettings{}.maxDeltaTime;
  EXPECT_FLOAT_EQ(w.DeltaTime(), cap);
  EXPECT_NEAR(w.Time(), 0.1f + cap, 1e-6f);
  EXPECT_EQ(c.steps, static_cast<int>((0.1f + cap) / World::FIXED_DELTA_TIME + 1e-3f));
}

// A machine that draws only a few frames a second still plays in real time: each slow frame runs all the
// fixed steps its time holds, and the game clock keeps up with the wall clock.
TEST(FrameTime, SlowFramesKeepRealTime) {
  struct Counter : Component {
    int steps = 0;
    void FixedUpdate() override { ++steps; }
  };
  for (float fps : {30.0f, 9.0f, 6.0f, 4.5f}) {
    SCOPED_TRACE(fps);
    World w;
    auto& c = w.CreateEntity("c").AddComponent<Counter>();
    const int frames = static_cast<int>(fps * 10);
    for (int i = 0; i < frames; ++i) w.Frame(1.0f / fps);
    const double wall = frames / static_cast<double>(fps);
    EXPECT_NEAR(w.Time(), wall, 1e-3);
    EXPECT_NEAR(w.FixedTime(), wall, World::FIXED_DELTA_TIME + 1e-3);
    EXPECT_NEAR(c.steps, wall / World::FIXED_DELTA_TIME, 1.01) << "one step at most left for the next frame";
  }
}

// A hook inherited from a base of the component's own is its code too; a type that leaves a hook empty is
// simply not called in that phase.
class UpdatingBase : public Component {
 public:
  void Update() override { Record(GetEntity().Name() + ".Update"); }
};
class InheritsItsUpdate : public UpdatingBase {
 public:
  void LateUpdate() override { Record(GetEntity().Name() + ".LateUpdate"); }
};

TEST_F(FrameLoop, HooksInheritedFromABaseRunWhicheverWayTheComponentWasMade) {
  static_assert(Component::HooksOf<Component>() == 0);
  static_assert(Component::HooksOf<InheritsItsUpdate>() == (Component::UPDATE | Component::LATE_UPDATE));
  static_assert(Component::HooksOf<Recorder>() == Component::ALL_HOOKS);
  ComponentRegistry::Add<InheritsItsUpdate>("InheritsItsUpdate");
  World w;
  w.CreateEntity("direct").AddComponent<InheritsItsUpdate>();
  ASSERT_NE(w.CreateEntity("named").AddComponentByName("InheritsItsUpdate"), nullptr);
  w.Frame(0.02f);
  EXPECT_EQ(events, (std::vector<std::string>{"direct.Update", "named.Update", "direct.LateUpdate",
                                              "named.LateUpdate"}));
}

TEST_F(FrameLoop, AComponentMadeByAnUpdateRunsFromTheNextFrameInCreationOrder) {
  struct Spawner : Component {
    bool done = false;
    void Update() override {
      Record(GetEntity().Name() + ".Update");
      if (done) return;
      done = true;
      GetWorld().CreateEntity("late").AddComponent<UpdatingBase>();
    }
  };
  World w;
  w.CreateEntity("spawner").AddComponent<Spawner>();
  w.CreateEntity("early").AddComponent<UpdatingBase>();
  w.Frame(0.02f);
  EXPECT_EQ(events, (std::vector<std::string>{"spawner.Update", "early.Update"}));
  events.clear();
  Entity* early = w.Find("early");
  ASSERT_NE(early, nullptr);
  w.Destroy(*early);
  w.Frame(0.02f);
  w.Frame(0.02f);
  EXPECT_EQ(events,
            (std::vector<std::string>{"spawner.Update", "late.Update", "spawner.Update", "late.Update"}));
}

using Lifecycle = EventsFixture;

TEST_F(Lifecycle, ActivationOfAParentDrivesEnableAndDisableAndDefersAwake) {
  World w;
  Entity& parent = w.CreateEntity("parent");
  Entity& child = w.CreateEntity("child", &parent);
  // Switched off before the component is added, which leaves time to set the label ahead of Awake.
  child.SetActive(false);
  auto& r = child.AddComponent<Recorder>();
  r.label = "c";
  EXPECT_TRUE(events.empty()) << "an inactive entity's components are not awoken yet";
  child.SetActive(true);
  EXPECT_EQ(events, (std::vector<std::string>{"c.Awake", "c.OnEnable"}));
  events.clear();
  parent.SetActive(false);
  EXPECT_FALSE(child.ActiveInHierarchy());
  EXPECT_TRUE(child.ActiveSelf());
  // A whole frame with the parent off: the list compared below shows neither Start nor an update
  // from it.
  w.Frame(0.02f);
  parent.SetActive(true);
  w.Frame(0.02f);
  // Awake isn't repeated on reactivation. Start appears only now because the component had not yet
  // been active during a frame.
  EXPECT_EQ(events, (std::vector<std::string>{"c.OnDisable", "c.OnEnable", "c.Start", "c.FixedUpdate",
                                              "c.Update", "c.LateUpdate"}));
  events.clear();
  r.SetEnabled(false);
  // While only the component is disabled, the frame records nothing for it either.
  w.Frame(0.02f);
  r.SetEnabled(true);
  EXPECT_EQ(events, (std::vector<std::string>{"c.OnDisable", "c.OnEnable"}));
}

TEST_F(Lifecycle, DestroyedHandlesTestFalseAtOnceAndMemoryGoesAtFrameEnd) {
  World w;
  Entity& e = w.CreateEntity("e");
  Entity& kid = w.CreateEntity("kid", &e);
  auto& r = kid.AddComponent<Recorder>();
  Ref<Entity> re(e), rk(kid);
  Ref<Recorder> rr(r);
  // Destroying the parent takes the child and its component along, so the three handles must all
  // turn false before any frame runs.
  w.Destroy(e);
  EXPECT_FALSE(re);
  EXPECT_FALSE(rk);
  EXPECT_FALSE(rr);
  EXPECT_EQ(rr.Get(), nullptr);
  // Get answers nullptr for a dead target, whereas the arrow throws, so a careless use surfaces as
  // an exception that can be caught.
  EXPECT_THROW(rr->label, DeadReferenceError);
  EXPECT_EQ(w.Find("kid"), nullptr);
  events.clear();
  w.Frame(0.02f);
  // The callbacks still run at the end of the frame, although the handles have tested false since
  // the call to Destroy.
  EXPECT_EQ(events, (std::vector<std::string>{"r.OnDisable", "r.OnDestroy"}));
  EXPECT_TRUE(w.AllEntities().empty());
}

// Freeing starts at the first destroyed part; a destroy hook may still reach back to older ones.
TEST_F(Lifecycle, FreeingReachesPartsOlderThanTheFirstDestroyed) {
  struct Killer : Recorder {
    Ref<Component> victim;
    void OnDestroy() override {
      Recorder::OnDestroy();
      if (Component* v = victim.Get()) GetWorld().Destroy(*v);
    }
  };
  World w;
  Entity& a = w.CreateEntity("a");
  Entity& b = w.CreateEntity("b");
  Entity& c = w.CreateEntity("c");
  Entity& d = w.CreateEntity("d");
  a.AddComponent<Recorder>().label = "a";
  b.AddComponent<Recorder>().label = "b";
  auto& rc = c.AddComponent<Recorder>();
  rc.label = "c";
  auto& killer = d.AddComponent<Killer>();
  killer.label = "d";
  killer.victim = a.GetComponent<Recorder>();
  w.Frame(0.02f);
  w.Destroy(d);
  w.Destroy(rc);
  events.clear();
  w.Frame(0.02f);
  EXPECT_EQ(events, (std::vector<std::string>{"a.FixedUpdate", "b.FixedUpdate", "a.Update", "b.Update",
                                              "a.LateUpdate", "b.LateUpdate", "c.OnDisable", "c.OnDestroy",
                                              "d.OnDisable", "d.OnDestroy", "a.OnDisable", "a.OnDestroy"}))
      << "hooks in creation order; the older part's hooks after the ones that destroyed it";
  EXPECT_EQ(w.AllEntities(), (std::vector<Entity*>{&a, &b, &c}));
  EXPECT_EQ(a.GetComponent<Recorder>(), nullptr);
  EXPECT_EQ(c.GetComponent<Recorder>(), nullptr);
  EXPECT_EQ(w.FindObjectsOfType<Recorder>(), (std::vector<Recorder*>{b.GetComponent<Recorder>()}));
  events.clear();
  w.Frame(0.02f);
  EXPECT_EQ(events, (std::vector<std::string>{"b.FixedUpdate", "b.Update", "b.LateUpdate"}));
}

TEST(Lifecycle2, DelayedDestroyWaitsForItsTime) {
  World w;
  Entity& e = w.CreateEntity("e");
  Ref<Entity> re(e);
  w.Destroy(e, 0.5f);
  // Four frames reach 0.4 of the 0.5 seconds; the fifth completes them.
  for (int i = 0; i < 4; ++i) w.Frame(0.1f);
  EXPECT_TRUE(re);
  w.Frame(0.1f);
  EXPECT_FALSE(re);
}

TEST(Lifecycle2, AnExceptionEndsOnlyTheCallbackThatThrew) {
  World w;
  struct Thrower : Component {
    int updates = 0;
    void Update() override {
      ++updates;
      throw DeadReferenceError("use of a destroyed object");
    }
  };
  auto& t = w.CreateEntity("bad").AddComponent<Thrower>();
  w.Frame(0.02f);
  w.Frame(0.02f);
  // The component stays enabled after throwing and is called again in the next frame, which is why
  // the log holds two entries.
  EXPECT_EQ(t.updates, 2);
  EXPECT_EQ(w.GetLog().Count("Exception in Thrower.Update on \"bad\": use of a destroyed object"), 2);
}

TEST(Sequences, WaitResumesOnTheFirstFrameAtLeastThatLate) {
  struct Case {
    float wait, dt;
    int64_t expectedFrame;
  } cases[] = {
      {0.0f, 0.02f, 2},   // Wait(0): the next frame
      {0.6f, 0.1f, 7},    // started at t=0.1, resumes at t=0.7
      {0.6f, 0.08f, 9},   // t=0.08 -> first frame at or after 0.68 is t=0.72
      {0.6f, 0.02f, 31},  // exactly 30 frames of 0.02
  };
  for (auto& c : cases) {
    World w;
    auto& s = w.CreateEntity("s").AddComponent<Sequencer>();
    // One frame runs first, so each sequence starts in frame 1 at time dt. With a wait of 0.6 and
    // frames of 0.1 it is due at 0.7, which is frame 7.
    w.Frame(c.dt);
    s.StartSequence("WaitThenMark", s.WaitThenMark(c.wait));
    // Forty more frames go past the latest expected one, 31, so the size check also shows that no
    // sequence resumed twice.
    for (int i = 0; i < 40; ++i) w.Frame(c.dt);
    ASSERT_EQ(s.resumedFrames.size(), 1u) << c.wait << " / " << c.dt;
    EXPECT_EQ(s.resumedFrames[0], c.expectedFrame) << c.wait << " / " << c.dt;
  }
}

TEST(Sequences, NextFrameStopAndOwnerLifetime) {
  World w;
  Entity& e = w.CreateEntity("s");
  auto& s = e.AddComponent<Sequencer>();
  s.StartSequence("EveryFrame", s.EveryFrame());  // runs at once up to its first wait
  w.Frame(0.02f);
  w.Frame(0.02f);
  // Frame 0 is the mark made by the start itself; 1 and 2 come from the two frames.
  EXPECT_EQ(s.resumedFrames, (std::vector<int64_t>{0, 1, 2}));
  s.StopAllSequences();
  w.Frame(0.02f);
  EXPECT_EQ(s.resumedFrames.size(), 3u);

  // The start adds the fourth mark. Reactivating the entity must not add a fifth.
  s.StartSequence("EveryFrame", s.EveryFrame());
  e.SetActive(false);
  w.Frame(0.02f);
  e.SetActive(true);
  w.Frame(0.02f);
  EXPECT_EQ(s.resumedFrames.size(), 4u) << "deactivation ends a sequence for good";

  s.StartSequence("EveryFrame", s.EveryFrame());
  s.StartSequence("Other", s.EveryFrame());
  s.StopSequence("Other");
  w.Frame(0.02f);
  EXPECT_EQ(s.resumedFrames.size(), 7u);  // two starts, one resume of the survivor
  // Holding the shared list keeps it readable after the component is freed; the alias inside the
  // component would dangle.
  auto frames = s.frames;
  w.Destroy(e);
  w.Frame(0.02f);
  w.Frame(0.02f);
  EXPECT_EQ(frames->size(), 7u);
}

TEST(Sequences, AnExceptionEndsTheSequenceAndIsLogged) {
  World w;
  auto& s = w.CreateEntity("s").AddComponent<Sequencer>();
  s.StartSequence("MarksThenFails", s.MarksThenFails());
  w.Frame(0.02f);
  // The sequence throws when it resumes in the first frame. This second frame shows that it isn't
  // resumed again, since the log keeps a single entry.
  w.Frame(0.02f);
  EXPECT_EQ(w.GetLog().Count("Exception in sequence MarksThenFails"), 1);
}

TEST(Hierarchy, TransformsThroughParents) {
  World w;
  Entity& p = w.CreateEntity("p");
  p.SetLocalPosition({1, 2, 3});
  p.SetLocalRotation(Quaternion::Euler(0, 90, 0));
  p.SetLocalScale({2, 2, 2});
  Entity& c = w.CreateEntity("c", &p);
  c.SetLocalPosition({1, 0, 0});
  Vector3 pos = c.Position();
  // Scale, then rotation, then translation: (1, 0, 0) becomes (2, 0, 0), a quarter turn about y
  // makes it (0, 0, -2), and adding (1, 2, 3) gives (1, 2, 1).
  EXPECT_NEAR(pos.x, 1, 1e-5f);
  EXPECT_NEAR(pos.y, 2, 1e-5f);
  EXPECT_NEAR(pos.z, 1, 1e-5f);
  Vector3 back = p.InverseTransformPoint(pos);
  EXPECT_NEAR(back.x, 1, 1e-5f);
  EXPECT_NEAR(p.Forward().x, 1, 1e-5f);
  // Directions ignore scale: the result has length 1, not the 0.5 that dividing by the parent's
  // scale would give.
  EXPECT_NEAR(p.InverseTransformDirection({1, 0, 0}).z, 1, 1e-5f);
  EXPECT_NEAR(c.Right().z, -1, 1e-5f);

  c.SetPosition({0, 0, 0});
  EXPECT_NEAR(c.Position().Magnitude(), 0, 1e-5f);
  uint64_t stamp = c.TransformStamp();
  p.SetLocalPosition({0, 5, 0});  // moved by (-1, 3, -3): the child follows
  // The child's stamp has to grow although only the parent was changed, so code that caches a pose
  // can compare stamps to see that it is stale.
  EXPECT_GT(c.TransformStamp(), stamp);
  EXPECT_NEAR(c.Position().x, -1, 1e-5f);
  EXPECT_NEAR(c.Position().y, 3, 1e-5f);

  c.SetParent(nullptr);  // the world pose stays
  EXPECT_NEAR(c.Position().y, 3, 1e-5f);
  // With no parent, the local scale has to take over the factor 2 that came from the old one.
  // Going back under the parent divides it out again.
  EXPECT_NEAR(c.LocalScale().x, 2, 1e-5f);
  c.SetParent(&p);
  EXPECT_NEAR(c.Position().y, 3, 1e-5f);
  EXPECT_NEAR(c.LocalScale().x, 1, 1e-5f);
  p.SetParent(&c);  // a cycle is refused
  // The parent stays a root, so the refused call changed nothing.
  EXPECT_EQ(p.Parent(), nullptr);
}

TEST(Hierarchy, ComponentLookupAndEntitySearch) {
  World w;
  struct Marker : Component {
    int id = 0;
  };
  Entity& root = w.CreateEntity("root");
  Entity& a = w.CreateEntity("a", &root);
  Entity& b = w.CreateEntity("b", &root);
  Entity& a1 = w.CreateEntity("a1", &a);
  a1.AddComponent<Marker>().id = 1;
  b.AddComponent<Marker>().id = 2;
  a.SetActive(false);
  // The marker with id 1 sits under an inactive entity, so the plain lookup passes it over and
  // finds id 2.
  EXPECT_EQ(root.GetComponentInChildren<Marker>()->id, 2);
  // With inactive ones included, the grandchild under "a" comes before "b", although "b" is nearer
  // the root: the search goes depth first.
  EXPECT_EQ(root.GetComponentInChildren<Marker>(true)->id, 1);
  EXPECT_EQ(root.GetComponentsInChildren<Marker>().size(), 1u);
  auto all = root.GetComponentsInChildren<Marker>(true);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->id, 1);
  // The search towards the parents begins at the entity itself.
  EXPECT_EQ(a1.GetComponentInParent<Marker>()->id, 1);

  b.SetTag("Player");
  a1.SetTag("Player");
  Entity& other = w.CreateEntity("other");
  other.SetTag("Player");
  EXPECT_EQ(w.FindWithTag("Player"), &b);
  // The inactive "a1" carries the tag too and is left out.
  EXPECT_EQ(w.FindAllWithTag("Player"), (std::vector<Entity*>{&b, &other}));
  EXPECT_EQ(w.Find("a1"), nullptr) << "lookups see active entities only";
  EXPECT_EQ(w.Find("root/b"), &b);
  // Searching by path below an entity does find inactive children, unlike the world's lookup
  // above.
  EXPECT_EQ(root.FindChild("a/a1"), &a1);
}

TEST(Hierarchy, FindObjectsOfTypeFollowsAddsAndFreesInCreationOrder) {
  World w;
  struct Marker : Component {
    int id = 0;
  };
  struct Special : Marker {};
  auto ids = [&w] {
    std::vector<int> out;
    for (Marker* m : w.FindObjectsOfType<Marker>()) out.push_back(m->id);
    return out;
  };
  w.CreateEntity("a").AddComponent<Marker>().id = 1;
  EXPECT_EQ(ids(), (std::vector<int>{1}));
  EXPECT_TRUE(w.FindObjectsOfType<Special>().empty());
  Entity& b = w.CreateEntity("b");
  b.AddComponent<Special>().id = 2;
  w.CreateEntity("c").AddComponent<Marker>().id = 3;
  EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3})) << "only the new components are cast, in creation order";
  EXPECT_EQ(w.FindObjectsOfType<Special>().size(), 1u);
  w.Destroy(b);
  EXPECT_EQ(ids(), (std::vector<int>{1, 3})) << "a destroyed one is gone at once";
  w.Frame(0.02f);  // and freed
  w.CreateEntity("d").AddComponent<Special>().id = 4;
  EXPECT_EQ(ids(), (std::vector<int>{1, 3, 4}));
  ASSERT_EQ(w.FindObjectsOfType<Special>().size(), 1u);
  EXPECT_EQ(w.FindObjectsOfType<Special>()[0]->id, 4);
  w.Find("a")->SetActive(false);
  EXPECT_EQ(ids(), (std::vector<int>{3, 4}));
}

TEST(Hierarchy, AnEntitysComponentsVersionChangesWhenOneIsAddedOrFreed) {
  World w;
  struct Marker : Component {};
  Entity& e = w.CreateEntity("e");
  uint64_t v0 = e.ComponentsVersion();
  Marker& m = e.AddComponent<Marker>();
  uint64_t v1 = e.ComponentsVersion();
  EXPECT_NE(v1, v0);
  w.Destroy(m);
  EXPECT_EQ(e.ComponentsVersion(), v1) << "still in memory until the frame ends";
  w.Frame(0.02f);
  EXPECT_NE(e.ComponentsVersion(), v1);
  EXPECT_TRUE(e.Components().empty());
}

TEST(Worlds, CurrentWorldInstancesAndStateAreSeparate) {
  // Registers itself as the instance of its type in the world that owns it, so each world can hold
  // its own.
  struct Manager : Component {
    void Awake() override { GetWorld().SetInstance(this); }
  };
  struct Flags {
    bool paused = false;
  };
  World w1, w2;
  EXPECT_EQ(World::Current(), nullptr);
  {
    World::Scope s1(w1);
    EXPECT_EQ(World::Current(), &w1);
    {
      World::Scope s2(w2);
      EXPECT_EQ(World::Current(), &w2);
    }
    // Leaving the inner scope brings back the outer world, not null.
    EXPECT_EQ(World::Current(), &w1);
  }
  Entity& m = w1.CreateEntity("m");
  auto& mgr = m.AddComponent<Manager>();
  EXPECT_EQ(w1.GetInstance<Manager>(), &mgr);
  EXPECT_EQ(w2.GetInstance<Manager>(), nullptr);
  w1.State<Flags>().paused = true;
  EXPECT_FALSE(w2.State<Flags>().paused);
  w1.Destroy(m);
  // The instance is gone as soon as Destroy returns; no frame has to pass.
  EXPECT_EQ(w1.GetInstance<Manager>(), nullptr);
}

TEST(Worlds, SameScriptSameSeedSameStateHash) {
  // Draws only on the world's own generator and frame counter, so the seed alone decides the run.
  // It also creates entities during an update, which puts spawning under the same test.
  struct Wanderer : Component {
    void Update() override {
      Entity& e = GetEntity();
      e.SetPosition(e.Position() + Vector3(GetWorld().GetRandom().Range(-1.0f, 1.0f), 0, 0.1f));
      if (GetWorld().FrameCount() % 7 == 0) GetWorld().CreateEntity("spawned").SetLocalPosition(e.Position());
    }
  };
  auto run = [](uint64_t seed) {
    WorldSettings s;
    s.seed = seed;
    World w(s);
    w.CreateEntity("walker").AddComponent<Wanderer>();
    for (int i = 0; i < 50; ++i) w.Frame(0.02f);
    return w.StateHash();
  };
  // The two runs use separate worlds, so state leaking from one to the other would show as a
  // difference.
  EXPECT_EQ(run(5), run(5));
  EXPECT_NE(run(5), run(6));
}

namespace {
enum class Mood { Calm, Angry };
FRAY_ENUM_NAMES(Mood, "Calm", "Angry")

struct Loadout {
  std::string weapon = "Revolver";
  int ammo = 36;
  void Fields(FieldVisitor& v) {
    v("weapon", weapon);
    v("ammo", ammo);
  }
};

// Holds the state that the hash must see. Only what Fields visits takes part through reflection,
// so a member added here without a line there would go unnoticed by the hash.
class Vitals : public Component {
 public:
  float current_hp = 100;
  int kills = 0;
  bool death = false;
  std::string nick = "A";
  Vector3 aim{0, 0, 1};
  Mood mood = Mood::Calm;
  std::vector<int> slots{1, 2};
  Loadout loadout;
  Ref<Entity> target;
  Ref<Vitals> peer;
  void Fields(FieldVisitor& v) override {
    v("current_hp", current_hp);
    v("kills", kills);
    v("death", death);
    v("nick", nick);
    v("aim", aim);
    v("mood", mood);
    v("slots", slots);
    v("loadout", loadout);
    v("target", target);
    v("peer", peer);
  }
};

// Two players, each aiming at the other; `skipIds` creates and frees entities first, so that ids and
// addresses differ between worlds that hold the same state.
struct HashScene {
  World w;
  Vitals* a = nullptr;
  Vitals* b = nullptr;
  explicit HashScene(int skipIds) {
    for (int i = 0; i < skipIds; ++i) w.Destroy(w.CreateEntity("scratch"));
    // Frees the scratch entities. It also runs when there are none, so that all these worlds have
    // advanced by the same time.
    w.Frame(0.02f);
    Entity& root = w.CreateEntity("Players");
    a = &w.CreateEntity("A", &root).AddComponent<Vitals>();
    b = &w.CreateEntity("B", &root).AddComponent<Vitals>();
    // The references cross over, which gives the hash cycles to deal with: following targets
    // without end would never finish.
    a->target = &b->GetEntity();
    a->peer = b;
    b->target = &a->GetEntity();
    b->peer = a;
  }
};
}  // namespace

TEST(Worlds, TheStateHashSeesEveryReflectedFieldButNotIdsOrAddresses) {
  HashScene base(0);
  HashScene shifted(5);
  ASSERT_EQ(base.w.StateHash(), shifted.w.StateHash()) << "references hash by path, not by id or address";

  // One change each, applied to a fresh scene, so a difference in the hash can come only from the
  // thing named.
  struct Case {
    const char* what;
    std::function<void(HashScene&)> change;
  } cases[] = {
      {"current_hp", [](HashScene& s) { s.b->current_hp = 64.3f; }},
      {"an int", [](HashScene& s) { s.a->kills = 1; }},
      {"a bool", [](HashScene& s) { s.b->death = true; }},
      {"a string", [](HashScene& s) { s.a->nick = "B"; }},
      {"a vector", [](HashScene& s) { s.a->aim.y = 0.5f; }},
      {"an enum", [](HashScene& s) { s.a->mood = Mood::Angry; }},
      {"a list", [](HashScene& s) { s.a->slots.push_back(3); }},
      {"a struct's field", [](HashScene& s) { s.b->loadout.ammo = 35; }},
      {"an entity reference", [](HashScene& s) { s.a->target = &s.a->GetEntity(); }},
      {"a component reference", [](HashScene& s) { s.a->peer = s.a; }},
      {"a component's enabled flag", [](HashScene& s) { s.b->SetEnabled(false); }},
      {"where an entity hangs", [](HashScene& s) { s.b->GetEntity().SetParent(&s.a->GetEntity(), false); }},
  };
  for (auto& c : cases) {
    HashScene s(0);
    c.change(s);
    EXPECT_NE(s.w.StateHash(), base.w.StateHash()) << c.what;
    // Repeats the change in a world with other ids, since a changed reference, too, must hash by
    // where it points.
    HashScene other(3);
    c.change(other);
    EXPECT_EQ(other.w.StateHash(), s.w.StateHash()) << c.what << ": the same change hashes the same";
  }
  // A reference whose target is gone hashes as an unset one.
  HashScene gone(0), unset(0);
  gone.a->peer = &gone.w.CreateEntity("Temp").AddComponent<Vitals>();
  gone.w.Destroy(gone.a->peer->GetEntity());
  gone.w.Frame(0.02f);
  unset.a->peer.Reset();
  // This world needs no cleanup, but it must advance as far as the other one for the hashes to be
  // comparable.
  unset.w.Frame(0.02f);
  EXPECT_EQ(gone.w.StateHash(), unset.w.StateHash());
  EXPECT_NE(unset.w.StateHash(), base.w.StateHash());
  // Float noise below the quantum does not count.
  HashScene noisy(0);
  // Floats near 100 lie about 0.0000076 apart, so this is a different value from 100 and not the
  // same one after rounding.
  noisy.b->current_hp = 100.00001f;
  EXPECT_EQ(noisy.w.StateHash(), base.w.StateHash());
}
