#pragma once
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/reflection.h"
#include "platform/core/scene_settings.h"

namespace fray {

class World;
class Entity;

/// Builds entity trees from template and scene JSON. Awake runs for the whole tree in `Finish`, after every
/// field and reference is set; a failed build leaves nothing behind and throws ContentError.
///
/// An entity written `{"template": "Revolver", ...}` is a copy of that template (a template file may be
/// nothing but such a reference). Its own keys then change the copy: "name", "tag", "layer", "active" and
/// the pose replace the nested root's; "overrides" sets component fields inside the copy, keyed
/// "Path#Type" from the nested root ("#Weapon" for the root), with references resolved in the nesting
/// template; "components" and "children" are added to the nested root. A file may begin with
/// "generated_by", the tool that writes it.
class ContentBuilder {
 public:
  explicit ContentBuilder(World& world);
  ~ContentBuilder();
  ContentBuilder(const ContentBuilder&) = delete;
  ContentBuilder& operator=(const ContentBuilder&) = delete;

  /// Builds a template's tree under `parent` (or at the root).
  Entity& BuildTemplate(const nlohmann::json& j, const std::string& file, const std::string& name,
                        Entity* parent);
  /// Builds a scene's entities and returns its settings.
  SceneSettings BuildScene(const nlohmann::json& j, const std::string& file);
  /// Runs Awake and OnEnable on everything built.
  void Finish();
  /// True if `e` was built by this builder.
  bool Built(const Entity* e) const { return built_.contains(e); }

 private:
  // depth counts templates inside templates, level children inside children of one file.
  Entity& BuildEntity(const nlohmann::json& j, Entity* parent, LoadContext& ctx, const std::string& path,
                      int depth, int level);
  SceneSettings BuildSceneChecked(const nlohmann::json& j, LoadContext& ctx);
  void ApplyEntityFields(const nlohmann::json& j, Entity& e, LoadContext& ctx);
  /// Sets component fields inside a nested template from the template that nests it.
  void ApplyOverrides(const nlohmann::json& j, Entity& nestedRoot, LoadContext& ctx);
  void Abandon();

  World& world_;
  std::set<const Entity*> built_;
  std::vector<Entity*> order_;
  bool finished_ = false;
};

}  // namespace fray
