#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/math/color.h"
#include "platform/math/matrix4.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"

namespace fray {

/// What mesh renderers share: a mesh built from primitives, a material and a tint.
class Renderer : public Component {
 public:
  /// A single primitive, or `Parts` for the list in `parts`.
  MeshShape shape = MeshShape::Box;
  /// Size of the single primitive (see MeshPart::size).
  Vector3 size{1, 1, 1};
  int segments = 16;
  std::vector<MeshPart> parts;
  /// The surface; none draws the plain tint.
  MaterialPtr material;
  /// Multiplies the material's colour.
  Color color = Color::White();
  bool castShadows = true;

  void Fields(FieldVisitor& v) override {
    v("shape", shape);
    v("size", size);
    v("segments", segments);
    v("parts", parts);
    v("material", material);
    v("color", color);
    v("castShadows", castShadows);
  }

  /// The mesh for the current shape fields (rebuilt when they changed), shared between renderers of one
  /// world.
  std::shared_ptr<const Mesh> GetMesh();
  /// Local-to-world matrix the mesh is drawn with.
  virtual Matrix4 DrawMatrix() const;
  /// Name of the current material, or "" for none.
  std::string MaterialName() const { return material ? material->name : ""; }

 private:
  std::shared_ptr<const Mesh> mesh_;
  // The shape fields the mesh was built from.
  MeshShape builtShape_ = MeshShape::None;
  Vector3 builtSize_;
  int builtSegments_ = 0;
  std::vector<MeshPart> builtParts_;
};

/// A mesh drawn at its entity's pose.
class MeshRenderer : public Renderer {};

/// A mesh that follows a bone of a posed character: drawn at `bone`'s pose when set, else at its own
/// entity's. The pose driver moves the bones; the renderer itself does no deformation.
class SkinnedMeshRenderer : public Renderer {
 public:
  Ref<Entity> bone;
  void Fields(FieldVisitor& v) override {
    Renderer::Fields(v);
    v("bone", bone);
  }
  Matrix4 DrawMatrix() const override;
};

/// Every renderer of `entity` and its descendants (inactive ones included), mesh and skinned alike.
std::vector<Renderer*> RenderersInChildren(Entity& entity);

}  // namespace fray
