/*
 * Turns a renderer's shape fields into a text key and asks the world's RenderSystem for the mesh
 * under that key, so renderers with equal shapes share one. GetMesh first compares the fields with
 * the copies kept from the last build and makes a key only after a change.
 */
#include "platform/render/mesh_renderer.h"

#include <sstream>

#include "platform/core/world.h"
#include "platform/render/render_system.h"

namespace fray {

namespace {
// A box of size 1, 1, 1 with 16 segments gives "1:1,1,1:16;".
void AppendKey(std::ostringstream& k, MeshShape shape, Vector3 size, int segments) {
  k << static_cast<int>(shape) << ':' << size.x << ',' << size.y << ',' << size.z << ':' << segments << ';';
}
}  // namespace

std::shared_ptr<const Mesh> Renderer::GetMesh() {
  // Only the fields that shape the result count: with Parts, a changed size or segments rebuilds
  // nothing.
  bool same =
      builtShape_ == shape &&
      (shape == MeshShape::Parts ? builtParts_ == parts : builtSize_ == size && builtSegments_ == segments);
  if (mesh_ && same) return mesh_;
  builtShape_ = shape;
  builtSize_ = size;
  builtSegments_ = segments;
  builtParts_ = parts;
  std::ostringstream key;
  key.precision(6);
  if (shape == MeshShape::Parts) {
    for (const MeshPart& p : parts) {
      AppendKey(key, p.shape, p.size, p.segments);
      key << p.position.x << ',' << p.position.y << ',' << p.position.z << ',' << p.rotation.x << ','
          << p.rotation.y << ',' << p.rotation.z << ',' << p.rotation.w << ',' << p.tint.r << ',' << p.tint.g
          << ',' << p.tint.b << ',' << p.tint.a << '|';
    }
  } else {
    AppendKey(key, shape, size, segments);
  }
  // Capturing this works because SharedMesh runs the builder before it returns, if at all.
  mesh_ = GetWorld().System<RenderSystem>().SharedMesh(key.str(), [this] {
    return shape == MeshShape::Parts ? BuildMesh(parts) : MakePrimitive(shape, size, segments);
  });
  return mesh_;
}

Matrix4 Renderer::DrawMatrix() const {
  return GetEntity().LocalToWorldMatrix();
}

Matrix4 SkinnedMeshRenderer::DrawMatrix() const {
  if (Entity* b = bone.Get()) return b->LocalToWorldMatrix();
  return Renderer::DrawMatrix();
}

std::vector<Renderer*> RenderersInChildren(Entity& entity) {
  return entity.GetComponentsInChildren<Renderer>(true);
}

}  // namespace fray
