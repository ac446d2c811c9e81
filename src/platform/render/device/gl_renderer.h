#pragma once
// The OpenGL renderer of the windowed client. Needs a current OpenGL 3.3 core (or OpenGL ES 3) context.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/math/vector3.h"
#include "platform/render/render_system.h"

namespace fray {

struct Mesh;
struct Material;

/// The shader sources of the renderer, for one dialect; every one must compile as desktop GLSL 3.30 and as
/// GLSL ES 3.00.
struct ShaderSource {
  std::string name;
  std::string vertex;
  std::string fragment;
};
/// Every shader program the renderer uses, with the version header for desktop GL or GLES.
std::vector<ShaderSource> RendererShaders(bool gles);

/// Compiles and links one program; 0 and `error` set on failure.
unsigned CompileProgram(const ShaderSource& source, std::string* error);

/// Draws scenes (sky, lit meshes with directional shadows and fog, particles, name tags) and the UI.
class GlRenderer : public RenderDevice {
 public:
  /// A renderer for a desktop GL (false) or GLES (true) context; call Init before use.
  explicit GlRenderer(bool gles);
  ~GlRenderer() override;
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  /// Builds shaders and buffers; false with `error` when the context cannot run them.
  bool Init(std::string* error);
  /// The driver's version and renderer strings.
  std::string Description() const;
  /// Size of the framebuffer in pixels.
  void SetFramebufferSize(int width, int height);

  void UploadTexture(Texture& texture) override;
  void DrawWorld(World& world) override;
  /// Draws the world's UI over the scene.
  void DrawUi(World& world);
  /// Reads the framebuffer as RGBA rows, top row first.
  std::vector<uint8_t> ReadPixels(int& width, int& height);

 private:
  struct GpuMesh {
    std::weak_ptr<const Mesh> owner;
    unsigned vao = 0, vbo = 0, ibo = 0;
    // Joints and weights of a skinned mesh; 0 for a rigid one.
    unsigned skinVbo = 0;
    int count = 0;
    // A sphere around the mesh in its own axes, for skipping what cannot be seen.
    Vector3 center;
    float radius = 0;
  };
  struct GpuTexture {
    std::weak_ptr<Texture> owner;
    unsigned id = 0;
    uint64_t version = 0;
    float anisotropy = 1;
    bool trilinear = true;
  };
  struct DrawItem;

  GpuMesh* MeshFor(const std::shared_ptr<const Mesh>& mesh);
  unsigned TextureFor(Texture& texture);
  unsigned UiTexture(World& world, void* id);
  unsigned FontTexture(World& world);
  void DrawSky(World& world, const float* invViewProj);
  void DrawParticles(World& world, const float* viewProj, Vector3 camRight, Vector3 camUp, float detail);
  void ResizeShadowMap(int size);
  // The offscreen target of a scaled-down scene (made or resized on demand); 0 when it cannot be made.
  unsigned SceneTarget(int width, int height);
  // Scales the offscreen scene up onto the screen; nothing for 0.
  void PresentScene(unsigned sceneFbo, int width, int height);
  void QueueNameTags(World& world);
  void Purge();
  // Binds a texture on unit 0 for drawing, counting real changes.
  void BindTexture(World& world, unsigned id);
  unsigned boundTexture_ = 0;

  bool gles_;
  int width_ = 1280, height_ = 720;
  unsigned litProgram_ = 0, shadowProgram_ = 0, skyProgram_ = 0, particleProgram_ = 0, uiProgram_ = 0;
  unsigned litSkinnedProgram_ = 0, shadowSkinnedProgram_ = 0;
  // The strongest anisotropic filtering the driver offers (1: none).
  float maxAnisotropy_ = 1;
  // What the current quality level asks for, up to the driver's most.
  float anisotropy_ = 1;
  bool trilinear_ = true;
  unsigned shadowFbo_ = 0, shadowTex_ = 0;
  int shadowSize_ = 2048;
  unsigned sceneFbo_ = 0, sceneColor_ = 0, sceneDepth_ = 0;
  int sceneW_ = 0, sceneH_ = 0;
  unsigned skyVao_ = 0;
  unsigned particleVao_ = 0, particleVbo_ = 0;
  unsigned uiVao_ = 0, uiVbo_ = 0, uiIbo_ = 0;
  unsigned whiteTex_ = 0, fontTex_ = 0;
  std::map<const Mesh*, GpuMesh> meshes_;
  std::map<const Texture*, GpuTexture> textures_;  // keyed on the texture object, checked by `owner`
  std::map<std::string, unsigned> sprites_;
  int64_t frame_ = 0;
};

}  // namespace fray
