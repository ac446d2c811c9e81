#include "platform/render/model.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/core/content_error.h"
#include "platform/core/resources.h"
#include "platform/core/world.h"

namespace fray {
namespace {

// The file's own checks, at most one of these for each accessor: enough to read an attribute safely.
struct AccessorView {
  const unsigned char* data = nullptr;
  size_t count = 0;
  size_t stride = 0;
  int componentType = 0;
  int components = 0;
  bool normalized = false;
};

class Reader {
 public:
  Reader(const tinygltf::Model& m, const std::string& file) : m_(m), file_(file) {}

  [[noreturn]] void Fail(const std::string& what) const { throw ContentError(file_ + ": " + what); }

  AccessorView View(int index, const std::string& what) const {
    if (index < 0 || static_cast<size_t>(index) >= m_.accessors.size())
      Fail(what + " names accessor " + std::to_string(index) + ", which does not exist");
    const tinygltf::Accessor& a = m_.accessors[static_cast<size_t>(index)];
    if (a.sparse.isSparse) Fail(what + ": sparse accessors are not supported");
    if (a.bufferView < 0 || static_cast<size_t>(a.bufferView) >= m_.bufferViews.size())
      Fail(what + ": accessor " + std::to_string(index) + " has no buffer view");
    const tinygltf::BufferView& bv = m_.bufferViews[static_cast<size_t>(a.bufferView)];
    if (bv.buffer < 0 || static_cast<size_t>(bv.buffer) >= m_.buffers.size())
      Fail(what + ": buffer view " + std::to_string(a.bufferView) + " has no buffer");
    const std::vector<unsigned char>& buf = m_.buffers[static_cast<size_t>(bv.buffer)].data;
    int compSize = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType));
    int comps = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type));
    if (compSize <= 0 || comps <= 0)
      Fail(what + ": accessor " + std::to_string(index) + " has no valid type");
    int stride = a.ByteStride(bv);
    if (stride <= 0) Fail(what + ": accessor " + std::to_string(index) + " has an invalid stride");
    size_t elem = static_cast<size_t>(compSize) * static_cast<size_t>(comps);
    // Everything the accessor reads must lie inside both its view and the buffer.
    size_t start = bv.byteOffset + a.byteOffset;
    size_t need = a.count == 0 ? 0 : (a.count - 1) * static_cast<size_t>(stride) + elem;
    constexpr size_t LIMIT = std::numeric_limits<size_t>::max() / 4;
    if (a.count > LIMIT / static_cast<size_t>(stride) || bv.byteOffset > LIMIT || a.byteOffset > LIMIT ||
        a.byteOffset + need > bv.byteLength || bv.byteOffset + bv.byteLength > buf.size())
      Fail(what + ": accessor " + std::to_string(index) + " reads past the end of its buffer");
    AccessorView v;
    v.data = buf.data() + start;
    v.count = a.count;
    v.stride = static_cast<size_t>(stride);
    v.componentType = a.componentType;
    v.components = comps;
    v.normalized = a.normalized;
    return v;
  }

  const tinygltf::Model& m_;
  const std::string& file_;
};

float Component(const AccessorView& v, size_t i, int c) {
  const unsigned char* p = v.data + i * v.stride;
  switch (v.componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
      float f;
      std::memcpy(&f, p + static_cast<size_t>(c) * 4, 4);
      return std::isfinite(f) ? f : 0.0f;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
      float f = p[c];
      return v.normalized ? f / 255.0f : f;
    }
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      auto b = static_cast<int8_t>(p[c]);
      return v.normalized ? std::max(static_cast<float>(b) / 127.0f, -1.0f) : static_cast<float>(b);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      uint16_t s;
      std::memcpy(&s, p + static_cast<size_t>(c) * 2, 2);
      return v.normalized ? static_cast<float>(s) / 65535.0f : static_cast<float>(s);
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      int16_t s;
      std::memcpy(&s, p + static_cast<size_t>(c) * 2, 2);
      return v.normalized ? std::max(static_cast<float>(s) / 32767.0f, -1.0f) : static_cast<float>(s);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      uint32_t u;
      std::memcpy(&u, p + static_cast<size_t>(c) * 4, 4);
      return static_cast<float>(u);
    }
    default:
      return 0;
  }
}

uint32_t Index(const AccessorView& v, size_t i) {
  const unsigned char* p = v.data + i * v.stride;
  switch (v.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return p[0];
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      uint16_t s;
      std::memcpy(&s, p, 2);
      return s;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      uint32_t u;
      std::memcpy(&u, p, 4);
      return u;
    }
    default:
      return std::numeric_limits<uint32_t>::max();
  }
}

// The file is right-handed; mirroring x makes it left-handed with +z still forward.
Vector3 Mirror(Vector3 v) {
  return {-v.x, v.y, v.z};
}
Matrix4 MirrorMatrix(const Matrix4& m) {
  Matrix4 out = m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if ((r == 0) != (c == 0)) out.At(r, c) = -m.At(r, c);
  return out;
}

Color ColorOf(const std::vector<double>& f, Color fallback) {
  if (f.size() < 3) return fallback;
  auto c = [](double d) { return std::isfinite(d) ? static_cast<float>(d) : 0.0f; };
  return {c(f[0]), c(f[1]), c(f[2]), f.size() > 3 ? c(f[3]) : 1.0f};
}

bool Flag(const tinygltf::Value& extras, const char* key) {
  if (!extras.IsObject() || !extras.Has(key)) return false;
  const tinygltf::Value& v = extras.Get(key);
  return v.IsBool() && v.Get<bool>();
}

TexturePtr TextureOf(const tinygltf::Model& g, int textureIndex, const Reader& rd) {
  if (textureIndex < 0) return nullptr;
  if (static_cast<size_t>(textureIndex) >= g.textures.size())
    rd.Fail("a material names texture " + std::to_string(textureIndex) + ", which does not exist");
  const tinygltf::Texture& t = g.textures[static_cast<size_t>(textureIndex)];
  if (t.source < 0 || static_cast<size_t>(t.source) >= g.images.size())
    rd.Fail("texture " + std::to_string(textureIndex) + " has no image");
  const tinygltf::Image& img = g.images[static_cast<size_t>(t.source)];
  if (img.width <= 0 || img.height <= 0 || img.width > 8192 || img.height > 8192 || img.bits != 8 ||
      (img.component != 3 && img.component != 4) ||
      img.image.size() != static_cast<size_t>(img.width) * static_cast<size_t>(img.height) *
                              static_cast<size_t>(img.component))
    rd.Fail("image " + std::to_string(t.source) + " is not an 8-bit RGB or RGBA picture");
  auto tex = std::make_shared<Texture>(img.width, img.height);
  std::vector<uint8_t> rgba(static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4);
  // Files store the top row first; textures keep row 0 at the bottom.
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      size_t src = (static_cast<size_t>(img.height - 1 - y) * static_cast<size_t>(img.width) +
                    static_cast<size_t>(x)) *
                   static_cast<size_t>(img.component);
      size_t dst = (static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 4;
      for (int c = 0; c < 3; ++c)
        rgba[dst + static_cast<size_t>(c)] = img.image[src + static_cast<size_t>(c)];
      rgba[dst + 3] = img.component == 4 ? img.image[src + 3] : 255;
    }
  tex->SetBytes(std::move(rgba));
  tex->name = img.name.empty() ? rd.file_ + "#image" + std::to_string(t.source) : img.name;
  if (t.sampler >= 0 && static_cast<size_t>(t.sampler) < g.samplers.size()) {
    const tinygltf::Sampler& s = g.samplers[static_cast<size_t>(t.sampler)];
    tex->repeat = s.wrapS == TINYGLTF_TEXTURE_WRAP_REPEAT;
    tex->smooth = s.magFilter != TINYGLTF_TEXTURE_FILTER_NEAREST;
  }
  return tex;
}

std::shared_ptr<const Mesh> PrimitiveMesh(const tinygltf::Primitive& p, const Reader& rd,
                                          const std::string& where) {
  if (p.mode != -1 && p.mode != TINYGLTF_MODE_TRIANGLES)
    rd.Fail(where + ": only triangle lists are supported");
  auto attr = [&](const char* name) {
    auto it = p.attributes.find(name);
    return it == p.attributes.end() ? -1 : it->second;
  };
  if (attr("POSITION") < 0) rd.Fail(where + " has no POSITION");
  AccessorView pos = rd.View(attr("POSITION"), where + " POSITION");
  if (pos.components != 3 || pos.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
    rd.Fail(where + ": POSITION must be three floats");
  size_t n = pos.count;
  if (n > 1u << 20) rd.Fail(where + " has more than 1048576 vertices");
  auto optional = [&](const char* name, int comps, bool floatOnly) -> std::optional<AccessorView> {
    int i = attr(name);
    if (i < 0) return std::nullopt;
    AccessorView v = rd.View(i, where + " " + name);
    if (v.count != n)
      rd.Fail(where + ": " + name + " has " + std::to_string(v.count) + " entries for " + std::to_string(n) +
              " vertices");
    if (v.components < comps || (floatOnly && v.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT))
      rd.Fail(where + ": " + name + " has the wrong type");
    return v;
  };
  auto normal = optional("NORMAL", 3, true);
  auto uv = optional("TEXCOORD_0", 2, false);
  auto color = optional("COLOR_0", 3, false);
  auto joints = optional("JOINTS_0", 4, false);
  auto weights = optional("WEIGHTS_0", 4, false);
  if (joints.has_value() != weights.has_value()) rd.Fail(where + ": JOINTS_0 and WEIGHTS_0 go together");

  auto mesh = std::make_shared<Mesh>();
  mesh->vertices.resize(n);
  for (size_t i = 0; i < n; ++i) {
    MeshVertex& v = mesh->vertices[i];
    v.position = Mirror({Component(pos, i, 0), Component(pos, i, 1), Component(pos, i, 2)});
    if (normal)
      v.normal = Mirror({Component(*normal, i, 0), Component(*normal, i, 1), Component(*normal, i, 2)});
    if (uv) {
      v.u = Component(*uv, i, 0);
      v.v = 1 - Component(*uv, i, 1);  // the file's v runs down the picture
    }
    if (color)
      v.tint = {Component(*color, i, 0), Component(*color, i, 1), Component(*color, i, 2),
                color->components > 3 ? Component(*color, i, 3) : 1.0f};
  }
  if (joints) {
    mesh->skin.resize(n);
    for (size_t i = 0; i < n; ++i) {
      VertexSkin& s = mesh->skin[i];
      float sum = 0;
      for (int k = 0; k < 4; ++k) {
        s.joints[k] = Component(*joints, i, k);
        s.weights[k] = std::max(Component(*weights, i, k), 0.0f);
        if (s.joints[k] < 0 || s.joints[k] >= MAX_SKIN_JOINTS) s.weights[k] = 0, s.joints[k] = 0;
        sum += s.weights[k];
      }
      // Weights that do not add up to one would shrink the vertex towards the origin.
      if (sum <= 1e-6f) {
        s.weights[0] = 1;
        s.weights[1] = s.weights[2] = s.weights[3] = 0;
      } else {
        for (float& w : s.weights) w /= sum;
      }
    }
  }
  if (p.indices >= 0) {
    AccessorView idx = rd.View(p.indices, where + " indices");
    if (idx.components != 1) rd.Fail(where + ": indices must be scalars");
    if (idx.count % 3 != 0) rd.Fail(where + ": the index count is not a multiple of three");
    mesh->indices.resize(idx.count);
    for (size_t i = 0; i < idx.count; ++i) {
      uint32_t k = Index(idx, i);
      if (k >= n) rd.Fail(where + ": index " + std::to_string(k) + " is past the last vertex");
      mesh->indices[i] = k;
    }
  } else {
    if (n % 3 != 0) rd.Fail(where + ": the vertex count is not a multiple of three");
    mesh->indices.resize(n);
    for (size_t i = 0; i < n; ++i) mesh->indices[i] = static_cast<uint32_t>(i);
  }
  // Mirroring turns every triangle inside out; swapping two corners turns it back.
  for (size_t i = 0; i + 2 < mesh->indices.size(); i += 3)
    std::swap(mesh->indices[i + 1], mesh->indices[i + 2]);
  if (!normal) {
    // No normals in the file: each vertex takes the mean of its triangles' faces.
    for (size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
      MeshVertex& a = mesh->vertices[mesh->indices[i]];
      MeshVertex& b = mesh->vertices[mesh->indices[i + 1]];
      MeshVertex& c = mesh->vertices[mesh->indices[i + 2]];
      Vector3 f = Vector3::Cross(b.position - a.position, c.position - a.position);
      a.normal += f;
      b.normal += f;
      c.normal += f;
    }
    for (MeshVertex& v : mesh->vertices)
      v.normal = v.normal.SqrMagnitude() > 1e-20f ? v.normal.Normalized() : Vector3::Up();
  }
  mesh->ComputeBounds();
  return mesh;
}

ModelPtr Convert(const tinygltf::Model& g, const std::string& file) {
  Reader rd(g, file);
  auto model = std::make_shared<Model>();
  model->file = file;

  for (const tinygltf::Material& gm : g.materials) {
    ModelMaterial mm;
    mm.name = gm.name;
    mm.baseColor = ColorOf(gm.pbrMetallicRoughness.baseColorFactor, Color::White());
    auto unit = [](double d) {
      return std::isfinite(d) ? std::clamp(static_cast<float>(d), 0.0f, 1.0f) : 0.0f;
    };
    mm.metallic = unit(gm.pbrMetallicRoughness.metallicFactor);
    mm.roughness = unit(gm.pbrMetallicRoughness.roughnessFactor);
    Color e = ColorOf(gm.emissiveFactor, Color::Black());
    mm.emission = {e.r, e.g, e.b, 1};
    mm.texture = TextureOf(g, gm.pbrMetallicRoughness.baseColorTexture.index, rd);
    mm.tintable = Flag(gm.extras, "tintable");
    mm.paintable = Flag(gm.extras, "paintable");
    model->materials.push_back(std::move(mm));
  }

  for (size_t mi = 0; mi < g.meshes.size(); ++mi) {
    const tinygltf::Mesh& gm = g.meshes[mi];
    ModelMesh mesh;
    mesh.name = gm.name;
    for (size_t pi = 0; pi < gm.primitives.size(); ++pi) {
      const tinygltf::Primitive& p = gm.primitives[pi];
      std::string where = "mesh " + std::to_string(mi) + " primitive " + std::to_string(pi);
      if (p.material >= static_cast<int>(g.materials.size()))
        rd.Fail(where + " names material " + std::to_string(p.material) + ", which does not exist");
      mesh.primitives.push_back({PrimitiveMesh(p, rd, where), p.material});
    }
    model->meshes.push_back(std::move(mesh));
  }

  model->nodes.resize(g.nodes.size());
  for (size_t ni = 0; ni < g.nodes.size(); ++ni) {
    const tinygltf::Node& gn = g.nodes[ni];
    ModelNode& n = model->nodes[ni];
    std::string where = "node " + std::to_string(ni);
    n.name = gn.name;
    if (gn.mesh >= static_cast<int>(g.meshes.size())) rd.Fail(where + " names a mesh that does not exist");
    if (gn.skin >= static_cast<int>(g.skins.size())) rd.Fail(where + " names a skin that does not exist");
    n.mesh = gn.mesh;
    n.skin = gn.skin;
    auto d = [](double x) { return std::isfinite(x) ? static_cast<float>(x) : 0.0f; };
    if (gn.matrix.size() == 16) {
      // A matrix is split into its parts, so that the node poses like any other.
      Matrix4 m;
      for (int i = 0; i < 16; ++i) m.m[i] = d(gn.matrix[static_cast<size_t>(i)]);
      m = MirrorMatrix(m);
      n.position = {m.At(0, 3), m.At(1, 3), m.At(2, 3)};
      Vector3 cx{m.At(0, 0), m.At(1, 0), m.At(2, 0)}, cy{m.At(0, 1), m.At(1, 1), m.At(2, 1)},
          cz{m.At(0, 2), m.At(1, 2), m.At(2, 2)};
      n.scale = {cx.Magnitude(), cy.Magnitude(), cz.Magnitude()};
      if (n.scale.x > 1e-8f && n.scale.y > 1e-8f && n.scale.z > 1e-8f)
        n.rotation = Quaternion::LookRotation(cz / n.scale.z, cy / n.scale.y);
    } else {
      if (gn.translation.size() == 3)
        n.position = Mirror({d(gn.translation[0]), d(gn.translation[1]), d(gn.translation[2])});
      if (gn.rotation.size() == 4) {
        Quaternion q{d(gn.rotation[0]), -d(gn.rotation[1]), -d(gn.rotation[2]), d(gn.rotation[3])};
        float len = std::sqrt(Quaternion::Dot(q, q));
        n.rotation = len > 1e-8f ? Quaternion{q.x / len, q.y / len, q.z / len, q.w / len} : Quaternion{};
      }
      if (gn.scale.size() == 3) n.scale = {d(gn.scale[0]), d(gn.scale[1]), d(gn.scale[2])};
    }
    for (int c : gn.children) {
      if (c < 0 || static_cast<size_t>(c) >= g.nodes.size())
        rd.Fail(where + " has a child that does not exist");
      if (model->nodes[static_cast<size_t>(c)].parent >= 0 || static_cast<size_t>(c) == ni)
        rd.Fail(where + ": node " + std::to_string(c) + " has two parents");
      model->nodes[static_cast<size_t>(c)].parent = static_cast<int>(ni);
      n.children.push_back(c);
    }
  }
  // A child list that loops back on itself has no root above it.
  for (size_t ni = 0; ni < model->nodes.size(); ++ni) {
    size_t steps = 0;
    for (int p = model->nodes[ni].parent; p >= 0; p = model->nodes[static_cast<size_t>(p)].parent)
      if (++steps > model->nodes.size()) rd.Fail("node " + std::to_string(ni) + " is its own ancestor");
    if (model->nodes[ni].parent < 0) model->roots.push_back(static_cast<int>(ni));
  }

  for (size_t si = 0; si < g.skins.size(); ++si) {
    const tinygltf::Skin& gs = g.skins[si];
    std::string where = "skin " + std::to_string(si);
    ModelSkin skin;
    skin.name = gs.name;
    if (gs.joints.empty()) rd.Fail(where + " has no joints");
    if (gs.joints.size() > static_cast<size_t>(MAX_SKIN_JOINTS))
      rd.Fail(where + " has " + std::to_string(gs.joints.size()) + " joints; at most " +
              std::to_string(MAX_SKIN_JOINTS) + " are supported");
    for (int j : gs.joints) {
      if (j < 0 || static_cast<size_t>(j) >= g.nodes.size())
        rd.Fail(where + " names a joint that does not exist");
      skin.joints.push_back(j);
    }
    skin.inverseBind.assign(skin.joints.size(), Matrix4::Identity());
    if (gs.inverseBindMatrices >= 0) {
      AccessorView ib = rd.View(gs.inverseBindMatrices, where + " inverseBindMatrices");
      if (ib.components != 16 || ib.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT ||
          ib.count < skin.joints.size())
        rd.Fail(where + ": inverseBindMatrices must be one float matrix per joint");
      for (size_t j = 0; j < skin.joints.size(); ++j) {
        Matrix4 m;
        for (int k = 0; k < 16; ++k) m.m[k] = Component(ib, j, k);
        skin.inverseBind[j] = MirrorMatrix(m);
      }
    }
    model->skins.push_back(std::move(skin));
  }
  // Every skinned primitive must stay within its skin's joints.
  for (const ModelNode& n : model->nodes) {
    if (n.mesh < 0) continue;
    size_t joints = n.skin >= 0 ? model->skins[static_cast<size_t>(n.skin)].joints.size() : 0;
    for (const ModelPrimitive& p : model->meshes[static_cast<size_t>(n.mesh)].primitives)
      for (const VertexSkin& s : p.mesh->skin)
        for (int k = 0; k < 4; ++k)
          if (s.weights[k] > 0 && static_cast<size_t>(s.joints[k]) >= std::max<size_t>(joints, 1))
            rd.Fail("node \"" + n.name + "\": a vertex names joint " +
                    std::to_string(static_cast<int>(s.joints[k])) + " of a skin with " +
                    std::to_string(joints));
  }
  return model;
}

bool NoFileExists(const std::string&, void*) {
  return false;
}
std::string SamePath(const std::string& p, void*) {
  return p;
}
bool NoRead(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
  if (err) *err += "external file \"" + path + "\" refused: a .glb must carry its own buffers and images\n";
  return false;
}
bool NoWrite(std::string*, const std::string&, const std::vector<unsigned char>&, void*) {
  return false;
}

}  // namespace

Matrix4 Model::LocalMatrix(int node) const {
  const ModelNode& n = nodes[static_cast<size_t>(node)];
  return Matrix4::TRS(n.position, n.rotation, n.scale);
}

Matrix4 Model::ModelMatrix(int node) const {
  Matrix4 m = LocalMatrix(node);
  for (int p = nodes[static_cast<size_t>(node)].parent; p >= 0; p = nodes[static_cast<size_t>(p)].parent)
    m = LocalMatrix(p) * m;
  return m;
}

int Model::FindNode(const std::string& name) const {
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].name == name) return static_cast<int>(i);
  return -1;
}

ModelPtr LoadModelFromMemory(const uint8_t* data, size_t size, const std::string& file) {
  if (size < 20 || std::memcmp(data, "glTF", 4) != 0)
    throw ContentError(file + ": not a glTF binary (.glb) file");
  if (size > std::numeric_limits<unsigned int>::max()) throw ContentError(file + ": too large");
  tinygltf::TinyGLTF loader;
  loader.SetFsCallbacks({&NoFileExists, &SamePath, &NoRead, &NoWrite, nullptr});
  tinygltf::Model g;
  std::string err, warn;
  bool ok = false;
  try {
    ok = loader.LoadBinaryFromMemory(&g, &err, &warn, data, static_cast<unsigned int>(size), "");
  } catch (const std::exception& e) {
    // The JSON inside can be broken in ways the library reports by throwing.
    err = e.what();
  }
  if (!ok) {
    while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
    throw ContentError(file + ": " + (err.empty() ? std::string("cannot be read") : err));
  }
  return Convert(g, file);
}

ModelPtr LoadModelFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ContentError(path + ": cannot be opened");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return LoadModelFromMemory(bytes.data(), bytes.size(), path);
}

Vector3 SkinPoint(const Mesh& mesh, size_t vertex, const std::vector<Matrix4>& jointMatrices) {
  Vector3 p = mesh.vertices[vertex].position;
  if (mesh.skin.size() != mesh.vertices.size()) return p;
  const VertexSkin& s = mesh.skin[vertex];
  Vector3 out;
  for (int k = 0; k < 4; ++k) {
    auto j = static_cast<size_t>(s.joints[k]);
    if (s.weights[k] <= 0 || j >= jointMatrices.size()) continue;
    out += jointMatrices[j].MultiplyPoint(p) * s.weights[k];
  }
  return out;
}

ModelPtr ModelLibrary::Find(const std::string& path) {
  if (auto it = byPath_.find(path); it != byPath_.end()) return it->second;
  std::optional<std::string> full = world_.GetResources().Resolve(path);
  if (!full) throw ContentError(path + ": not a path under the content folder");
  std::ifstream in(*full, std::ios::binary);
  if (!in) throw ContentError(path + ": no such model in " + world_.GetResources().ContentDir());
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ModelPtr m = LoadModelFromMemory(bytes.data(), bytes.size(), path);
  byPath_[path] = m;
  return m;
}

}  // namespace fray
