#include "platform/core/content.h"

#include "platform/core/world.h"

namespace fray {

namespace {
constexpr int MAX_NESTING = 16;         // templates inside templates
constexpr int MAX_CHILD_DEPTH = 64;     // entities under entities within one file
constexpr size_t MAX_JSON_DEPTH = 256;  // arrays and objects inside each other, anywhere in a file
const char* const ENTITY_KEYS[] = {"name",  "tag",        "layer",    "active",   "position", "rotation",
                                   "scale", "components", "children", "template", "overrides"};
// Written by the content generators at the top of every file they make; the loader only checks its form.
const char* const GENERATED_BY = "generated_by";

bool IsEntityKey(const std::string& k) {
  for (const char* e : ENTITY_KEYS)
    if (k == e) return true;
  return false;
}

// The entity's name when it has a string one; a name of another type fails later, with its path.
std::string NameIn(const nlohmann::json& j) {
  if (!j.is_object()) return "";
  auto it = j.find("name");
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// The deepest nesting of arrays and objects, found without recursion so that a hostile file cannot overflow
// the stack here; stops counting past `limit`.
size_t JsonDepth(const nlohmann::json& root, size_t limit) {
  // The root counts as level 1, so [[1]] has depth 2 and a bare number has depth 0.
  std::vector<std::pair<const nlohmann::json*, size_t>> todo{{&root, 1}};
  size_t deepest = 0;
  while (!todo.empty()) {
    // The entry is copied out before the pop, because adding children below may reallocate the
    // list.
    auto [j, depth] = todo.back();
    todo.pop_back();
    if (!j->is_structured()) continue;
    deepest = std::max(deepest, depth);
    if (deepest > limit) break;
    for (const auto& child : *j) todo.emplace_back(&child, depth + 1);
  }
  return deepest;
}

// Called before a tree is built, so that an over-deep file fails with a message before the
// recursive steps reach it.
void CheckDepth(const nlohmann::json& j, LoadContext& ctx) {
  if (JsonDepth(j, MAX_JSON_DEPTH) > MAX_JSON_DEPTH)
    ctx.Fail("lists and objects nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
}

// Runs a build step; a JSON access of the wrong type that slipped past the checks still becomes a content
// error naming the file and the place.
template <class F>
auto Guarded(LoadContext& ctx, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const nlohmann::json::exception& e) {
    ctx.Fail(std::string("unexpected JSON: ") + e.what());
  }
}

void CheckGeneratedBy(const nlohmann::json& j, LoadContext& ctx) {
  if (!j.contains(GENERATED_BY) || j[GENERATED_BY].is_string()) return;
  ctx.Push(GENERATED_BY);
  ctx.Fail("expected the path of the generator, a string");
}
}  // namespace

ContentBuilder::ContentBuilder(World& world) : world_(world) {
  // Raised for the builder's whole life, so that components stay asleep until their file is
  // complete.
  ++world_.loading_;
}

ContentBuilder::~ContentBuilder() {
  // Finish lowers the count itself, so it must not be lowered again here. Abandon runs while the
  // count is still raised.
  if (!finished_) {
    Abandon();
    --world_.loading_;
  }
}

void ContentBuilder::Abandon() {
  // Nothing built was awoken, so its removal runs no hooks.
  for (Entity* e : order_) {
    // The mark must be set before Destroy, so that the destroy hooks count as already run.
    for (auto& c : e->components_) c->destroyHooksRan_ = true;
    // A parent stands before its children in order_, so destroying it may already have ended a
    // later entry.
    if (e->IsAlive()) world_.Destroy(*e);
  }
  // Drops only this builder's components; entries from other builders keep waiting for their own
  // Finish.
  std::erase_if(world_.deferredAwake_, [this](Component* c) { return built_.contains(&c->GetEntity()); });
}

Entity& ContentBuilder::BuildTemplate(const nlohmann::json& j, const std::string& file,
                                      const std::string& name, Entity* parent) {
  LoadContext ctx(file, world_);
  if (!j.is_object()) ctx.Fail("a template is a JSON object");
  CheckDepth(j, ctx);
  Entity& root = Guarded(ctx, [&]() -> Entity& { return BuildEntity(j, parent, ctx, "", 0, 0); });
  // A template without a name of its own takes the name it was requested by.
  if (!j.contains("name")) root.SetName(name);
  ctx.ResolveAgainst(&root, {});
  return root;
}

SceneSettings ContentBuilder::BuildScene(const nlohmann::json& j, const std::string& file) {
  LoadContext ctx(file, world_);
  if (!j.is_object()) ctx.Fail("a scene is a JSON object with \"settings\" and \"entities\"");
  CheckDepth(j, ctx);
  return Guarded(ctx, [&] { return BuildSceneChecked(j, ctx); });
}

SceneSettings ContentBuilder::BuildSceneChecked(const nlohmann::json& j, LoadContext& ctx) {
  // An unknown key is an error, so a misspelt one is reported instead of silently ignored.
  for (auto it = j.begin(); it != j.end(); ++it)
    if (it.key() != "settings" && it.key() != "entities" && it.key() != GENERATED_BY)
      ctx.Fail("unknown key \"" + it.key() + "\"");
  CheckGeneratedBy(j, ctx);
  SceneSettings settings;
  if (j.contains("settings")) {
    ctx.Push("settings");
    LoadFieldsFromJson(
        j["settings"], [&settings](FieldVisitor& v) { settings.Fields(v); }, ctx);
    ctx.Pop();
  }
  std::vector<Entity*> roots;
  if (j.contains("entities")) {
    const auto& list = j["entities"];
    if (!list.is_array()) ctx.Fail("\"entities\" must be a list");
    for (size_t i = 0; i < list.size(); ++i) {
      std::string name = NameIn(list[i]);
      // Error messages use the name, or the position when there is none: an unnamed third entity
      // becomes entities[2].
      std::string path = name.empty() ? "entities[" + std::to_string(i) + "]" : name;
      roots.push_back(&BuildEntity(list[i], nullptr, ctx, path, 0, 0));
    }
  }
  // Done after the loop, so an entity may refer to one that comes later in the list.
  ctx.ResolveAgainst(nullptr, roots);
  return settings;
}

Entity& ContentBuilder::BuildEntity(const nlohmann::json& j, Entity* parent, LoadContext& ctx,
                                    const std::string& path, int depth, int level) {
  ctx.Push(path.empty() ? "." : path);
  if (!j.is_object()) ctx.Fail(std::string("an entity is a JSON object, got ") + JsonTypeName(j));
  // Only a template's root (the one entity without a path) carries the generator header.
  bool templateRoot = path.empty();
  for (auto it = j.begin(); it != j.end(); ++it)
    if (!IsEntityKey(it.key()) && !(templateRoot && it.key() == GENERATED_BY))
      ctx.Fail("unknown entity key \"" + it.key() + "\"");
  if (templateRoot) CheckGeneratedBy(j, ctx);
  if (j.contains("overrides") && !j.contains("template"))
    ctx.Fail("\"overrides\" change the components of a nested template; this entity has no \"template\"");
  if (depth > MAX_NESTING) ctx.Fail("templates nested too deep (a template that contains itself?)");
  if (level > MAX_CHILD_DEPTH)
    ctx.Fail("children nested deeper than " + std::to_string(MAX_CHILD_DEPTH) + " levels");

  Entity* e = nullptr;
  if (j.contains("template")) {
    // A nested template: built whole, its own references resolved against its own root.
    if (!j["template"].is_string()) ctx.Fail("\"template\" must be a template name");
    std::string name = j["template"].get<std::string>();
    if (!world_.HasTemplate(name)) ctx.Fail("unknown template \"" + name + "\"");
    std::string rel = "templates/" + name + ".json";
    const nlohmann::json& tj = world_.GetResources().Json(rel);
    LoadContext inner("content/" + rel, world_);
    CheckDepth(tj, inner);
    e = &BuildEntity(tj, parent, inner, "", depth + 1, 0);
    if (!tj.contains("name")) e->SetName(name);
    inner.ResolveAgainst(e, {});
  } else {
    e = &world_.CreateEntity(NameIn(j), parent);
    built_.insert(e);
    order_.push_back(e);
  }
  ApplyEntityFields(j, *e, ctx);
  if (j.contains("overrides")) ApplyOverrides(j["overrides"], *e, ctx);

  if (j.contains("components")) {
    const auto& comps = j["components"];
    if (!comps.is_array()) ctx.Fail("\"components\" must be a list");
    for (size_t i = 0; i < comps.size(); ++i) {
      const auto& cj = comps[i];
      // The component's type is under "component", or under "type" when the component has no field of that
      // name (a field called "type" is then written beside "component").
      const char* typeKey = cj.is_object() && cj.contains("component") ? "component" : "type";
      if (!cj.is_object() || !cj.contains(typeKey) || !cj[typeKey].is_string()) {
        ctx.Push("components[" + std::to_string(i) + "]");
        ctx.Fail("a component is an object with a \"type\" (or \"component\") name");
      }
      std::string type = cj[typeKey].get<std::string>();
      ctx.Push("#" + type);
      Component* c = e->AddComponentByName(type);
      if (!c) ctx.Fail("unknown component type \"" + type + "\"");
      if (cj.contains("enabled")) {
        if (!cj["enabled"].is_boolean()) ctx.Fail("\"enabled\" must be true or false");
        c->enabled_ = cj["enabled"].get<bool>();
      }
      nlohmann::json fields = cj;
      fields.erase(typeKey);
      fields.erase("enabled");
      LoadFieldsFromJson(
          fields, [c](FieldVisitor& v) { c->Fields(v); }, ctx);
      ctx.Pop();
    }
  }
  if (j.contains("children")) {
    const auto& kids = j["children"];
    if (!kids.is_array()) ctx.Fail("\"children\" must be a list");
    for (size_t i = 0; i < kids.size(); ++i) {
      std::string name = NameIn(kids[i]);
      if (name.empty() && kids[i].is_object() && kids[i].contains("template") &&
          kids[i]["template"].is_string())
        name = kids[i]["template"].get<std::string>();
      std::string childPath = (path.empty() ? "" : path + "/") + (name.empty() ? ListStep(i) : name);
      ctx.Pop();
      BuildEntity(kids[i], e, ctx, childPath, depth, level + 1);
      ctx.Push(path.empty() ? "." : path);
    }
  }
  ctx.Pop();
  return *e;
}

void ContentBuilder::ApplyOverrides(const nlohmann::json& j, Entity& nestedRoot, LoadContext& ctx) {
  ctx.Push("overrides");
  if (!j.is_object()) ctx.Fail("expected an object of \"Path#Type\": {field: value}");
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    ctx.Push(key);
    auto hash = key.find('#');
    // "Gun/Barrel#Light" splits into the path "Gun/Barrel" and the type "Light"; "Gun#" fails
    // because the type is missing.
    if (hash == std::string::npos || hash + 1 == key.size())
      ctx.Fail("an override names a component: \"Path#Type\", or \"#Type\" for the nested root");
    std::string entityPath = key.substr(0, hash), type = key.substr(hash + 1);
    Entity* target =
        entityPath.empty() || entityPath == "." ? &nestedRoot : WalkPath(&nestedRoot, entityPath);
    if (!target) ctx.Fail("no entity \"" + entityPath + "\" in the nested template");
    Component* c = FindComponentForRef(target, type, [](Component*) { return true; });
    if (!c) ctx.Fail("no component " + type + " on that entity of the nested template");
    // Loaded with the outer context, so references in the values resolve against the outer template.
    LoadFieldsFromJson(
        it.value(), [c](FieldVisitor& v) { c->Fields(v); }, ctx);
    ctx.Pop();
  }
  ctx.Pop();
}

void ContentBuilder::ApplyEntityFields(const nlohmann::json& j, Entity& e, LoadContext& ctx) {
  // Loads a value only when its key is present and tells the caller so; the defaults of the locals
  // below therefore never reach the entity.
  auto field = [&](const char* key, auto& value) {
    if (!j.contains(key)) return false;
    ctx.Push(key);
    FieldTraits<std::remove_reference_t<decltype(value)>>::Load(j[key], value, ctx);
    ctx.Pop();
    return true;
  };
  std::string name, tag;
  int layer = 0;
  bool active = true;
  Vector3 pos, scale;
  Quaternion rot;
  if (field("name", name)) e.SetName(name);
  if (field("tag", tag)) e.SetTag(tag);
  if (field("layer", layer)) {
    if (layer < 0 || layer > 31) ctx.Fail("layer must be 0 to 31");
    e.layer_ = layer;
  }
  if (field("active", active)) {
    e.activeSelf_ = active;
    e.RefreshActive();
  }
  if (field("position", pos)) e.localPosition_ = pos;
  if (field("rotation", rot)) e.localRotation_ = rot;
  if (field("scale", scale)) e.localScale_ = scale;
}

void ContentBuilder::Finish() {
  finished_ = true;
  // Another builder is still at work, so the components stay deferred and the last Finish wakes
  // them all.
  if (--world_.loading_ > 0) return;
  std::vector<Component*> pending;
  // The list is emptied before the first Awake, because a hook may build more entities and add to
  // it during the loop.
  pending.swap(world_.deferredAwake_);
  for (Component* c : pending) world_.AwakeAndEnable(*c);
}

}  // namespace fray
