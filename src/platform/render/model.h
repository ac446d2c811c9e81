#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/world_system.h"
#include "platform/math/color.h"
#include "platform/math/matrix4.h"
#include "platform/math/quaternion.h"
#include "platform/math/vector3.h"
#include "platform/render/mesh.h"
#include "platform/render/texture.h"

namespace fray {

class World;

/// The surface of one model primitive, as the file describes it.
struct ModelMaterial {
  std::string name;
  Color baseColor = Color::White();
  float metallic = 0;
  float roughness = 1;
  Color emission = Color::Black();
  /// The base colour texture, or nullptr.
  TexturePtr texture;
  /// Takes the renderer's tint (a team colour): the file marks it with the extra "tintable".
  bool tintable = false;
  /// Takes a camo material set on the renderer: the file marks it with the extra "paintable".
  bool paintable = false;
};

/// One draw of a model mesh: a triangle list and the material it is drawn with (-1: a plain white one).
struct ModelPrimitive {
  std::shared_ptr<const Mesh> mesh;
  int material = -1;
};

struct ModelMesh {
  std::string name;
  std::vector<ModelPrimitive> primitives;
};

/// A node of the model's hierarchy, in the engine's left-handed axes.
struct ModelNode {
  std::string name;
  int parent = -1;
  std::vector<int> children;
  Vector3 position;
  Quaternion rotation;
  Vector3 scale{1, 1, 1};
  int mesh = -1;
  int skin = -1;
};

/// The joints that bend a skinned mesh and each joint's inverse bind matrix (model axes to the joint's).
struct ModelSkin {
  std::string name;
  std::vector<int> joints;  // node indices
  std::vector<Matrix4> inverseBind;
};

/// A loaded glTF 2.0 binary model. Files are right-handed; the loader mirrors x so that a model facing +z in
/// the file faces +z (forward) here too.
struct Model {
  std::string file;
  std::vector<ModelNode> nodes;
  std::vector<ModelMesh> meshes;
  std::vector<ModelMaterial> materials;
  std::vector<ModelSkin> skins;
  /// Nodes without a parent, in the scene's order.
  std::vector<int> roots;

  /// The node's own transform relative to its parent.
  Matrix4 LocalMatrix(int node) const;
  /// The node's transform in the model's axes (its parents' applied).
  Matrix4 ModelMatrix(int node) const;
  /// Index of the first node named `name`; -1 when there is none.
  int FindNode(const std::string& name) const;
};

using ModelPtr = std::shared_ptr<const Model>;

/// The most joints one skinned mesh may have: what the skinning shader holds in its uniforms.
constexpr int MAX_SKIN_JOINTS = 32;

/// Reads a .glb from memory; throws ContentError naming `file` and what is wrong. Never reads other files:
/// buffers and images must be inside the binary.
ModelPtr LoadModelFromMemory(const uint8_t* data, size_t size, const std::string& file);
/// Reads a .glb file from disk; throws ContentError naming `path`.
ModelPtr LoadModelFile(const std::string& path);

/// Where a skinned vertex lands under the joint matrices (joint world × inverse bind), as the vertex
/// shader puts it.
Vector3 SkinPoint(const Mesh& mesh, size_t vertex, const std::vector<Matrix4>& jointMatrices);

/// The models under content/, loaded on first use and kept for the world's life.
class ModelLibrary : public WorldSystem {
 public:
  /// Made by `world.System<ModelLibrary>()`.
  explicit ModelLibrary(World& world) : world_(world) {}
  /// The model at `path` under the content folder ("models/Trooper.glb"); throws ContentError when it is
  /// missing or broken.
  ModelPtr Find(const std::string& path);

 private:
  World& world_;
  std::map<std::string, ModelPtr> byPath_;
};

}  // namespace fray
