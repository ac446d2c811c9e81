#include "platform/core/world.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/core/content.h"

namespace fray {

namespace {
// Each thread has its own current world, so worlds stepped on different threads do not see each
// other here.
thread_local World* g_current = nullptr;
// FIXED_DELTA_TIME in microseconds; the two must agree, or the step count would drift from the dt
// given to the systems.
constexpr int64_t FIXED_STEP_US = 20000;
}  // namespace

size_t detail::NextTypeSlot() {
  static std::atomic<size_t> next{0};
  return next++;
}

World* World::Current() {
  return g_current;
}

// Remembers the world that was current before, so scopes can nest, as when Frame loads a scene.
World::Scope::Scope(World& world) : previous_(g_current) {
  g_current = &world;
}
World::Scope::~Scope() {
  g_current = previous_;
}

World::World(WorldSettings settings)
    : settings_(std::move(settings)), random_(settings_.seed), resources_(settings_.contentDir) {
  if (settings_.logToStderr) log_.EchoTo(stderr, settings_.name == "world" ? "game" : settings_.name);
  prefs_ = settings_.prefsPath.empty() ? std::make_unique<Preferences>()
                                       : std::make_unique<Preferences>(settings_.prefsPath, &log_);
}

World::~World() {
  Scope scope(*this);
  for (auto& e : entities_) e->MarkTreeDead();
  FreeDestroyed();
  for (auto& s : sequences_)
    if (s.handle) s.handle.destroy();
  sequences_.clear();
  // Systems go last, newest first, so that components could still reach them while being destroyed.
  for (auto it = systemOrder_.rbegin(); it != systemOrder_.rend(); ++it) {
    std::replace(systemSlots_.begin(), systemSlots_.end(), *it, static_cast<WorldSystem*>(nullptr));
    for (auto& [type, sys] : systems_)
      if (sys.get() == *it) {
        sys.reset();
        break;
      }
  }
  systems_.clear();
  if (prefs_ && prefs_->Dirty()) prefs_->Flush();
}

void World::Frame(float dt) {
  Scope scope(*this);
  inFrame_ = true;
  ++frameCount_;
  deltaTime_ = std::clamp(std::isfinite(dt) ? dt : 0.0f, 0.0f, settings_.maxDeltaTime);
  timeUs_ += std::llround(static_cast<double>(deltaTime_) * 1e6);

  for (size_t i = 0; i < systemOrder_.size(); ++i) systemOrder_[i]->ReceiveNetwork();
  for (size_t i = 0; i < systemOrder_.size(); ++i) systemOrder_[i]->SampleInput();
  RunStarts();
  while (fixedTimeUs_ + FIXED_STEP_US <= timeUs_) {
    fixedTimeUs_ += FIXED_STEP_US;
    inFixedStep_ = true;
    RunUpdates(0, &Component::FixedUpdate, "FixedUpdate");
    for (size_t i = 0; i < systemOrder_.size(); ++i) systemOrder_[i]->FixedStep(FIXED_DELTA_TIME);
    inFixedStep_ = false;
  }
  RunUpdates(1, &Component::Update, "Update");
  RunSequences();
  RunUpdates(2, &Component::LateUpdate, "LateUpdate");
  for (size_t i = 0; i < systemOrder_.size(); ++i) systemOrder_[i]->SendNetwork();
  for (size_t i = 0; i < systemOrder_.size(); ++i) systemOrder_[i]->Render();

  for (size_t i = 0; i < delayedDestroys_.size();) {
    if (delayedDestroys_[i].atUs <= timeUs_) {
      if (Entity* e = delayedDestroys_[i].entity.Get()) Destroy(*e);
      delayedDestroys_.erase(delayedDestroys_.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  FreeDestroyed();
  if (pendingScene_) {
    std::string name = *pendingScene_;
    pendingScene_.reset();
    try {
      DoSceneLoad(name);
    } catch (const ContentError& e) {
      log_.Error(std::string("LoadScene failed: ") + e.what());
    }
  }
  for (size_t i = 0; i < systemOrder_.size(); ++i) systemOrder_[i]->EndFrame();
  inFrame_ = false;
}

Entity& World::CreateEntity(std::string name, Entity* parent) {
  auto owned = std::unique_ptr<Entity>(new Entity(*this, nextId_++, std::move(name)));
  Entity& e = *owned;
  // Children are owned by this flat list as well; parent and child links are plain pointers.
  entities_.push_back(std::move(owned));
  if (parent) e.SetParent(parent, false);
  return e;
}

bool World::HasTemplate(const std::string& name) const {
  auto path = resources_.Resolve("templates/" + name + ".json");
  return path && resources_.Exists("templates/" + name + ".json");
}

Entity* World::Instantiate(const std::string& name, Vector3 position, Quaternion rotation, Entity* parent,
                           const BeforeAwake& beforeAwake) {
  try {
    return &InstantiateOrThrow(name, position, rotation, parent, beforeAwake);
  } catch (const ContentError& e) {
    log_.Error(std::string("Instantiate failed: ") + e.what());
    return nullptr;
  }
}

// The order matters: the tree is built with its Awakes held back, then posed, then handed to
// beforeAwake, and only then finished, so Awake code sees the final pose and whatever the callback
// set.
Entity& World::InstantiateOrThrow(const std::string& name, Vector3 position, Quaternion rotation,
                                  Entity* parent, const BeforeAwake& beforeAwake) {
  Scope scope(*this);
  if (!HasTemplate(name)) throw ContentError("Instantiate: unknown template \"" + name + "\"");
  std::string rel = "templates/" + name + ".json";
  const nlohmann::json& j = resources_.Json(rel);
  ContentBuilder builder(*this);
  Entity& root = builder.BuildTemplate(j, "content/" + rel, name, parent);
  if (parent) {
    root.SetPosition(position);
    root.SetRotation(rotation);
  } else {
    root.SetLocalPosition(position);
    root.SetLocalRotation(rotation);
  }
  if (beforeAwake) beforeAwake(root);
  builder.Finish();
  return root;
}

void World::Destroy(Entity& entity, float delay) {
  if (!entity.IsAlive()) return;
  if (delay > 0) {
    delayedDestroys_.push_back(
        {Ref<Entity>(entity), timeUs_ + std::llround(static_cast<double>(delay) * 1e6)});
    return;
  }
  entity.MarkTreeDead();
  // Readers of the parent's children no longer see it.
  if (entity.parent_) std::erase(entity.parent_->children_, &entity);
  anyDead_ = true;
  ++destroyCount_;
}

void World::Destroy(Component& component) {
  if (!component.IsAlive()) return;
  StopSequencesOf(component, nullptr);
  component.MarkDead();
  NoteDead(component);
  anyDead_ = true;
  ++destroyCount_;
}

void World::NoteDead(const Component& c) {
  deadFromSerial_ = std::min(deadFromSerial_, c.serial_);
  deadFromEntity_ = std::min(deadFromEntity_, c.GetEntity().Id());
}

void World::DontDestroyOnLoad(Entity& entity) {
  // The flag goes on the root because DoSceneLoad looks at roots only, and keeping a root keeps
  // its whole tree.
  Entity* root = entity.Root();
  root->dontDestroyOnLoad_ = true;
}

Entity* World::FindWithTag(std::string_view tag) const {
  for (auto& e : entities_)
    if (e->tag_ == tag && e->ActiveInHierarchy()) return e.get();
  return nullptr;
}

std::vector<Entity*> World::FindAllWithTag(std::string_view tag) const {
  std::vector<Entity*> out;
  for (auto& e : entities_)
    if (e->tag_ == tag && e->ActiveInHierarchy()) out.push_back(e.get());
  return out;
}

Entity* World::Find(std::string_view name) const {
  // Splits at the first slash: "A/B/C" looks for a root "A" and asks it for "B/C". If that fails,
  // later roots with the same name are tried. A name without a slash matches entities at any
  // depth.
  if (auto slash = name.find('/'); slash != std::string_view::npos) {
    std::string_view first = name.substr(0, slash);
    for (auto& e : entities_)
      if (!e->parent_ && e->name_ == first && e->ActiveInHierarchy())
        if (Entity* found = e->FindChild(name.substr(slash + 1)); found && found->ActiveInHierarchy())
          return found;
    return nullptr;
  }
  for (auto& e : entities_)
    if (e->name_ == name && e->ActiveInHierarchy()) return e.get();
  return nullptr;
}

std::vector<Entity*> World::Roots() const {
  std::vector<Entity*> out;
  for (auto& e : entities_)
    if (!e->parent_ && e->IsAlive()) out.push_back(e.get());
  return out;
}

std::vector<Entity*> World::AllEntities() const {
  std::vector<Entity*> out;
  for (auto& e : entities_)
    if (e->IsAlive()) out.push_back(e.get());
  return out;
}

// Only records the request, so the last call in a frame wins and an unknown name is reported when
// the load is tried.
void World::LoadScene(const std::string& name) {
  pendingScene_ = name;
}

void World::LoadScene(int buildIndex) {
  auto names = SceneNames();
  if (buildIndex < 0 || buildIndex >= static_cast<int>(names.size())) {
    log_.Error("LoadScene: no scene with build index " + std::to_string(buildIndex));
    return;
  }
  pendingScene_ = names[buildIndex];
}

void World::LoadSceneNow(const std::string& name) {
  DoSceneLoad(name);
}

std::vector<std::string> World::SceneNames() {
  std::vector<std::string> out;
  try {
    const auto& j = resources_.Json("scenes/index.json");
    if (!j.is_array()) throw ContentError("content/scenes/index.json: expected a list of scene names");
    for (size_t i = 0; i < j.size(); ++i) {
      if (!j[i].is_string())
        throw ContentError("content/scenes/index.json: [" + std::to_string(i) + "]: expected a scene name");
      out.push_back(j[i].get<std::string>());
    }
  } catch (const ContentError& e) {
    log_.Error(e.what());
  }
  return out;
}

int World::ActiveSceneBuildIndex() const {
  // The cast is needed because SceneNames is not const: it reads through resources_ and may log.
  auto names = const_cast<World*>(this)->SceneNames();
  auto it = std::find(names.begin(), names.end(), activeScene_);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

void World::DoSceneLoad(const std::string& name) {
  Scope scope(*this);
  std::string rel = "scenes/" + name + ".json";
  if (!resources_.Resolve(rel) || !resources_.Exists(rel))
    throw ContentError("LoadScene: unknown scene \"" + name + "\"");
  const nlohmann::json& j = resources_.Json(rel);
  // Build the new scene beside the old one first, so broken content leaves the old scene playing.
  ContentBuilder builder(*this);
  SceneSettings settings = builder.BuildScene(j, "content/" + rel);
  for (size_t i = 0; i < systemOrder_.size(); ++i) systemOrder_[i]->SceneUnloading();
  for (auto& e : entities_) {
    // Destroy takes descendants along, so only roots are considered; roots that are kept, already
    // dead or part of the new scene are passed over.
    if (e->parent_ || e->dontDestroyOnLoad_ || !e->IsAlive() || builder.Built(e.get())) continue;
    Destroy(*e);
  }
  delayedDestroys_.clear();
  // The old scene's OnDisable and OnDestroy run here, while the old settings and scene name are
  // still in place.
  FreeDestroyed();
  // Settings and name are switched before Finish, so the new scene's Awake code reads the new
  // values.
  sceneSettings_ = settings;
  activeScene_ = name;
  builder.Finish();
  for (size_t i = 0; i < systemOrder_.size(); ++i) systemOrder_[i]->SceneLoaded();
  log_.Write("Loaded scene " + name);
}

void World::RegisterComponent(Component& c) {
  c.serial_ = ++registered_;
  components_.push_back(&c);
  for (int phase = 0; phase < 3; ++phase)
    if (c.hooks_ & (1 << phase)) hooked_[phase].push_back(&c);
}

World::TypeScan& World::ScanOf(const std::type_info& type) const {
  for (auto& [info, scan] : typeScans_)
    if (info == &type) return *scan;
  typeScans_.emplace_back(&type, std::make_unique<TypeScan>());
  return *typeScans_.back().second;
}

// Can run more than once for a component: awoken_ limits Awake to one call, and enabledCalled_
// keeps OnEnable from repeating until OnDisable has cleared it.
void World::AwakeAndEnable(Component& c) {
  if (loading_ > 0) {
    deferredAwake_.push_back(&c);
    return;
  }
  if (!c.IsAlive() || !c.entity_->ActiveInHierarchy()) return;
  if (!c.awoken_) {
    c.awoken_ = true;
    CallHook(c, "Awake", &Component::Awake);
  }
  // Checked again because Awake may have destroyed, disabled or deactivated the component.
  if (c.IsAlive() && c.enabled_ && !c.enabledCalled_ && c.entity_->ActiveInHierarchy()) {
    c.enabledCalled_ = true;
    CallHook(c, "OnEnable", &Component::OnEnable);
  }
  // Disabled components are queued too and wait in RunStarts; a duplicate entry does no harm, as
  // started_ is tested there.
  if (!c.started_) pendingStart_.push_back(&c);
}

void World::CallHook(Component& c, const char* hook, void (Component::*fn)()) {
  try {
    (c.*fn)();
  } catch (const std::exception& e) {
    log_.Error("Exception in " + c.TypeName() + "." + hook + " on \"" + c.entity_->Name() +
               "\": " + e.what());
  }
}

void World::RunStarts() {
  // Components created by a Start are started in the same pass.
  std::vector<Component*> waiting;
  while (!pendingStart_.empty()) {
    std::vector<Component*> batch;
    // Swapped out because a Start may push to pendingStart_ while the batch is being walked.
    batch.swap(pendingStart_);
    for (Component* c : batch) {
      if (!c->IsAlive() || c->started_) continue;
      if (!c->IsActiveAndEnabled()) {
        // Kept apart until the loop ends; putting it back in pendingStart_ here would keep the
        // loop from ending.
        waiting.push_back(c);
        continue;
      }
      c->started_ = true;
      CallHook(*c, "Start", &Component::Start);
    }
  }
  pendingStart_ = std::move(waiting);
}

void World::RunUpdates(int phase, void (Component::*fn)(), const char* hook) {
  // Components whose type leaves the hook empty are not in the list: calling them did nothing. Those made
  // by a hook wait for the next pass, as before.
  const std::vector<Component*>& list = hooked_[phase];
  size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = list[i];
    if (c->started_ && c->IsActiveAndEnabled()) CallHook(*c, hook, fn);
  }
}

void World::StartSequenceFor(Component& c, std::string name, Sequence seq) {
  Scope scope(*this);
  // From here the handle is owned by hand, so each way out must destroy it or store it in
  // sequences_.
  Sequence::Handle h = seq.Release();
  if (!h) return;
  // Set before the first resume, because the awaiters read the clock and frame number through it.
  h.promise().world = this;
  if (!c.IsAlive() || !c.entity_->ActiveInHierarchy()) {
    log_.Write("StartSequence " + name + ": \"" + c.entity_->Name() + "\" is inactive");
    h.destroy();
    return;
  }
  sequences_.push_back({Ref<Component>(c), std::move(name), h});
  size_t index = sequences_.size() - 1;
  // Runs the sequence up to its first wait right away. The index is used again afterwards since
  // the vector may have been reallocated meanwhile.
  if (!Resume(sequences_[index])) {
    sequences_[index].stopped = true;
  }
}

bool World::Resume(RunningSequence& s) {
  Sequence::Handle h = s.handle;
  std::string name = s.name;
  Component* owner = s.owner.Get();
  // `s` may move while the coroutine runs (it can start other sequences), so only locals are used after.
  h.resume();
  if (h.promise().error) {
    try {
      std::rethrow_exception(h.promise().error);
    } catch (const std::exception& e) {
      log_.Error("Exception in sequence " + name + " of " + (owner ? owner->TypeName() : std::string("?")) +
                 ": " + e.what());
    } catch (...) {
      log_.Error("Exception in sequence " + name);
    }
    return false;
  }
  return !h.done();
}

void World::RunSequences() {
  size_t n = sequences_.size();
  for (size_t i = 0; i < n; ++i) {
    if (sequences_[i].stopped) continue;
    Component* owner = sequences_[i].owner.Get();
    // An inactive entity ends its sequences for good and does not pause them; disabling just the
    // component leaves them running.
    if (!owner || !owner->entity_->ActiveInHierarchy()) {
      sequences_[i].stopped = true;
      continue;
    }
    auto& p = sequences_[i].handle.promise();
    // Both a later frame and the due time are needed. Wait(0.05) begun in frame 10 at 1000000 is
    // due at 1050000; with 16 ms frames it resumes in frame 14, at 1064000.
    if (frameCount_ <= p.suspendedFrame || timeUs_ < p.resumeAtUs) continue;
    if (!Resume(sequences_[i])) sequences_[i].stopped = true;
  }
  for (auto& s : sequences_)
    if (s.stopped && s.handle) {
      s.handle.destroy();
      s.handle = {};
    }
  std::erase_if(sequences_, [](const RunningSequence& s) { return !s.handle; });
}

// Only marks, since a sequence may stop itself and destroying a coroutine that is not suspended is
// undefined behaviour. A null name matches all sequences of the component.
void World::StopSequencesOf(const Component& c, const std::string* name) {
  for (auto& s : sequences_)
    if (s.owner.Get() == &c && (!name || s.name == *name)) s.stopped = true;
}

void World::FreeDestroyed() {
  if (!anyDead_) return;
  anyDead_ = false;
  const uint64_t fromSerial = deadFromSerial_, fromEntity = deadFromEntity_;
  deadFromSerial_ = deadFromEntity_ = UINT64_MAX;
  Scope scope(*this);
  // Sequences of dead owners go before their owners' memory does.
  for (auto& s : sequences_)
    if (!s.owner) s.stopped = true;
  // Every list below is in serial (components) or id (entities) order; nothing before the first dead one
  // changes.
  auto bySerial = [fromSerial](std::vector<Component*>& list) {
    return std::partition_point(list.begin(), list.end(),
                                [fromSerial](const Component* c) { return c->serial_ < fromSerial; });
  };
  auto firstEntity = std::partition_point(entities_.begin(), entities_.end(),
                                          [fromEntity](const auto& e) { return e->Id() < fromEntity; });
  const size_t entityFrom = static_cast<size_t>(firstEntity - entities_.begin());
  // Hooks first, while everything is still in memory.
  for (size_t i = static_cast<size_t>(bySerial(components_) - components_.begin()); i < components_.size();
       ++i) {
    Component* c = components_[i];
    if (c->IsAlive() || c->destroyHooksRan_) continue;
    c->destroyHooksRan_ = true;
    if (c->enabledCalled_) {
      c->enabledCalled_ = false;
      CallHook(*c, "OnDisable", &Component::OnDisable);
    }
    if (c->awoken_) CallHook(*c, "OnDestroy", &Component::OnDestroy);
  }
  if (anyDead_) FreeDestroyed();  // a hook destroyed more
  for (auto& s : sequences_)
    if (s.stopped && s.handle) {
      s.handle.destroy();
      s.handle = {};
    }
  std::erase_if(sequences_, [](const RunningSequence& s) { return !s.handle; });
  auto dead = [](const Component* c) { return !c->IsAlive(); };
  auto eraseDead = [&](std::vector<Component*>& list) {
    list.erase(std::remove_if(bySerial(list), list.end(), dead), list.end());
  };
  eraseDead(components_);
  for (auto& list : hooked_) eraseDead(list);
  for (auto& [type, scan] : typeScans_) {
    auto& found = scan->found;
    auto from = std::partition_point(found.begin(), found.end(),
                                     [fromSerial](const auto& f) { return f.first->serial_ < fromSerial; });
    found.erase(std::remove_if(from, found.end(), [](const auto& f) { return !f.first->IsAlive(); }),
                found.end());
  }
  std::erase_if(pendingStart_, [](Component* c) { return !c->IsAlive(); });
  std::erase_if(deferredAwake_, [](Component* c) { return !c->IsAlive(); });
  for (size_t i = entityFrom; i < entities_.size(); ++i) {
    Entity& e = *entities_[i];
    if (e.IsAlive() &&
        std::erase_if(e.components_, [](const std::unique_ptr<Component>& c) { return !c->IsAlive(); }) > 0)
      ++e.componentsVersion_;
  }
  for (size_t i = entityFrom; i < entities_.size(); ++i) {
    Entity& e = *entities_[i];
    if (!e.IsAlive()) {
      e.components_.clear();
      ++e.componentsVersion_;
      if (e.parent_ && e.parent_->IsAlive()) std::erase(e.parent_->children_, &e);
    }
  }
  entities_.erase(std::remove_if(entities_.begin() + static_cast<long>(entityFrom), entities_.end(),
                                 [](const std::unique_ptr<Entity>& e) { return !e->IsAlive(); }),
                  entities_.end());
}

uint64_t World::StateHash() const {
  StateHasher h;
  for (const auto& e : entities_) {
    if (!e->IsAlive()) continue;
    HashReference(e.get(), h);  // its name and where it hangs
    h.String(e->tag_);
    h.Int(e->layer_);
    h.Int(e->activeSelf_);
    for (float f : {e->localPosition_.x, e->localPosition_.y, e->localPosition_.z, e->localRotation_.x,
                    e->localRotation_.y, e->localRotation_.z, e->localRotation_.w, e->localScale_.x,
                    e->localScale_.y, e->localScale_.z})
      h.Float(f);
    for (const auto& c : e->components_) {
      if (!c->IsAlive()) continue;
      h.String(c->TypeName());
      h.Int(c->enabled_);
      HashFields([&c](FieldVisitor& v) { c->Fields(v); }, h);
    }
  }
  // The hash depends on order, so equal runs must also create their systems in the same order.
  for (const WorldSystem* s : systemOrder_) s->HashState(h);
  return h.Value();
}

std::string World::TemplatePath(const std::string& name) const {
  return "templates/" + name + ".json";
}

// Stores the due time for RunSequences to test. Negative seconds count as 0, and 0.5 adds 500000;
// the stored frame number is what makes Wait(0) last until the next frame.
void WaitAwaiter::await_suspend(Sequence::Handle h) const {
  auto& p = h.promise();
  const World* w = p.world;
  int64_t delay = std::llround(static_cast<double>(std::max(0.0f, seconds)) * 1e6);
  p.suspendedFrame = w ? w->frameCount_ : 0;
  p.resumeAtUs = (w ? w->timeUs_ : 0) + delay;
}

void NextFrameAwaiter::await_suspend(Sequence::Handle h) const {
  auto& p = h.promise();
  const World* w = p.world;
  p.suspendedFrame = w ? w->frameCount_ : 0;
  // The due time is already reached, so only the frame test holds the sequence back.
  p.resumeAtUs = w ? w->timeUs_ : 0;
}

}  // namespace fray
