#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/content_error.h"
#include "platform/core/entity.h"
#include "platform/core/log.h"
#include "platform/core/preferences.h"
#include "platform/core/random.h"
#include "platform/core/resources.h"
#include "platform/core/scene_settings.h"
#include "platform/core/sequence.h"
#include "platform/core/world_system.h"

namespace fray {

namespace detail {
size_t NextTypeSlot();
/// A small number of its own for each type asked about, the same in every world of the process.
template <class T>
size_t TypeSlot() {
  static const size_t slot = NextTypeSlot();
  return slot;
}
}  // namespace detail

/// How a world is set up.
struct WorldSettings {
  std::string name = "world";
  /// Folder with scenes/, templates/ and the other content; empty: Resources::DefaultContentDir().
  std::string contentDir;
  /// Preferences file; empty keeps preferences in memory only.
  std::string prefsPath;
  uint64_t seed = 1;
  /// Frame times above this are cut to it, so a stall (a scene load, a blocked call) does not run dozens of
  /// fixed steps. Below it a frame's time is kept whole and its fixed steps all run (at most 13 at 4 fps),
  /// so a slow machine's game still keeps real time down to 4 frames a second.
  float maxDeltaTime = 0.25f;
  /// Echo log lines to stderr (the real client).
  bool logToStderr = false;
  /// The player's own key map (input.json in the settings folder): its axes and buttons replace the
  /// content's of the same name. Empty: the content's map alone.
  std::string keyMapPath;
};

/// Everything one client has: scene, entities, time, services and engine systems. Several worlds can live
/// in one process; the one stepping now is `World::Current()`.
class World {
 public:
  static constexpr float FIXED_DELTA_TIME = 0.02f;

  explicit World(WorldSettings settings = {});
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  /// The world that is stepping now, or nullptr.
  static World* Current();
  /// Makes `world` current for the lifetime of the scope, then restores the previous one.
  class Scope {
   public:
    explicit Scope(World& world);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    World* previous_;
  };

  /// Runs one frame of `dt` seconds (capped), in the engine's fixed order.
  void Frame(float dt);

  const std::string& Name() const { return settings_.name; }
  /// What the world was made with.
  const WorldSettings& Settings() const { return settings_; }
  /// Seconds of game time since the world began (the sum of capped frame times).
  float Time() const { return static_cast<float>(timeUs_ * 1e-6); }
  int64_t TimeMicros() const { return timeUs_; }
  /// Capped duration of the current frame.
  float DeltaTime() const { return deltaTime_; }
  /// Game time of the latest fixed step.
  float FixedTime() const { return static_cast<float>(fixedTimeUs_ * 1e-6); }
  float FixedDeltaTime() const { return FIXED_DELTA_TIME; }
  /// Frames run so far; the first frame is 1.
  int64_t FrameCount() const { return frameCount_; }
  /// Counts the calls that destroyed an entity tree or a component at once: while it stands still, every
  /// object that was alive is still alive.
  uint64_t DestroyCount() const { return destroyCount_; }
  /// True while fixed updates and the physics step run.
  bool InFixedStep() const { return inFixedStep_; }

  /// A new empty active entity at the origin, under `parent` or at the root.
  Entity& CreateEntity(std::string name, Entity* parent = nullptr);
  /// Called on a freshly built tree before any of its Awake calls (the network layer sets view IDs there).
  using BeforeAwake = std::function<void(Entity&)>;
  /// Builds a fresh copy of template `name` at a pose; logs the error and returns nullptr on broken content.
  Entity* Instantiate(const std::string& name, Vector3 position, Quaternion rotation,
                      Entity* parent = nullptr, const BeforeAwake& beforeAwake = {});
  /// As Instantiate, but throws ContentError.
  Entity& InstantiateOrThrow(const std::string& name, Vector3 position, Quaternion rotation,
                             Entity* parent = nullptr, const BeforeAwake& beforeAwake = {});
  /// True if content/templates/`name`.json exists.
  bool HasTemplate(const std::string& name) const;
  /// Destroys an entity and its descendants, now (handles test false at once) or after `delay` seconds.
  void Destroy(Entity& entity, float delay = 0);
  /// Destroys one component now.
  void Destroy(Component& component);
  /// Keeps the entity tree when a scene is loaded.
  void DontDestroyOnLoad(Entity& entity);

  /// First active entity with `tag`, in creation order.
  Entity* FindWithTag(std::string_view tag) const;
  /// Every active entity with `tag`, in creation order.
  std::vector<Entity*> FindAllWithTag(std::string_view tag) const;
  /// First active entity named `name`, or the end of a "Root/Child" path of active entities.
  Entity* Find(std::string_view name) const;
  /// Every live root entity, in creation order.
  std::vector<Entity*> Roots() const;
  /// Every live entity, in creation order.
  std::vector<Entity*> AllEntities() const;
  /// Every live, started-or-not component of type T in active entities.
  template <class T>
  std::vector<T*> FindObjectsOfType() const {
    // The casts are the cost (a failed dynamic_cast compares type names): each type keeps its matches, casts
    // only the components registered since its last call and drops the dead ones as they are freed, and
    // only the cheap liveness and activity checks run on each call.
    TypeScan& scan = ScanOf(typeid(T));
    if (scan.serial != registered_) {
      auto from = std::partition_point(components_.begin(), components_.end(),
                                       [&scan](const Component* c) { return c->serial_ <= scan.serial; });
      for (auto it = from; it != components_.end(); ++it)
        if (T* t = dynamic_cast<T*>(*it)) scan.found.emplace_back(*it, t);
      scan.serial = registered_;
    }
    std::vector<T*> out;
    for (const auto& [c, t] : scan.found)
      if (c->IsAlive() && c->GetEntity().ActiveInHierarchy()) out.push_back(static_cast<T*>(t));
    return out;
  }

  /// Replaces the active scene at the end of the frame.
  void LoadScene(const std::string& name);
  void LoadScene(int buildIndex);
  /// Builds a scene now (start-up and tests); throws ContentError.
  void LoadSceneNow(const std::string& name);
  const std::string& ActiveSceneName() const { return activeScene_; }
  int ActiveSceneBuildIndex() const;
  /// Scene names in build order, from content/scenes/index.json.
  std::vector<std::string> SceneNames();
  const SceneSettings& GetSceneSettings() const { return sceneSettings_; }
  SceneSettings& GetSceneSettings() { return sceneSettings_; }
  /// True while a requested scene load has not happened yet.
  bool SceneLoadPending() const { return pendingScene_.has_value(); }

  Log& GetLog() { return log_; }
  Random& GetRandom() { return random_; }
  Preferences& GetPreferences() { return *prefs_; }
  Resources& GetResources() { return resources_; }

  /// Engine system of type T, created on first use.
  template <class T>
  T& System() {
    size_t slot = detail::TypeSlot<T>();
    if (slot < systemSlots_.size() && systemSlots_[slot]) return static_cast<T&>(*systemSlots_[slot]);
    auto it = systems_.find(typeid(T));
    if (it == systems_.end()) {
      auto owned = std::make_unique<T>(*this);
      systemOrder_.push_back(owned.get());
      it = systems_.emplace(typeid(T), std::move(owned)).first;
    }
    SlotFor(systemSlots_, slot) = it->second.get();
    return static_cast<T&>(*it->second);
  }
  /// Engine system of type T if it exists.
  template <class T>
  T* FindSystem() const {
    size_t slot = detail::TypeSlot<T>();
    if (slot < systemSlots_.size() && systemSlots_[slot]) return static_cast<T*>(systemSlots_[slot]);
    auto it = systems_.find(typeid(T));
    return it == systems_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  /// The registered single instance of T (a component), or nullptr once it is destroyed.
  template <class T>
  T* GetInstance() const {
    size_t slot = detail::TypeSlot<T>();
    if (slot >= instances_.size()) return nullptr;
    return static_cast<T*>(instances_[slot].Get());
  }
  /// The single instance of T in the world that is stepping now, or nullptr.
  template <class T>
  static T* CurrentInstance() {
    World* w = Current();
    return w ? w->GetInstance<T>() : nullptr;
  }
  /// Registers `instance` as the single instance of T.
  template <class T>
  void SetInstance(T* instance) {
    SlotFor(instances_, detail::TypeSlot<T>()) = Ref<Component>(static_cast<Component*>(instance));
  }
  /// Per-world state object of type T (flags the game treats as process-wide), created on first use.
  template <class T>
  T& State() {
    std::shared_ptr<void>& state = SlotFor(states_, detail::TypeSlot<T>());
    if (!state) state = std::make_shared<T>();
    return *static_cast<T*>(state.get());
  }

  /// A hash of the game state as this world sees it: every live entity's name, tag, layer, active flag and
  /// pose and each of its components' type, enabled flag and reflected fields, in creation order, then what
  /// the engine systems keep (the network client: room and player properties). References count by the
  /// names of what they point at, never by address or entity id. Two runs of the same script with the same
  /// seed must give the same value.
  uint64_t StateHash() const;

  /// Asks the client's main loop to quit.
  void Quit() { quitRequested_ = true; }
  bool QuitRequested() const { return quitRequested_; }

 private:
  friend class Entity;
  friend class Component;
  friend struct WaitAwaiter;
  friend struct NextFrameAwaiter;
  friend class ContentBuilder;

  struct RunningSequence {
    Ref<Component> owner;
    std::string name;
    Sequence::Handle handle;
    bool stopped = false;
  };
  struct DelayedDestroy {
    Ref<Entity> entity;
    int64_t atUs;
  };

  uint64_t NextStamp() { return ++stampCounter_; }
  void RegisterComponent(Component& c);
  void AwakeAndEnable(Component& c);
  void CallHook(Component& c, const char* hook, void (Component::*fn)());
  void RunStarts();
  void RunUpdates(int phase, void (Component::*fn)(), const char* hook);
  void RunSequences();
  void StartSequenceFor(Component& c, std::string name, Sequence seq);
  void StopSequencesOf(const Component& c, const std::string* name);
  bool Resume(RunningSequence& s);
  void FreeDestroyed();
  void DoSceneLoad(const std::string& name);
  std::string TemplatePath(const std::string& name) const;

  WorldSettings settings_;
  Log log_;
  Random random_;
  std::unique_ptr<Preferences> prefs_;
  Resources resources_;

  int64_t frameCount_ = 0;
  int64_t timeUs_ = 0;
  int64_t fixedTimeUs_ = 0;
  float deltaTime_ = 0;
  bool inFixedStep_ = false;
  bool quitRequested_ = false;
  bool inFrame_ = false;

  uint64_t nextId_ = 1;
  uint64_t stampCounter_ = 0;
  std::vector<std::unique_ptr<Entity>> entities_;  // roots and children alike, creation order
  std::vector<Component*> components_;             // creation order, which is serial order
  uint64_t registered_ = 0;                        // the serial of the newest component
  // The components whose type has its own FixedUpdate, Update, LateUpdate, in creation order.
  std::vector<Component*> hooked_[3];
  struct TypeScan {
    uint64_t serial = 0;                              // components up to this serial are in `found`
    std::vector<std::pair<Component*, void*>> found;  // each match, and itself cast to the type
  };
  TypeScan& ScanOf(const std::type_info& type) const;
  // By the address of the type's info (one per type in a statically linked program; a second address of one
  // type only makes a second, equally right, scan), so a lookup compares no names.
  mutable std::vector<std::pair<const std::type_info*, std::unique_ptr<TypeScan>>> typeScans_;
  std::vector<Component*> pendingStart_;
  std::vector<RunningSequence> sequences_;
  std::vector<DelayedDestroy> delayedDestroys_;
  bool anyDead_ = false;
  uint64_t destroyCount_ = 0;
  // The lowest serial of a component and the lowest id of an entity with a part destroyed since the last
  // free: the lists are in serial and id order, so freeing starts there instead of walking all of them.
  uint64_t deadFromSerial_ = UINT64_MAX;
  uint64_t deadFromEntity_ = UINT64_MAX;
  void NoteDead(const Component& c);
  int loading_ = 0;  // > 0 while a template or scene is being built
  std::vector<Component*> deferredAwake_;

  std::string activeScene_;
  std::optional<std::string> pendingScene_;
  SceneSettings sceneSettings_;

  template <class V>
  static V& SlotFor(std::vector<V>& slots, size_t slot) {
    if (slot >= slots.size()) slots.resize(slot + 1);
    return slots[slot];
  }

  std::map<std::type_index, std::unique_ptr<WorldSystem>> systems_;
  std::vector<WorldSystem*> systemOrder_;
  // By detail::TypeSlot: systems, instances and states are looked up many times a frame, and a map keyed by
  // type compares type names.
  mutable std::vector<WorldSystem*> systemSlots_;
  std::vector<Ref<Component>> instances_;
  std::vector<std::shared_ptr<void>> states_;
};

}  // namespace fray
