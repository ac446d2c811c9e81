#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "platform/core/content_error.h"
#include "platform/core/world.h"
#include "platform/math/mathf.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/particle_system.h"
#include "platform/render/render_system.h"
#include "platform/render/texture.h"
#include "platform/render/world_text.h"

using namespace fray;

namespace {

const std::string TEST_CONTENT = std::string(FRAY_TESTS_DIR "/platform/render/content");

void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Every triangle of a convex primitive must face away from its centre, with a unit normal that agrees with
// its winding, or the renderer culls the outside and shows the inside.
void ExpectClosedOutward(const Mesh& m, Vector3 centre) {
  ASSERT_EQ(m.indices.size() % 3, 0u);
  ASSERT_FALSE(m.indices.empty());
  for (size_t i = 0; i < m.indices.size(); i += 3) {
    ASSERT_LT(m.indices[i + 2], m.vertices.size());
    const MeshVertex &a = m.vertices[m.indices[i]], &b = m.vertices[m.indices[i + 1]],
                     &c = m.vertices[m.indices[i + 2]];
    Vector3 wind = Vector3::Cross(b.position - a.position, c.position - a.position).Normalized();
    ASSERT_NEAR(a.normal.Magnitude(), 1, 1e-4f);
    // 0.999 allows about 2.6° between normal and winding. The coarse round shapes pass only with a
    // normal per facet; normals smoothed across facets would be off by more than that.
    EXPECT_GT(Vector3::Dot(wind, a.normal), 0.999f) << "triangle " << i / 3;
    Vector3 centroid = (a.position + b.position + c.position) / 3;
    // Holds only for convex shapes around the given centre; a concave mesh could fail here
    // although it faces the right way.
    EXPECT_GT(Vector3::Dot(a.normal, centroid - centre), 0) << "triangle " << i / 3 << " faces inward";
  }
}

TEST(MeshTest, PrimitivesFaceOutwardWithTheirSizes) {
  struct Case {
    const char* name;
    Mesh mesh;
    // Half the full size on each axis. A capsule's height includes its caps, so height 3 gives
    // 1.5, and a height below the diameter, such as 0.4 with radius 0.5, is raised to the
    // diameter.
    Vector3 halfExtent;
  };
  Case cases[] = {
      {"box", MakeBox({2, 4, 6}), {1, 2, 3}},
      {"sphere", MakeSphere(0.5f, 12), {0.5f, 0.5f, 0.5f}},
      {"capsule", MakeCapsule(0.5f, 3, 12), {0.5f, 1.5f, 0.5f}},
      {"short capsule becomes a sphere", MakeCapsule(0.5f, 0.4f, 12), {0.5f, 0.5f, 0.5f}},
      {"cylinder", MakeCylinder(1, 2, 10), {1, 1, 1}},
      {"cone", MakeCone(1, 2, 10), {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectClosedOutward(c.mesh, Vector3::Zero());
    // Round shapes reach their radius on the x axis at segment 0, so the bounds are exact on x and y.
    EXPECT_NEAR(c.mesh.boundsMax.x, c.halfExtent.x, 1e-4f);
    EXPECT_NEAR(c.mesh.boundsMax.y, c.halfExtent.y, 1e-4f);
    EXPECT_NEAR(c.mesh.boundsMin.y, -c.halfExtent.y, 1e-4f);
    // Only an upper limit on z: with 10 segments the vertices fall every 36° and none lands on the
    // z axis at 90°, so the shape may stop short of its radius there.
    EXPECT_LE(c.mesh.boundsMax.z, c.halfExtent.z + 1e-4f);
  }
  Mesh plane = MakePlane(4, 2);
  ASSERT_EQ(plane.TriangleCount(), 2u);
  for (const MeshVertex& v : plane.vertices) ExpectNear(v.normal, Vector3::Up());
  ExpectNear(plane.boundsMax, {2, 0, 1});
}

TEST(MeshTest, PartsArePlacedTintedAndMirroredPartsStayOutward) {
  MeshPart wheel;
  wheel.shape = MeshShape::Cylinder;
  wheel.size = {1, 0.5f, 1};
  wheel.position = {3, 0, 0};
  // Turns the cylinder's axis from y to x, so its height of 0.5 now lies along x.
  wheel.rotation = Quaternion::Euler(0, 0, 90);
  wheel.tint = {0.5f, 0.5f, 0.5f, 1};
  MeshPart body;
  // Shape and tint keep their defaults, which the checks below expect to be a box and white.
  body.size = {2, 1, 4};
  Mesh m = BuildMesh({body, wheel});
  // A part's size is its full extent, so a cylinder of width 1 matches a radius of 0.5, built with
  // 16 segments.
  EXPECT_EQ(m.TriangleCount(),
            MakeBox({1, 1, 1}).TriangleCount() + MakeCylinder(0.5f, 0.5f, 16).TriangleCount());
  // The wheel turned on its side spans 0.25 either way of x = 3.
  EXPECT_NEAR(m.boundsMax.x, 3.25f, 1e-4f);
  EXPECT_NEAR(m.boundsMin.z, -2, 1e-4f);
  // Parts are appended in the order given: the last vertex belongs to the grey wheel and the first
  // to the body.
  EXPECT_FLOAT_EQ(m.vertices.back().tint.r, 0.5f);
  EXPECT_FLOAT_EQ(m.vertices.front().tint.r, 1);

  Mesh mirrored;
  // A negative scale on one axis reverses the winding, so Append has to turn the triangles back.
  // The factor of 2 on y also checks that normals are unit length after uneven scaling.
  mirrored.Append(MakeBox({1, 1, 1}), Vector3::Zero(), Quaternion::Identity(), {-1, 2, 1}, Color::White());
  ExpectClosedOutward(mirrored, Vector3::Zero());
}

TEST(MaterialTest, PatternsUseOnlyTheirPaletteAndTile) {
  const std::vector<Color> palette = {Color::Red(), Color::Green(), Color::Blue()};
  auto colours = [](const Texture& t) {
    std::set<std::tuple<int, int, int>> out;
    for (int y = 0; y < t.Height(); ++y)
      for (int x = 0; x < t.Width(); ++x) {
        Color c = t.GetPixel(x, y);
        // Rounded to whole 0-255 steps so that float noise cannot make one colour count as two.
        out.insert({std::lround(c.r * 255), std::lround(c.g * 255), std::lround(c.b * 255)});
      }
    return out;
  };
  const std::set<std::tuple<int, int, int>> all = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (MaterialPattern p : {MaterialPattern::Stripes, MaterialPattern::Spots, MaterialPattern::Digital}) {
    SCOPED_TRACE(static_cast<int>(p));
    TexturePtr t = MakePatternTexture(p, palette, 64, 2, 30, 5);
    ASSERT_EQ(t->Width(), 64);
    // Exact set equality also rules out blended colours along the pattern's edges.
    EXPECT_EQ(colours(*t), all) << "every palette colour shows, and nothing else";
  }
  // Stripes run on across the texture's edge: the seam column pair differs no more than neighbouring columns
  // inside do, so the repeat shows no cut.
  TexturePtr t = MakePatternTexture(MaterialPattern::Stripes, palette, 64, 3, 20, 5);
  // Counts the rows in which two columns differ. Columns 63 and 0 become neighbours when the
  // texture repeats, so their count may not exceed the worst pair inside.
  auto mismatches = [&](int x0, int x1) {
    int n = 0;
    for (int y = 0; y < 64; ++y) n += !(t->GetPixel(x0, y) == t->GetPixel(x1, y));
    return n;
  };
  int worstInside = 0;
  for (int x = 0; x + 1 < 64; ++x) worstInside = std::max(worstInside, mismatches(x, x + 1));
  EXPECT_LE(mismatches(63, 0), worstInside);
  TexturePtr g = MakePatternTexture(MaterialPattern::Gradient, {Color::Black(), Color::White()}, 32, 1, 0, 1);
  // Row 0 takes the first palette colour and the last row the final one. Repeat is off, as a
  // repeating gradient would join its two ends in a hard edge.
  EXPECT_LT(g->GetPixel(16, 0).r, 0.1f);
  EXPECT_GT(g->GetPixel(16, 31).r, 0.9f);
  EXPECT_FALSE(g->repeat);
}

TEST(MaterialTest, LibraryFindsNamesIgnoringCaseAndRejectsBrokenEntries) {
  WorldSettings ws;
  ws.contentDir = TEST_CONTENT;
  World world(ws);
  auto& lib = world.System<MaterialLibrary>();
  ASSERT_TRUE(lib.Find("Tiger"));
  EXPECT_EQ(lib.Find("tiger"), lib.Find("Tiger"));
  ASSERT_TRUE(lib.Find("Tiger")->texture);
  EXPECT_EQ(lib.Find("Plain")->desc.color, Color(1, 0, 0, 1));
  EXPECT_EQ(lib.Find("Plain")->texture, nullptr);
  // An unknown name gives null here; it becomes an error only when a template asks for it.
  EXPECT_EQ(lib.Find("Plaid"), nullptr);
  EXPECT_EQ(lib.Names(), (std::vector<std::string>{"Plain", "Tiger"}));

  // Each entry breaks one rule: unknown pattern, missing palette, unknown key, unreadable colour,
  // wrong top-level type, or a scale out of range. The message must name the file as well as the
  // text in mentions.
  struct Bad {
    const char* json;
    const char* mentions;
  };
  Bad bad[] = {
      {R"({"A": {"pattern": "Zigzag", "palette": ["#000000"]}})", "A"},
      {R"({"B": {"pattern": "Spots"}})", "palette"},
      {R"({"C": {"colour": "#000000"}})", "colour"},
      {R"({"D": {"color": "red-ish"}})", "D"},
      {R"(["not", "an", "object"])", "object"},
      {R"({"E": {"pattern": "Spots", "palette": ["#000000"], "scale": 1e30}})", "scale"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.json);
    try {
      lib.LoadFromJson(nlohmann::json::parse(b.json), "materials.json");
      // Reached only when the load did not throw, so a silently accepted entry fails the test.
      ADD_FAILURE() << "no error";
    } catch (const ContentError& e) {
      EXPECT_NE(std::string(e.what()).find("materials.json"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(b.mentions), std::string::npos) << e.what();
    }
  }
}

TEST(MaterialTest, ShippedMaterialsHoldEveryCamoName) {
  World world;
  auto& lib = world.System<MaterialLibrary>();
  for (const char* name : {"Default", "Sci-Fi Rifle", "Woodland", "Desert", "Arctic", "Tiger", "Digital",
                           "Neon", "Carbon", "Gold"})
    EXPECT_TRUE(lib.Find(name)) << name;
  EXPECT_TRUE(lib.Find("woodland")) << "the loadout screen stores camo names lower-cased";
}

TEST(RendererTest, TemplatesSetMaterialsByNameAndShareMeshes) {
  WorldSettings ws;
  ws.contentDir = TEST_CONTENT;
  World world(ws);
  World::Scope scope(world);
  Entity* a = world.Instantiate("Painted", {}, {});
  Entity* b = world.Instantiate("Painted", {}, {});
  ASSERT_TRUE(a && b);
  auto* mr = a->GetComponent<MeshRenderer>();
  ASSERT_TRUE(mr);
  EXPECT_EQ(mr->MaterialName(), "Tiger");
  std::vector<Renderer*> parts = RenderersInChildren(*a);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_TRUE(dynamic_cast<SkinnedMeshRenderer*>(parts[1]));
  EXPECT_EQ(parts[1]->MaterialName(), "Plain");
  // Pointer equality: two renderers with the same shape and size share one mesh object.
  EXPECT_EQ(mr->GetMesh(), b->GetComponent<MeshRenderer>()->GetMesh());
  EXPECT_NE(mr->GetMesh(), parts[1]->GetMesh());
  // The field is written directly with no setter, so GetMesh has to notice the change itself. It
  // must also leave the shared mesh alone, or the other entity would change size too.
  mr->size = {2, 1, 1};
  EXPECT_NEAR(mr->GetMesh()->boundsMax.x, 1, 1e-5f) << "a changed size builds a new mesh";
  EXPECT_NEAR(b->GetComponent<MeshRenderer>()->GetMesh()->boundsMax.x, 0.5f, 1e-5f)
      << "the other keeps its own";

  EXPECT_EQ(world.Instantiate("BadMaterial", {}, {}), nullptr);
  EXPECT_TRUE(world.GetLog().Contains("Plaid")) << "the error names the unknown material";
}

TEST(CameraTest, ViewportRaysAndProjectionAgree) {
  Quaternion rot = Quaternion::Euler(0, 90, 0);  // looking along +x
  Ray centre = Physics::ViewportPointToRay({1, 2, 3}, rot, 60, 16.0f / 9, 0.5f, 0.5f, 0.5f);
  ExpectNear(centre.direction, {1, 0, 0});
  // The near distance of 0.5 moves the origin from x = 1 to 1.5 along the view.
  ExpectNear(centre.origin, {1.5f, 2, 3});
  // The top edge of the viewport is half the field of view above the centre.
  Ray top = Physics::ViewportPointToRay({0, 0, 0}, Quaternion::Identity(), 60, 1, 0.3f, 0.5f, 1);
  EXPECT_NEAR(Vector3::Angle(top.direction, Vector3::Forward()), 30, 1e-3f);
  EXPECT_GT(top.direction.y, 0);
  Ray right = Physics::ViewportPointToRay({0, 0, 0}, Quaternion::Identity(), 60, 2, 0.3f, 1, 0.5f);
  EXPECT_NEAR(right.direction.x / right.direction.z, 2 * std::tan(30 * Mathf::DEG2RAD), 1e-4f);

  World world;
  // 800 by 400 gives the aspect of 2 checked below and fixes the pixel results further down.
  world.System<RenderSystem>().SetScreenSize(800, 400);
  Entity& e = world.CreateEntity("Cam");
  e.SetTag("MainCamera");
  e.SetPosition({0, 1, -5});
  e.SetRotation(Quaternion::Euler(10, 20, 0));
  auto& cam = e.AddComponent<Camera>();
  EXPECT_FLOAT_EQ(cam.Aspect(), 2);
  // A round trip: any point along a viewport ray must project back to the viewport position it
  // came from. The depth of 7 is arbitrary.
  for (Vector3 vp : {Vector3{0.5f, 0.5f, 0}, Vector3{0.1f, 0.8f, 0}, Vector3{0.9f, 0.2f, 0}}) {
    Ray r = cam.ViewportPointToRay(vp);
    Vector3 back = cam.WorldToViewportPoint(r.GetPoint(7));
    EXPECT_NEAR(back.x, vp.x, 1e-4f);
    EXPECT_NEAR(back.y, vp.y, 1e-4f);
  }
  Vector3 px = cam.WorldToScreenPoint(cam.ViewportPointToRay({0.25f, 0.75f, 0}).GetPoint(3));
  // 0.25 * 800 = 200 and 0.75 * 400 = 300. Screen y grows upward like viewport y; measured from
  // the top it would be 100.
  EXPECT_NEAR(px.x, 200, 1e-2f);
  EXPECT_NEAR(px.y, 300, 1e-2f);
}

TEST(CameraTest, MainCameraIsTheTaggedEnabledOneOfHighestDepth) {
  World world;
  EXPECT_EQ(Camera::Main(world), nullptr);
  Entity& untagged = world.CreateEntity("Untagged");
  untagged.AddComponent<Camera>();
  EXPECT_EQ(Camera::Main(world), nullptr);
  Entity& scene = world.CreateEntity("Scene Camera");
  scene.SetTag("MainCamera");
  auto& sceneCam = scene.AddComponent<Camera>();
  EXPECT_EQ(Camera::Main(world), &sceneCam);
  Entity& player = world.CreateEntity("Player Camera");
  player.SetTag("MainCamera");
  auto& playerCam = player.AddComponent<Camera>();
  EXPECT_EQ(Camera::Main(world), &playerCam) << "the newer of equal depth";
  sceneCam.depth = 1;
  EXPECT_EQ(Camera::Main(world), &sceneCam);
  scene.SetActive(false);
  EXPECT_EQ(Camera::Main(world), &playerCam);
  playerCam.SetEnabled(false);
  EXPECT_EQ(Camera::Main(world), nullptr);
  // Both cameras are off at this point. With equal depth again, the order of the next two calls
  // alone decides the winner.
  sceneCam.depth = 0;
  playerCam.SetEnabled(true);
  scene.SetActive(true);
  EXPECT_EQ(Camera::Main(world), &sceneCam) << "of equal depth, the one switched on last";
  world.Destroy(scene);
  // Destroy takes effect for the lookup at once, without waiting for a frame.
  EXPECT_EQ(Camera::Main(world), &playerCam);
}

TEST(ParticleTest, BurstLivesItsLifetimeThenTheEffectFinishes) {
  World world;
  World::Scope scope(world);
  Entity& e = world.CreateEntity("Hit");
  auto& ps = e.AddComponent<ParticleSystem>();
  // Passing true also removes living particles; otherwise the default burst would add to the 12
  // counted below.
  ps.Stop(true);  // it played its default burst on creation
  ps.effect = ParticleEffect::Custom;
  ps.settings.burst = 12;
  ps.settings.duration = 0.2f;
  ps.settings.lifetimeMin = 0.3f;
  ps.settings.lifetimeMax = 0.5f;
  ps.settings.gravity = 1;
  ps.Play();
  EXPECT_EQ(ps.ParticleCount(), 12);
  EXPECT_TRUE(ps.IsPlaying());
  std::vector<float> vy0;
  for (const Particle& p : ps.Particles()) vy0.push_back(p.velocity.y);
  for (int i = 0; i < 15; ++i) ps.Simulate(0.02f, {0, -10, 0});  // 0.3 s
  // 15 steps of 0.02 make 0.3 s, past the duration of 0.2. IsPlaying covers emission, while
  // IsRunning stays true as long as particles live.
  EXPECT_FALSE(ps.IsPlaying()) << "emission ends after its duration";
  EXPECT_TRUE(ps.IsRunning()) << "particles with lifetimes up to 0.5 s remain";
  EXPECT_EQ(ps.ParticleCount(), 12) << "none emitted after the burst, none dead before 0.3 s";
  // Comparing by index works because no particle has died yet, so the order still matches vy0.
  // Gravity of -10 for 0.3 s changes the speed by -3.
  for (size_t i = 0; i < ps.Particles().size(); ++i)
    EXPECT_NEAR(ps.Particles()[i].velocity.y, vy0[i] - 3, 1e-3f) << "gravity pulls 10 m/s² for 0.3 s";
  // 26 steps in total reach 0.52 s, just past the longest lifetime of 0.5.
  for (int i = 0; i < 11; ++i) ps.Simulate(0.02f, {0, -10, 0});  // 0.52 s
  EXPECT_EQ(ps.ParticleCount(), 0);
  EXPECT_FALSE(ps.IsRunning());
}

TEST(ParticleTest, LoopsKeepEmittingUntilStoppedAndStopCanClear) {
  World world;
  World::Scope scope(world);
  auto& ps = world.CreateEntity("Flame").AddComponent<ParticleSystem>();
  ps.settings = ParticlePreset(ParticleEffect::Flame);
  ps.Play();
  for (int i = 0; i < 150; ++i) ps.Simulate(0.02f, {});  // three loops
  EXPECT_TRUE(ps.IsPlaying());
  EXPECT_GT(ps.ParticleCount(), 10);
  ps.Stop();
  int before = ps.ParticleCount();
  ps.Simulate(0.02f, {});
  // Fewer is allowed, since older particles may expire during this step.
  EXPECT_LE(ps.ParticleCount(), before) << "no new particles after Stop";
  ps.Stop(true);
  EXPECT_EQ(ps.ParticleCount(), 0);
  EXPECT_FALSE(ps.IsRunning());
}

TEST(ParticleTest, FinishedEffectFromTemplateRemovesItsEntity) {
  WorldSettings ws;
  ws.contentDir = TEST_CONTENT;
  World world(ws);
  World::Scope scope(world);
  Entity* painted = world.Instantiate("Painted", {}, {});
  ASSERT_TRUE(painted);
  // The Ref turns false once its entity is destroyed, which a raw pointer could not show. The loop
  // below relies on that to stop early, with 60 frames or 1.2 s as its limit.
  Ref<Entity> sparks = painted->FindChild("Sparks");
  ASSERT_TRUE(sparks);
  EXPECT_GT(sparks->GetComponent<ParticleSystem>()->ParticleCount(), 0) << "plays on creation";
  for (int i = 0; i < 60 && sparks; ++i) world.Frame(0.02f);
  EXPECT_FALSE(sparks) << "the sparks' entity is gone once its last particle died";
  // Only the effect's own entity goes; its parent must survive.
  EXPECT_TRUE(painted->IsAlive());
}

TEST(LightTest, SceneSettingsGiveLightAndFog) {
  SceneSettings s;
  s.lightRotation = Quaternion::Euler(90, 0, 0);
  s.lightColor = {1, 0.5f, 0.25f, 1};
  s.lightIntensity = 2;
  s.fog = true;
  s.fogStart = 10;
  s.fogEnd = 10;  // a broken range must not divide by zero
  SceneLighting l = LightingFromScene(s);
  // A pitch of 90° turns the light's forward direction straight down.
  ExpectNear(l.direction, Vector3::Down());
  // Colour times intensity: 0.5 * 2 = 1.
  EXPECT_FLOAT_EQ(l.light.g, 1);
  // With start and end both at 10 the fog becomes a hard step: none at 5, full at 11.
  EXPECT_FLOAT_EQ(FogFactor(l, 5), 0);
  EXPECT_FLOAT_EQ(FogFactor(l, 11), 1);
  s.fog = false;
  EXPECT_FLOAT_EQ(FogFactor(LightingFromScene(s), 1000), 0);
}

TEST(TextureTest, OnePixelTextureHoldsItsColourHeadless) {
  World world;
  TexturePtr t = CreateTexture1x1(world, {1, 0.5f, 0, 0.25f});
  ASSERT_EQ(t->Width(), 1);
  Color c = t->GetPixel(0, 0);
  // Channels are held to within one 8-bit step, and 0.5 has no exact 8-bit value.
  EXPECT_NEAR(c.g, 0.5f, 1 / 255.0f);
  EXPECT_NEAR(c.a, 0.25f, 1 / 255.0f);
  uint64_t v = t->Version();
  t->SetPixel(0, 0, Color::Blue());
  EXPECT_NE(t->Version(), v) << "a changed pixel is uploaded again";
  // Reading outside the 1x1 texture gives clear instead of wrapping or clamping.
  EXPECT_EQ(t->GetPixel(5, 5), Color::Clear());
}

}  // namespace

TEST(Culling, SpheresOutsideTheViewAreSkippedOnlyWhenWhollyOutside) {
  // Projection times view, so a point is moved into camera space first and then projected.
  Matrix4 vp = PerspectiveMatrix(60, 16.0f / 9, 0.3f, 100) * ViewMatrix({0, 0, 0}, Quaternion::Identity());
  struct Case {
    Vector3 center;
    float radius;
    bool visible;
  } cases[] = {
      {{0, 0, 10}, 1, true},         // straight ahead
      {{0, 0, -10}, 1, false},       // behind
      {{0, 0, 150}, 1, false},       // beyond the far plane
      {{0, 0, 100.5f}, 1, true},     // reaching back over the far plane
      {{40, 0, 10}, 1, false},       // far to the right
      {{12, 0, 10}, 5, true},        // poking in from the right edge
      {{0, 0, 0.1f}, 0.05f, false},  // wholly before the near plane
  };
  // At z = 10 the right edge lies at x = 10 * tan(30°) * 16/9, about 10.3. The sphere at x = 12
  // with radius 5 reaches across it, while the one at 40 with radius 1 does not. The sphere at
  // 100.5 reaches back to 99.5, inside the far plane, and the tiny one ends at 0.15, short of the
  // near plane at 0.3.
  for (auto& c : cases)
    EXPECT_EQ(SphereInClipVolume(vp, c.center, c.radius), c.visible) << c.center.ToString();
}

// Name tags: true perspective up close, never smaller than a readable height far away (40 m and beyond),
// never a wall of text at arm's length.
TEST(WorldTextSize, PerspectiveBetweenAReadableMinimumAndAMaximum) {
  const float tanHalf = std::tan(30.0f * Mathf::DEG2RAD);  // a 60 degree field of view
  struct Case {
    float distance, screenHeight, expected;
  } cases[] = {
      {7, 1080, 0.3f * 1080 / (2 * 7 * tanHalf)},  // about 40 px: perspective
      {40, 1080, 1080 * 0.022f},                   // perspective would give 7 px: the minimum, 23.8 px
      {200, 1080, 1080 * 0.022f},
      {40, 480, 14},               // a small window still gets 14 px
      {0.5f, 1080, 1080 * 0.05f},  // right in front: the maximum
  };
  for (const Case& c : cases)
    EXPECT_NEAR(WorldText::ScreenPixels(0.3f, c.distance, tanHalf, c.screenHeight), c.expected, 0.01f)
        << c.distance << " m on " << c.screenHeight;
  EXPECT_GT(WorldText{}.maxDistance, 40) << "tags show out to 40 m";
}

TEST(MaterialTest, WorldsShareTexturesMadeFromTheSameDescription) {
  World a, b;
  MaterialPtr tigerA = a.System<MaterialLibrary>().Find("Tiger");
  MaterialPtr tigerB = b.System<MaterialLibrary>().Find("Tiger");
  ASSERT_TRUE(tigerA && tigerA->texture && tigerB && tigerB->texture);
  EXPECT_NE(tigerA, tigerB) << "each world has its own materials";
  EXPECT_EQ(tigerA->texture, tigerB->texture) << "but their pixels are made once";
  EXPECT_EQ(tigerA->textureMean, tigerB->textureMean);
  World c;
  auto& lib = c.System<MaterialLibrary>();
  lib.Names();
  lib.LoadFromJson(nlohmann::json::parse(
                       R"({"Tiger": {"pattern": "Stripes", "palette": ["#FF0000", "#0000FF"], "resolution": 8}})"),
                   "materials.json");
  ASSERT_TRUE(lib.Find("Tiger") && lib.Find("Tiger")->texture);
  EXPECT_NE(lib.Find("Tiger")->texture, tigerA->texture) << "another description, another texture";
  EXPECT_EQ(lib.Find("Tiger")->texture->Width(), 8);
}

TEST(MaterialTest, PictureTexturesLoadWithTheirMeanAndBrokenOnesNameTheMaterial) {
  World world;  // the game's own content, for its generated textures
  World::Scope scope(world);
  auto& lib = world.System<MaterialLibrary>();
  lib.LoadFromJson(nlohmann::json::parse(R"({"Road": {"texture": "textures/asphalt.png", "tile": 8}})"),
                   "materials.json");
  MaterialPtr road = lib.Find("Road");
  ASSERT_TRUE(road && road->texture);
  EXPECT_EQ(road->texture->Width(), 128);
  EXPECT_FLOAT_EQ(road->desc.tile, 8);
  // Dark asphalt: drawn without its texture, the surface keeps about that colour.
  EXPECT_LT(road->textureMean.r, 0.3f);
  EXPECT_GT(road->textureMean.r, 0.05f);
  for (const char* bad :
       {R"({"Bad": {"texture": "textures/missing.png"}})", R"({"Bad": {"texture": "../outside.png"}})",
        R"({"Bad": {"texture": "textures/asphalt.png", "pattern": "Spots", "palette": ["#FFFFFF"]}})",
        R"({"Bad": {"texture": "textures/asphalt.png", "tile": -1}})"}) {
    SCOPED_TRACE(bad);
    try {
      lib.LoadFromJson(nlohmann::json::parse(bad), "materials.json");
      ADD_FAILURE() << "loaded";
    } catch (const ContentError& e) {
      EXPECT_NE(std::string(e.what()).find("Bad"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("materials.json"), std::string::npos) << e.what();
    }
  }
}

// A renderer that draws on the CPU starts at the lowest level, but only while the player has chosen none,
// and the default is never stored: the same preferences on a GPU start at the top again.
TEST(QualityDefault, SoftwareRenderersStartLowUnlessThePlayerChose) {
  struct Case {
    const char* description;
    bool software;
  };
  const Case cases[] = {
      {"4.5 (Core Profile) Mesa 22.3.6 on llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"3.3 (Core Profile) Mesa 20.0 on softpipe", true},
      {"OpenGL ES 3.0 SwiftShader 4.0.0.1 on Google SwiftShader", true},
      {"4.6 (Core Profile) Mesa 23.2.1 on AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.7)", false},
      {"4.6.0 NVIDIA 535.104.05 on NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RenderSystem::IsSoftwareRenderer(c.description), c.software) << c.description;

  const int top = static_cast<int>(RenderSystem::QualityLevels().size()) - 1;
  {
    World w;
    auto& render = w.System<RenderSystem>();
    EXPECT_EQ(render.GetQualityLevel(), top);
    render.SetDefaultQualityLevel(0);
    EXPECT_EQ(render.GetQualityLevel(), 0);
    EXPECT_EQ(render.ActiveQuality().shadowMapSize, RenderSystem::QualityLevels()[0].shadowMapSize);
    EXPECT_FALSE(w.GetPreferences().HasKey(RenderSystem::QUALITY_KEY));
  }
  {
    World w;
    w.GetPreferences().SetInt(RenderSystem::QUALITY_KEY, 1);
    auto& render = w.System<RenderSystem>();
    render.SetDefaultQualityLevel(0);
    EXPECT_EQ(render.GetQualityLevel(), 1);
  }
}
