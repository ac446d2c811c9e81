#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "platform/core/content_error.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/render/model.h"
#include "platform/render/model_renderer.h"

using namespace fray;

namespace {

void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// A 2×2 RGBA PNG: top row red, blue; bottom row green, white.
const uint8_t PNG_2X2[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49,
                           0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06,
                           0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44,
                           0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x42, 0x60, 0xea, 0x3f,
                           0x08, 0x00, 0x00, 0x49, 0xc8, 0x09, 0xf7, 0xdb, 0x27, 0x61, 0xd9, 0x00, 0x00,
                           0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

void Put(std::vector<uint8_t>& out, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  Put(out, &v, 4);
}
void Align(std::vector<uint8_t>& out, uint8_t fill) {
  while (out.size() % 4) out.push_back(fill);
}

std::vector<uint8_t> Glb(const nlohmann::json& doc, std::vector<uint8_t> bin) {
  std::string text = doc.dump();
  while (text.size() % 4) text += ' ';
  Align(bin, 0);
  std::vector<uint8_t> out;
  Put(out, "glTF", 4);
  PutU32(out, 2);
  PutU32(out, static_cast<uint32_t>(12 + 8 + text.size() + 8 + bin.size()));
  PutU32(out, static_cast<uint32_t>(text.size()));
  Put(out, "JSON", 4);
  Put(out, text.data(), text.size());
  PutU32(out, static_cast<uint32_t>(bin.size()));
  Put(out, "BIN\0", 4);
  Put(out, bin.data(), bin.size());
  return out;
}

// A two-joint rig in the file's right-handed axes: "Root" at the origin and "Arm" one unit along +x (-x in
// the game's axes). Vertex 0 follows the root, vertex 1 (one unit past the arm joint) the arm, vertex 2 half
// each (its weights written unnormalised, 2 and 2). A textured, metallic, tintable material.
struct Rig {
  nlohmann::json doc;
  std::vector<uint8_t> bin;
};

Rig TwoJointRig() {
  Rig r;
  auto& bin = r.bin;
  auto view = [&](size_t offset, size_t length) {
    r.doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}});
    return r.doc["bufferViews"].size() - 1;
  };
  auto floats = [&](std::initializer_list<float> v) {
    Align(bin, 0);
    size_t at = bin.size();
    for (float f : v) Put(bin, &f, 4);
    return view(at, v.size() * 4);
  };
  size_t pos = floats({0, 0, 0, 2, 0, 0, 1, 1, 0});
  size_t nrm = floats({0, 0, 1, 0, 0, 1, 0, 0, 1});
  size_t uv = floats({0, 0, 1, 0, 1, 1});
  size_t wgt = floats({1, 0, 0, 0, 1, 0, 0, 0, 2, 2, 0, 0});
  size_t ibm = floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0,  0, 0, 1,  //
                       1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1});
  size_t jnt = view(bin.size(), 12);
  for (uint8_t j : {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}) bin.push_back(j);
  Align(bin, 0);
  size_t idx = view(bin.size(), 6);
  for (uint16_t i : {0, 1, 2}) Put(bin, &i, 2);
  Align(bin, 0);
  size_t img = view(bin.size(), sizeof PNG_2X2);
  Put(bin, PNG_2X2, sizeof PNG_2X2);
  auto acc = [&](size_t v, int comp, size_t count, const char* type) {
    r.doc["accessors"].push_back(
        {{"bufferView", v}, {"componentType", comp}, {"count", count}, {"type", type}});
    return r.doc["accessors"].size() - 1;
  };
  size_t aPos = acc(pos, 5126, 3, "VEC3"), aNrm = acc(nrm, 5126, 3, "VEC3"), aUv = acc(uv, 5126, 3, "VEC2"),
         aWgt = acc(wgt, 5126, 3, "VEC4"), aJnt = acc(jnt, 5121, 3, "VEC4"),
         aIdx = acc(idx, 5123, 3, "SCALAR"), aIbm = acc(ibm, 5126, 2, "MAT4");
  r.doc["asset"] = {{"version", "2.0"}};
  r.doc["scene"] = 0;
  r.doc["scenes"] = {{{"nodes", {0, 2}}}};
  r.doc["nodes"] = {{{"name", "Root"}, {"children", {1}}},
                    {{"name", "Arm"}, {"translation", {1, 0, 0}}},
                    {{"name", "Body"}, {"mesh", 0}, {"skin", 0}}};
  r.doc["skins"] = {{{"joints", {0, 1}}, {"inverseBindMatrices", aIbm}}};
  r.doc["images"] = {{{"bufferView", img}, {"mimeType", "image/png"}}};
  r.doc["textures"] = {{{"source", 0}}};
  r.doc["materials"] = {{{"name", "Paint"},
                         {"pbrMetallicRoughness",
                          {{"baseColorFactor", {0.5, 0.25, 1, 1}},
                           {"metallicFactor", 0.75},
                           {"roughnessFactor", 0.4},
                           {"baseColorTexture", {{"index", 0}}}}},
                         {"extras", {{"tintable", true}}}}};
  r.doc["meshes"] = {{{"primitives",
                       {{{"attributes",
                          {{"POSITION", aPos},
                           {"NORMAL", aNrm},
                           {"TEXCOORD_0", aUv},
                           {"JOINTS_0", aJnt},
                           {"WEIGHTS_0", aWgt}}},
                         {"indices", aIdx},
                         {"material", 0}}}}}};
  r.doc["buffers"] = {{{"byteLength", 0}}};
  return r;
}

std::vector<uint8_t> Bytes(const Rig& r) {
  nlohmann::json doc = r.doc;
  std::vector<uint8_t> bin = r.bin;
  Align(bin, 0);
  doc["buffers"][0]["byteLength"] = bin.size();
  return Glb(doc, bin);
}

ModelPtr Load(const Rig& r) {
  std::vector<uint8_t> b = Bytes(r);
  return LoadModelFromMemory(b.data(), b.size(), "models/Rig.glb");
}

}  // namespace

TEST(ModelLoad, SkinnedRigKeepsItsHierarchyJointsWeightsAndMaterial) {
  ModelPtr m = Load(TwoJointRig());
  ASSERT_EQ(m->nodes.size(), 3u);
  EXPECT_EQ(m->nodes[1].name, "Arm");
  EXPECT_EQ(m->nodes[1].parent, 0);
  EXPECT_EQ(m->nodes[0].children, std::vector<int>{1});
  EXPECT_EQ(m->roots, (std::vector<int>{0, 2}));
  // Mirrored into the game's left-handed axes.
  ExpectNear(m->nodes[1].position, {-1, 0, 0});
  ExpectNear(m->ModelMatrix(1).MultiplyPoint({0, 0, 0}), {-1, 0, 0});

  ASSERT_EQ(m->skins.size(), 1u);
  EXPECT_EQ(m->skins[0].joints, (std::vector<int>{0, 1}));
  // Each inverse bind takes its joint back to the origin.
  ExpectNear(m->skins[0].inverseBind[1].MultiplyPoint({-1, 0, 0}), {0, 0, 0});

  ASSERT_EQ(m->meshes.size(), 1u);
  const Mesh& mesh = *m->meshes[0].primitives[0].mesh;
  ASSERT_EQ(mesh.vertices.size(), 3u);
  ASSERT_EQ(mesh.skin.size(), 3u);
  ExpectNear(mesh.vertices[1].position, {-2, 0, 0});
  ExpectNear(mesh.vertices[0].normal, {0, 0, 1});
  struct Expected {
    float joints[2];
    float weights[2];
  };
  const Expected expected[] = {{{0, 0}, {1, 0}}, {{1, 0}, {1, 0}}, {{0, 1}, {0.5f, 0.5f}}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("vertex " + std::to_string(i));
    for (int k = 0; k < 2; ++k) {
      if (expected[i].weights[k] > 0) {
        EXPECT_EQ(mesh.skin[i].joints[k], expected[i].joints[k]);
      }
      EXPECT_FLOAT_EQ(mesh.skin[i].weights[k], expected[i].weights[k]);
    }
  }
  // Mirroring flips the winding back, so the face still points along its normal.
  Vector3 a = mesh.vertices[mesh.indices[0]].position, b = mesh.vertices[mesh.indices[1]].position,
          c = mesh.vertices[mesh.indices[2]].position;
  EXPECT_GT(Vector3::Dot(Vector3::Cross(b - a, c - a), mesh.vertices[0].normal), 0);

  ASSERT_EQ(m->materials.size(), 1u);
  const ModelMaterial& mat = m->materials[0];
  EXPECT_EQ(mat.name, "Paint");
  EXPECT_FLOAT_EQ(mat.baseColor.g, 0.25f);
  EXPECT_FLOAT_EQ(mat.metallic, 0.75f);
  EXPECT_FLOAT_EQ(mat.roughness, 0.4f);
  EXPECT_TRUE(mat.tintable);
  EXPECT_FALSE(mat.paintable);
  ASSERT_TRUE(mat.texture);
  ASSERT_EQ(mat.texture->Width(), 2);
  // The picture's top row is the texture's last.
  EXPECT_EQ(mat.texture->GetPixel(0, 1), Color(1, 0, 0, 1));
  EXPECT_EQ(mat.texture->GetPixel(0, 0), Color(0, 1, 0, 1));
}

TEST(ModelRenderer, SkinnedVertexMovesWithItsJointEntity) {
  Rig rig = TwoJointRig();
  std::vector<uint8_t> bytes = Bytes(rig);
  std::string dir = ::testing::TempDir() + "/model_content";
  std::filesystem::create_directories(dir + "/models");
  std::ofstream(dir + "/models/Rig.glb", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  WorldSettings ws;
  ws.contentDir = dir;
  World world(ws);
  World::Scope scope(world);
  Entity& root = world.CreateEntity("Root");
  root.SetPosition({5, 0, 0});
  Entity& arm = world.CreateEntity("Arm", &root);
  arm.SetLocalPosition({-1, 0, 0});
  auto& r = root.AddComponent<ModelRenderer>();
  r.model = "models/Rig.glb";
  r.tint = {0, 0, 1, 1};

  std::vector<ModelDraw> draws;
  r.CollectDraws(draws);
  ASSERT_EQ(draws.size(), 1u);
  const Mesh& mesh = *draws[0].mesh;
  ASSERT_TRUE(draws[0].joints);
  // At rest every vertex sits where the bind pose put it, moved with the root.
  for (size_t i = 0; i < 3; ++i)
    ExpectNear(SkinPoint(mesh, i, *draws[0].joints), mesh.vertices[i].position + Vector3(5, 0, 0));
  // A tintable material takes the tint.
  EXPECT_FLOAT_EQ(draws[0].color.b, 1.0f);  // the material's blue 1 × the tint's 1
  EXPECT_FLOAT_EQ(draws[0].color.r, 0.0f);  // its red 0.5 × the tint's 0

  arm.SetLocalRotation(Quaternion::Euler(0, 90, 0));
  draws.clear();
  r.CollectDraws(draws);
  ASSERT_EQ(draws.size(), 1u);
  Vector3 armAt = arm.Position();
  Vector3 expected = armAt + Quaternion::Euler(0, 90, 0) * (Vector3(-2, 0, 0) - Vector3(-1, 0, 0));
  ExpectNear(SkinPoint(mesh, 1, *draws[0].joints), expected);
  // The root's vertex stays; the half-and-half one goes half way.
  ExpectNear(SkinPoint(mesh, 0, *draws[0].joints), {5, 0, 0});
  Vector3 v2 = mesh.vertices[2].position;
  Vector3 byArm = armAt + Quaternion::Euler(0, 90, 0) * (v2 - Vector3(-1, 0, 0));
  ExpectNear(SkinPoint(mesh, 2, *draws[0].joints), (v2 + Vector3(5, 0, 0)) * 0.5f + byArm * 0.5f);
}

TEST(ModelLoad, BrokenFilesFailWithTheFileNamedAndNeverCrash) {
  std::vector<uint8_t> good = Bytes(TwoJointRig());
  ASSERT_NO_THROW(LoadModelFromMemory(good.data(), good.size(), "models/Rig.glb"));
  auto expectError = [](const std::vector<uint8_t>& b, const std::string& why) {
    SCOPED_TRACE(why);
    try {
      LoadModelFromMemory(b.data(), b.size(), "models/Broken.glb");
      ADD_FAILURE() << "loaded";
    } catch (const ContentError& e) {
      EXPECT_NE(std::string(e.what()).find("models/Broken.glb"), std::string::npos) << e.what();
    }
  };
  expectError({}, "empty");
  expectError({'g', 'l', 'T', 'F'}, "magic only");
  // Every cut of the file short of its end.
  for (size_t n = 1; n < good.size(); n += n < 64 ? 1 : 37)
    expectError({good.begin(), good.begin() + n}, "cut at " + std::to_string(n));

  struct Edit {
    const char* why;
    std::function<void(nlohmann::json&)> apply;
  };
  const Edit edits[] = {
      {"accessor past its view", [](nlohmann::json& d) { d["accessors"][0]["count"] = 100000; }},
      {"missing accessor",
       [](nlohmann::json& d) { d["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 99; }},
      {"index count not a multiple of three", [](nlohmann::json& d) { d["accessors"][5]["count"] = 2; }},
      {"view past the buffer", [](nlohmann::json& d) { d["bufferViews"][0]["byteLength"] = 1 << 20; }},
      {"node loop", [](nlohmann::json& d) { d["nodes"][1]["children"] = {0}; }},
      {"joint that does not exist",
       [](nlohmann::json& d) {
         d["skins"][0]["joints"] = {0, 7};
       }},
      {"too many joints for the vertices",
       [](nlohmann::json& d) {
         d["skins"][0]["joints"] = {0};
         d["skins"][0].erase("inverseBindMatrices");
       }},
      {"external buffer",
       [](nlohmann::json& d) {
         d["buffers"].push_back({{"byteLength", 4}, {"uri", "/etc/passwd"}});
       }},
      {"mesh that does not exist", [](nlohmann::json& d) { d["nodes"][2]["mesh"] = 4; }},
  };
  for (const Edit& e : edits) {
    Rig r = TwoJointRig();
    r.doc["buffers"][0]["byteLength"] = r.bin.size() + (4 - r.bin.size() % 4) % 4;
    e.apply(r.doc);
    nlohmann::json doc = r.doc;
    std::vector<uint8_t> bin = r.bin;
    expectError(Glb(doc, bin), e.why);
  }
  // An index past the last vertex.
  Rig r = TwoJointRig();
  size_t at = r.doc["bufferViews"][r.doc["accessors"][5]["bufferView"].get<size_t>()]["byteOffset"];
  r.bin[at + 4] = 7;
  expectError(Bytes(r), "index past the last vertex");
}

TEST(ModelLoad, CharacterModelsMatchTheirTemplatesBones) {
  // The generator places the joints where the templates place the bone entities; drifting apart would bend
  // each body about the wrong point.
  World world;
  World::Scope scope(world);
  for (const char* name : {"ScavGirl", "Trooper", "Droid"}) {
    SCOPED_TRACE(name);
    ModelPtr m = world.System<ModelLibrary>().Find(std::string("models/") + name + ".glb");
    ASSERT_EQ(m->skins.size(), 1u);
    const nlohmann::json& t = world.GetResources().Json(std::string("templates/MyPlayer") + name + ".json");
    const nlohmann::json* model = nullptr;
    for (const auto& c : t["children"])
      if (c["name"] == "Model") model = &c;
    ASSERT_TRUE(model);
    std::function<void(const nlohmann::json&, Vector3)> walk = [&](const nlohmann::json& e, Vector3 at) {
      for (const auto& c : e.value("children", nlohmann::json::array())) {
        Vector3 p = at;
        if (c.contains("position")) p += Vector3(c["position"][0], c["position"][1], c["position"][2]);
        std::string child = c.value("name", "");
        int node = child.empty() ? -1 : m->FindNode(child);
        if (node >= 0) {
          SCOPED_TRACE(child);
          ExpectNear(m->ModelMatrix(node).MultiplyPoint({0, 0, 0}), p);
        }
        walk(c, p);
      }
    };
    walk(*model, {0, 0, 0});
    for (const char* bone : {"Torso", "Head", "LeftArm", "RightArm", "LeftLeg", "RightLeg"}) {
      int n = m->FindNode(bone);
      ASSERT_GE(n, 0) << bone;
      const auto& joints = m->skins[0].joints;
      EXPECT_NE(std::find(joints.begin(), joints.end(), n), joints.end()) << bone;
    }
    for (const ModelMesh& mesh : m->meshes)
      for (const ModelPrimitive& p : mesh.primitives)
        for (const VertexSkin& s : p.mesh->skin)
          ASSERT_NEAR(s.weights[0] + s.weights[1] + s.weights[2] + s.weights[3], 1, 1e-4f);
  }
}
