#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/render/mesh_renderer.h"
#include "platform/render/model.h"

namespace fray {

/// One draw of a model this frame, in world axes.
struct ModelDraw {
  std::shared_ptr<const Mesh> mesh;
  /// Local-to-world matrix of a rigid mesh; identity for a skinned one (its joints carry it).
  Matrix4 matrix;
  Color color = Color::White();
  Texture* texture = nullptr;
  float metallic = 0;
  float smoothness = 0.3f;
  Color emission = Color::Black();
  /// Joint matrices (joint world × inverse bind) of a skinned mesh; empty for a rigid one.
  const std::vector<Matrix4>* joints = nullptr;
  /// A sphere around the draw in world axes, for skipping what cannot be seen.
  Vector3 center;
  float radius = 0;
};

/// Draws a .glb model at its entity. A node of the model follows the entity of the same name below this one
/// (the renderer's own entity included) when there is one, so the entities the game moves (a character's
/// bones, a car's wheels, a rotor) pose the model; a skin bends its mesh with those joints on the GPU.
/// The material field (a camo) covers the model's "paintable" materials; `tint` (a team colour) multiplies
/// its "tintable" ones.
class ModelRenderer : public Renderer {
 public:
  ModelRenderer() { shape = MeshShape::None; }
  /// Path of the model under the content folder ("models/Trooper.glb").
  std::string model;
  /// Multiplies the colour of the model's tintable materials; white leaves them as they are.
  Color tint = Color::White();

  void Fields(FieldVisitor& v) override {
    Renderer::Fields(v);
    v("model", model);
    v("tint", tint);
  }

  /// The loaded model, or nullptr when the path is empty or the file is broken (logged once, naming the
  /// file).
  ModelPtr GetModel();
  /// Fills `out` with this frame's draws (appended).
  void CollectDraws(std::vector<ModelDraw>& out);
  /// The world matrix of each node at the latest CollectDraws.
  const std::vector<Matrix4>& NodeWorldMatrices() const { return nodeWorld_; }
  /// The joint matrices of skin `skin` at the latest CollectDraws.
  const std::vector<Matrix4>& JointMatrices(size_t skin) const { return jointMatrices_.at(skin); }

 private:
  void Bind();
  ModelPtr model_;
  std::string loadedPath_;
  bool failed_ = false;
  bool bound_ = false;
  std::vector<Ref<Entity>> nodeEntities_;
  std::vector<Matrix4> nodeWorld_;
  std::vector<std::vector<Matrix4>> jointMatrices_;
};

}  // namespace fray
