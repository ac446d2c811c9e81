#include "platform/render/model_renderer.h"

#include <algorithm>
#include <deque>

#include "platform/core/content_error.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/math/mathf.h"
#include "platform/render/material.h"

namespace fray {
namespace {

// Breadth first, so that the nearest entity of a name wins over a deeper one (a weapon's own "Body").
Entity* FindNamed(Entity& root, const std::string& name) {
  if (name.empty()) return nullptr;
  std::deque<Entity*> queue{&root};
  while (!queue.empty()) {
    Entity* e = queue.front();
    queue.pop_front();
    if (e->IsAlive() && e->Name() == name) return e;
    for (Entity* c : e->Children()) queue.push_back(c);
  }
  return nullptr;
}

float MaxScale(const Matrix4& m) {
  float longest = 0;
  for (int col = 0; col < 3; ++col)
    longest = std::max(longest, Vector3(m.At(0, col), m.At(1, col), m.At(2, col)).Magnitude());
  return longest;
}

}  // namespace

ModelPtr ModelRenderer::GetModel() {
  if (model != loadedPath_) {
    loadedPath_ = model;
    model_ = nullptr;
    failed_ = false;
    bound_ = false;
  }
  if (model_ || failed_ || model.empty()) return model_;
  try {
    model_ = GetWorld().System<ModelLibrary>().Find(model);
  } catch (const ContentError& e) {
    failed_ = true;
    GetWorld().GetLog().Write(std::string("Model of \"") + GetEntity().Name() +
                              "\" is not drawn: " + e.what());
  }
  return model_;
}

void ModelRenderer::Bind() {
  const Model& m = *model_;
  nodeEntities_.assign(m.nodes.size(), Ref<Entity>());
  for (size_t i = 0; i < m.nodes.size(); ++i)
    if (Entity* e = FindNamed(GetEntity(), m.nodes[i].name)) nodeEntities_[i] = e;
  jointMatrices_.assign(m.skins.size(), {});
  bound_ = true;
}

void ModelRenderer::CollectDraws(std::vector<ModelDraw>& out) {
  if (!GetModel()) return;
  if (!bound_) Bind();
  const Model& m = *model_;
  Matrix4 root = GetEntity().LocalToWorldMatrix();
  // Parents come first in the walk, so each node can build on its parent's world matrix.
  nodeWorld_.assign(m.nodes.size(), root);
  std::vector<int> stack(m.roots.rbegin(), m.roots.rend());
  while (!stack.empty()) {
    int i = stack.back();
    stack.pop_back();
    auto ui = static_cast<size_t>(i);
    const ModelNode& n = m.nodes[ui];
    if (Entity* e = nodeEntities_[ui].Get()) {
      nodeWorld_[ui] = e->LocalToWorldMatrix();
    } else {
      Matrix4 parent = n.parent >= 0 ? nodeWorld_[static_cast<size_t>(n.parent)] : root;
      nodeWorld_[ui] = parent * m.LocalMatrix(i);
    }
    for (auto c = n.children.rbegin(); c != n.children.rend(); ++c) stack.push_back(*c);
  }
  for (size_t s = 0; s < m.skins.size(); ++s) {
    const ModelSkin& skin = m.skins[s];
    std::vector<Matrix4>& joints = jointMatrices_[s];
    joints.resize(skin.joints.size());
    for (size_t j = 0; j < skin.joints.size(); ++j)
      joints[j] = nodeWorld_[static_cast<size_t>(skin.joints[j])] * skin.inverseBind[j];
  }

  const Material* camo = material.get();
  float rootScale = MaxScale(root);
  for (size_t ni = 0; ni < m.nodes.size(); ++ni) {
    const ModelNode& n = m.nodes[ni];
    if (n.mesh < 0) continue;
    // A node whose entity is switched off (a helmet not worn) is not drawn.
    if (Entity* e = nodeEntities_[ni].Get(); e && !e->ActiveInHierarchy()) continue;
    bool skinned = n.skin >= 0;
    for (const ModelPrimitive& p : m.meshes[static_cast<size_t>(n.mesh)].primitives) {
      if (!p.mesh || p.mesh->indices.empty()) continue;
      ModelDraw d;
      d.mesh = p.mesh;
      const ModelMaterial* mm = p.material >= 0 ? &m.materials[static_cast<size_t>(p.material)] : nullptr;
      Color c = mm ? mm->baseColor : Color::White();
      if (mm) {
        d.texture = mm->texture.get();
        d.metallic = mm->metallic;
        d.smoothness = 1 - mm->roughness;
        d.emission = mm->emission;
        if (mm->tintable) c = {c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a};
        if (mm->paintable && camo) {
          Color k = camo->desc.color;
          c = {c.r * k.r, c.g * k.g, c.b * k.b, c.a * k.a};
          if (camo->texture) d.texture = camo->texture.get();
          d.metallic = camo->desc.metallic;
          d.smoothness = camo->desc.smoothness;
        }
      }
      d.color = {c.r * color.r, c.g * color.g, c.b * color.b, c.a * color.a};
      Vector3 mid = (p.mesh->boundsMin + p.mesh->boundsMax) * 0.5f;
      float radius = (p.mesh->boundsMax - p.mesh->boundsMin).Magnitude() * 0.5f;
      if (skinned) {
        d.matrix = Matrix4::Identity();
        d.joints = &jointMatrices_[static_cast<size_t>(n.skin)];
        // The bind pose is in the model's axes; a pose stays within half again its reach.
        d.center = root.MultiplyPoint(mid);
        d.radius = radius * 1.5f * rootScale;
      } else {
        d.matrix = nodeWorld_[ni];
        d.center = d.matrix.MultiplyPoint(mid);
        d.radius = radius * MaxScale(d.matrix);
      }
      out.push_back(d);
    }
  }
}

}  // namespace fray
