#include "platform/render/device/gl_renderer.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/math/mathf.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/model_renderer.h"
#include "platform/render/particle_system.h"
#include "platform/render/texture.h"
#include "platform/render/world_text.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_draw.h"

namespace fray {
namespace {

// Skinned meshes (SKINNED defined) carry up to four joints a vertex and are moved into world axes by the
// joint matrices; rigid ones by the model matrix.
const char* LIT_VS = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aTint;
#ifdef SKINNED
layout(location = 4) in vec4 aJoints;
layout(location = 5) in vec4 aWeights;
uniform mat4 uJoints[MAX_JOINTS];
#endif
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat4 uLightViewProj;
uniform mat3 uNormalMat;
// Shadow lookups start this far out along the normal (about a shadow-map texel), so that a small shape such
// as a face does not shadow itself at a coarse shadow map.
uniform float uShadowOffset;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec4 vTint;
out vec4 vLight;
void main() {
#ifdef SKINNED
  mat4 skin = uJoints[int(aJoints.x)] * aWeights.x + uJoints[int(aJoints.y)] * aWeights.y +
              uJoints[int(aJoints.z)] * aWeights.z + uJoints[int(aJoints.w)] * aWeights.w;
  vec4 w = skin * vec4(aPos, 1.0);
  vNormal = mat3(skin) * aNormal;
#else
  vec4 w = uModel * vec4(aPos, 1.0);
  vNormal = uNormalMat * aNormal;
#endif
  vWorld = w.xyz;
  vUv = aUv;
  vTint = aTint;
  vLight = uLightViewProj * vec4(w.xyz + normalize(vNormal) * uShadowOffset, 1.0);
  gl_Position = uViewProj * w;
}
)";

const char* LIT_FS = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec4 vTint;
in vec4 vLight;
uniform vec4 uColor;
uniform sampler2D uTex;
uniform float uUseTex;
// Metres a repeat of the texture covers when it is laid by world position (0: by the mesh's coordinates).
uniform float uTile;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uCamPos;
uniform float uMetallic;
uniform float uSmooth;
uniform vec3 uEmission;
uniform sampler2DShadow uShadow;
uniform float uShadowOn;  // 0 none, 1 one tap, 2 soft
uniform float uFog;
uniform vec3 uFogColor;
uniform vec2 uFogRange;
layout(location = 0) out vec4 oColor;

float ShadowLight() {
  if (uShadowOn < 0.5) return 1.0;
  vec3 p = vLight.xyz / vLight.w * 0.5 + 0.5;
  if (p.z > 1.0 || p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0) return 1.0;
  if (uShadowOn < 1.5) return texture(uShadow, vec3(p.xy, p.z - 0.0008));
  vec2 texel = 1.0 / vec2(textureSize(uShadow, 0));
  float s = 0.0;
  for (int x = -1; x <= 1; x++)
    for (int y = -1; y <= 1; y++) s += texture(uShadow, vec3(p.xy + vec2(float(x), float(y)) * texel, p.z - 0.0008));
  return s / 9.0;
}

void main() {
  vec4 base = uColor * vTint;
  vec3 n = normalize(vNormal);
  if (uUseTex > 0.5) {
    vec2 uv = vUv;
    if (uTile > 0.0) {
      // Each surface takes the texture from the axis it faces.
      vec3 a = abs(n);
      uv = (a.y >= a.x && a.y >= a.z ? vWorld.xz : a.x >= a.z ? vWorld.zy : vWorld.xy) / uTile;
    }
    base *= texture(uTex, uv);
  }
  if (!gl_FrontFacing) n = -n;
  vec3 l = -uLightDir;
  float ndl = max(dot(n, l), 0.0);
  float shadow = ndl > 0.0 ? ShadowLight() : 1.0;
  vec3 v = normalize(uCamPos - vWorld);
  vec3 h = normalize(l + v);
  float shininess = mix(4.0, 128.0, uSmooth);
  float specular = pow(max(dot(n, h), 0.0), shininess) * uSmooth * ndl;
  vec3 specColor = mix(vec3(0.04), base.rgb, uMetallic);
  vec3 diffuse = base.rgb * (1.0 - 0.8 * uMetallic);
  // Light from the sky above and bounce from below keep shaded sides readable.
  vec3 ambient = uAmbient * (0.75 + 0.25 * n.y);
  // Metals have little diffuse light of their own; a broad sheen of the ambient light stands in for the
  // reflected surroundings.
  vec3 sheen = specColor * uAmbient * (0.6 + 0.6 * pow(1.0 - max(dot(n, v), 0.0), 2.0)) * uMetallic * 1.6;
  vec3 color = diffuse * (ambient + uLightColor * ndl * shadow) + specColor * uLightColor * specular * shadow * 2.0 +
               sheen + uEmission;
  float d = length(uCamPos - vWorld);
  float f = uFog > 0.5 ? clamp((d - uFogRange.x) / (uFogRange.y - uFogRange.x), 0.0, 1.0) : 0.0;
  oColor = vec4(mix(color, uFogColor, f), base.a);
}
)";

const char* SHADOW_VS = R"(
layout(location = 0) in vec3 aPos;
#ifdef SKINNED
layout(location = 4) in vec4 aJoints;
layout(location = 5) in vec4 aWeights;
uniform mat4 uJoints[MAX_JOINTS];
#endif
uniform mat4 uModel;
uniform mat4 uLightViewProj;
void main() {
#ifdef SKINNED
  mat4 skin = uJoints[int(aJoints.x)] * aWeights.x + uJoints[int(aJoints.y)] * aWeights.y +
              uJoints[int(aJoints.z)] * aWeights.z + uJoints[int(aJoints.w)] * aWeights.w;
  gl_Position = uLightViewProj * skin * vec4(aPos, 1.0);
#else
  gl_Position = uLightViewProj * uModel * vec4(aPos, 1.0);
#endif
}
)";

// The shadow framebuffer has no colour buffer, so this output is discarded and only depth stays.
// Alpha plays no part, so a half transparent item casts a full shadow.
const char* SHADOW_FS = R"(
layout(location = 0) out vec4 oColor;
void main() { oColor = vec4(1.0); }
)";

// One triangle covers the screen without a vertex buffer: gl_VertexID 0, 1 and 2 give the corners
// (-1, -1), (3, -1) and (-1, 3), and what lies beyond 1 is clipped.
const char* SKY_VS = R"(
out vec2 vNdc;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  vNdc = p;
  gl_Position = vec4(p, 0.99999, 1.0);
}
)";

// Each pixel is unprojected to the far plane, and the direction from the camera to that point
// picks the colour. Upwards the square root moves quickly from horizon to sky, so dir.y = 0.25 is
// already half way; downwards the horizon darkens to 0.55 of itself by dir.y = -0.25. The power of
// 600 makes the small sun disc, the power of 12 the wide glow.
const char* SKY_FS = R"(
in vec2 vNdc;
uniform mat4 uInvViewProj;
uniform vec3 uCamPos;
uniform vec3 uSky;
uniform vec3 uHorizon;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
layout(location = 0) out vec4 oColor;
void main() {
  vec4 p = uInvViewProj * vec4(vNdc, 1.0, 1.0);
  vec3 dir = normalize(p.xyz / p.w - uCamPos);
  vec3 color;
  if (dir.y >= 0.0) color = mix(uHorizon, uSky, pow(dir.y, 0.5));
  else color = mix(uHorizon, uHorizon * 0.55, min(-dir.y * 4.0, 1.0));
  float sun = max(dot(dir, -uLightDir), 0.0);
  color += uLightColor * (pow(sun, 600.0) * 1.5 + pow(sun, 12.0) * 0.12);
  oColor = vec4(color, 1.0);
}
)";

const char* PARTICLE_VS = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

// Scaling the colour by alpha here lets both particle passes use GL_ONE as the source factor; they
// differ only in how much of the background they keep.
const char* PARTICLE_FS = R"(
in vec2 vUv;
in vec4 vColor;
layout(location = 0) out vec4 oColor;
void main() {
  float d = length(vUv * 2.0 - 1.0);
  float a = smoothstep(1.0, 0.25, d) * vColor.a;
  oColor = vec4(vColor.rgb * a, a);
}
)";

const char* UI_VS = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uProj;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = uProj * vec4(aPos, 0.0, 1.0);
}
)";

const char* UI_FS = R"(
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
layout(location = 0) out vec4 oColor;
void main() { oColor = vColor * texture(uTex, vUv); }
)";

// GLSL wants the version directive first, so this text has to go in front of a shader body. OpenGL
// ES has no default precision for sampler2DShadow, nor for floats in fragment shaders, hence the
// extra lines.
std::string Header(bool gles) {
  return gles ? "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp "
                "sampler2DShadow;\n"
              : "#version 330 core\n";
}

// Returns 0 on failure, with the shader object already deleted, so the caller has nothing to free.
// `error` may be null; otherwise it names the stage and holds at most 2047 characters of the
// driver's log.
unsigned CompileStage(GLenum type, const std::string& src, std::string* error) {
  GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    if (error) *error = std::string(type == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Gives -1 for a name the linked program does not use. glUniform calls ignore -1, so a misspelt or
// optimised-away uniform raises no error.
int Loc(unsigned program, const char* name) {
  return glGetUniformLocation(program, name);
}
// Like the other setters, this writes to the program in use, whatever `program` says, so
// glUseProgram(program) must come first. GL_FALSE means that m is already column-major.
void SetMat4(unsigned program, const char* name, const float* m) {
  glUniformMatrix4fv(Loc(program, name), 1, GL_FALSE, m);
}
void SetVec3(unsigned program, const char* name, Vector3 v) {
  glUniform3f(Loc(program, name), v.x, v.y, v.z);
}
void SetColor3(unsigned program, const char* name, Color c) {
  glUniform3f(Loc(program, name), c.r, c.g, c.b);
}
void SetFloat(unsigned program, const char* name, float f) {
  glUniform1f(Loc(program, name), f);
}

// Orthographic projection of a left-handed light view (z forward) into clip space.
Matrix4 Ortho(float halfWidth, float nearPlane, float farPlane) {
  // With half width 45, near 0.1 and far 225, x = 45 lands on 1, z = 0.1 on -1 and z = 225 on 1.
  Matrix4 m;
  m.At(0, 0) = 1 / halfWidth;
  m.At(1, 1) = 1 / halfWidth;
  m.At(2, 2) = 2 / (farPlane - nearPlane);
  m.At(2, 3) = -(farPlane + nearPlane) / (farPlane - nearPlane);
  return m;
}

// Normals need the inverse transpose to stay perpendicular under uneven scale: for a model scaled
// by (2, 1, 1) the x of a normal is halved, not doubled. Their length changes, which is why the
// lit fragment shader normalises.
void NormalMatrix(const Matrix4& model, float out[9]) {
  Matrix4 inv = model.Inverse();
  // Transpose of the inverse's upper 3×3, column-major.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) out[c * 3 + r] = inv.At(c, r);
}

}  // namespace

std::vector<ShaderSource> RendererShaders(bool gles) {
  std::string h = Header(gles);
  std::string skinned = h + "#define SKINNED 1\n#define MAX_JOINTS " + std::to_string(MAX_SKIN_JOINTS) + "\n";
  return {{"lit", h + LIT_VS, h + LIT_FS},
          {"shadow", h + SHADOW_VS, h + SHADOW_FS},
          {"lit_skinned", skinned + LIT_VS, h + LIT_FS},
          {"shadow_skinned", skinned + SHADOW_VS, h + SHADOW_FS},
          {"sky", h + SKY_VS, h + SKY_FS},
          {"particle", h + PARTICLE_VS, h + PARTICLE_FS},
          {"ui", h + UI_VS, h + UI_FS}};
}

unsigned CompileProgram(const ShaderSource& source, std::string* error) {
  std::string err;
  unsigned vs = CompileStage(GL_VERTEX_SHADER, source.vertex, &err);
  // The fragment stage is skipped after a vertex failure, so err still holds the vertex message.
  unsigned fs = vs ? CompileStage(GL_FRAGMENT_SHADER, source.fragment, &err) : 0;
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (error) *error = source.name + " " + err;
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  // Shaders attached to a program are only marked for deletion and go when the program does.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    if (error) *error = source.name + " program: " + log;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

GlRenderer::GlRenderer(bool gles) : gles_(gles) {}

GlRenderer::~GlRenderer() {
  for (auto& [k, m] : meshes_) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
    if (m.skinVbo) glDeleteBuffers(1, &m.skinVbo);
  }
  for (auto& [k, t] : textures_) glDeleteTextures(1, &t.id);
  for (auto& [k, t] : sprites_) glDeleteTextures(1, &t);
  unsigned texs[] = {shadowTex_, whiteTex_, fontTex_};
  glDeleteTextures(3, texs);
  glDeleteFramebuffers(1, &shadowFbo_);
  if (sceneFbo_) {
    glDeleteFramebuffers(1, &sceneFbo_);
    glDeleteTextures(1, &sceneColor_);
    glDeleteRenderbuffers(1, &sceneDepth_);
  }
  unsigned vaos[] = {skyVao_, particleVao_, uiVao_};
  glDeleteVertexArrays(3, vaos);
  unsigned bufs[] = {particleVbo_, uiVbo_, uiIbo_};
  glDeleteBuffers(3, bufs);
  for (unsigned p : {litProgram_, shadowProgram_, litSkinnedProgram_, shadowSkinnedProgram_, skyProgram_,
                     particleProgram_, uiProgram_})
    if (p) glDeleteProgram(p);
}

bool GlRenderer::Init(std::string* error) {
  unsigned* programs[] = {&litProgram_, &shadowProgram_,   &litSkinnedProgram_, &shadowSkinnedProgram_,
                          &skyProgram_, &particleProgram_, &uiProgram_};
  auto sources = RendererShaders(gles_);
  for (size_t i = 0; i < sources.size(); ++i) {
    *programs[i] = CompileProgram(sources[i], error);
    if (!*programs[i]) return false;
  }

  glGenTextures(1, &shadowTex_);
  glBindTexture(GL_TEXTURE_2D, shadowTex_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, shadowSize_, shadowSize_, 0, GL_DEPTH_COMPONENT,
               GL_UNSIGNED_INT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glGenFramebuffers(1, &shadowFbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex_, 0);
  GLenum none = GL_NONE;
  glDrawBuffers(1, &none);
  glReadBuffer(GL_NONE);
  bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!complete) {
    if (error) *error = "the shadow map framebuffer is incomplete";
    return false;
  }

  glGenVertexArrays(1, &skyVao_);

  glGenVertexArrays(1, &particleVao_);
  glGenBuffers(1, &particleVbo_);
  glBindVertexArray(particleVao_);
  glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 9 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 9 * sizeof(float),
                        reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 9 * sizeof(float),
                        reinterpret_cast<void*>(5 * sizeof(float)));

  glGenVertexArrays(1, &uiVao_);
  glGenBuffers(1, &uiVbo_);
  glGenBuffers(1, &uiIbo_);
  glBindVertexArray(uiVao_);
  glBindBuffer(GL_ARRAY_BUFFER, uiVbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, uiIbo_);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                        reinterpret_cast<void*>(offsetof(UiVertex, x)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                        reinterpret_cast<void*>(offsetof(UiVertex, u)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UiVertex),
                        reinterpret_cast<void*>(offsetof(UiVertex, color)));
  glBindVertexArray(0);

  // Anisotropic filtering keeps tiled ground sharp at a glancing angle, where the driver has it.
  GLint extensions = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
  for (GLint i = 0; i < extensions; ++i) {
    const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (name && (std::strcmp(name, "GL_EXT_texture_filter_anisotropic") == 0 ||
                 std::strcmp(name, "GL_ARB_texture_filter_anisotropic") == 0)) {
      glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &maxAnisotropy_);
      maxAnisotropy_ = std::clamp(maxAnisotropy_, 1.0f, 8.0f);
    }
  }

  const unsigned char white[4] = {255, 255, 255, 255};
  glGenTextures(1, &whiteTex_);
  glBindTexture(GL_TEXTURE_2D, whiteTex_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  if (GLenum e = glGetError(); e != GL_NO_ERROR) {
    if (error) *error = "OpenGL error " + std::to_string(e) + " during set-up";
    return false;
  }
  return true;
}

std::string GlRenderer::Description() const {
  auto str = [](GLenum e) {
    const auto* s = reinterpret_cast<const char*>(glGetString(e));
    return std::string(s ? s : "?");
  };
  return str(GL_VERSION) + " on " + str(GL_RENDERER);
}

// At least 1 each way, so an empty window cannot cause a division by zero in DrawWorld's aspect.
void GlRenderer::SetFramebufferSize(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
}

unsigned GlRenderer::TextureFor(Texture& t) {
  GpuTexture& g = textures_[&t];
  if (!g.id) glGenTextures(1, &g.id);
  // A texture freed and another made at the same address: the newcomer is uploaded afresh.
  if (g.owner.lock().get() != &t) g.version = 0;
  if (g.version != t.Version()) {
    g.owner = t.weak_from_this();
    g.version = t.Version();
    glBindTexture(GL_TEXTURE_2D, g.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.Width(), t.Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 t.Bytes().data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    t.smooth ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t.smooth ? GL_LINEAR : GL_NEAREST);
    GLint wrap = t.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    g.anisotropy = 1;
    g.trilinear = true;
    // The upload left this texture bound.
    boundTexture_ = g.id;
  }
  if (t.smooth && g.trilinear != trilinear_) {
    glBindTexture(GL_TEXTURE_2D, g.id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    trilinear_ ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
    g.trilinear = trilinear_;
    boundTexture_ = g.id;
  }
  float wanted = t.smooth ? anisotropy_ : 1;
  if (maxAnisotropy_ > 1 && g.anisotropy != wanted) {
    glBindTexture(GL_TEXTURE_2D, g.id);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, wanted);
    g.anisotropy = wanted;
    boundTexture_ = g.id;
  }
  return g.id;
}

void GlRenderer::UploadTexture(Texture& texture) {
  TextureFor(texture);
}

GlRenderer::GpuMesh* GlRenderer::MeshFor(const std::shared_ptr<const Mesh>& mesh) {
  if (!mesh || mesh->indices.empty()) return nullptr;
  GpuMesh& g = meshes_[mesh.get()];
  if (g.vao && g.owner.lock() == mesh) return &g;
  if (!g.vao) {
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(1, &g.vbo);
    glGenBuffers(1, &g.ibo);
  }
  g.owner = mesh;
  g.count = static_cast<int>(mesh->indices.size());
  g.center = (mesh->boundsMin + mesh->boundsMax) * 0.5f;
  g.radius = (mesh->boundsMax - mesh->boundsMin).Magnitude() * 0.5f;
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->vertices.size() * sizeof(MeshVertex)),
               mesh->vertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->indices.size() * sizeof(uint32_t)),
               mesh->indices.data(), GL_STATIC_DRAW);
  const auto stride = static_cast<GLsizei>(sizeof(MeshVertex));
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(MeshVertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(MeshVertex, u)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(MeshVertex, tint)));
  if (mesh->skin.size() == mesh->vertices.size()) {
    if (!g.skinVbo) glGenBuffers(1, &g.skinVbo);
    glBindBuffer(GL_ARRAY_BUFFER, g.skinVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->skin.size() * sizeof(VertexSkin)),
                 mesh->skin.data(), GL_STATIC_DRAW);
    const auto skinStride = static_cast<GLsizei>(sizeof(VertexSkin));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, skinStride,
                          reinterpret_cast<void*>(offsetof(VertexSkin, joints)));
    glEnableVertexAttribArray(5);
    glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, skinStride,
                          reinterpret_cast<void*>(offsetof(VertexSkin, weights)));
  }
  glBindVertexArray(0);
  return &g;
}

void GlRenderer::Purge() {
  for (auto it = meshes_.begin(); it != meshes_.end();) {
    if (it->second.owner.expired()) {
      glDeleteVertexArrays(1, &it->second.vao);
      glDeleteBuffers(1, &it->second.vbo);
      glDeleteBuffers(1, &it->second.ibo);
      if (it->second.skinVbo) glDeleteBuffers(1, &it->second.skinVbo);
      it = meshes_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (it->second.owner.expired()) {
      glDeleteTextures(1, &it->second.id);
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

struct GlRenderer::DrawItem {
  GpuMesh* mesh;
  Matrix4 model;
  Color color;
  Texture* texture;
  float metallic, smoothness;
  Color emission;
  float tile;
  bool castShadows;
  Vector3 center;  // bounding sphere in world axes
  float radius;
  // Joint matrices of a skinned mesh (drawn in world axes); nullptr for a rigid one.
  const std::vector<Matrix4>* joints;
};

void GlRenderer::BindTexture(World& world, unsigned id) {
  if (id == boundTexture_) return;
  glBindTexture(GL_TEXTURE_2D, id);
  boundTexture_ = id;
  ++world.System<RenderSystem>().FrameStats().textureBinds;
}

namespace {
// The longest axis of a model matrix: how much it can stretch a bounding sphere.
float MaxScale(const Matrix4& m) {
  float longest = 0;
  for (int col = 0; col < 3; ++col)
    longest = std::max(longest, Vector3(m.At(0, col), m.At(1, col), m.At(2, col)).Magnitude());
  return longest;
}
}  // namespace

void GlRenderer::DrawWorld(World& world) {
  if (++frame_ % 120 == 0) Purge();
  SceneLighting light = LightingFromScene(world.GetSceneSettings());
  QualitySettings quality = world.System<RenderSystem>().ActiveQuality();
  anisotropy_ = std::clamp(quality.anisotropy, 1.0f, maxAnisotropy_);
  trilinear_ = quality.trilinear;
  if (quality.shadowMapSize > 0 && quality.shadowMapSize != shadowSize_)
    ResizeShadowMap(quality.shadowMapSize);
  // Below full resolution the scene goes to an offscreen target that is scaled up onto the screen.
  int sceneW = width_, sceneH = height_;
  unsigned sceneFbo = 0;
  if (quality.resolutionScale < 0.999f) {
    float scale = std::clamp(quality.resolutionScale, 0.25f, 1.0f);
    sceneW = std::max(1, static_cast<int>(static_cast<float>(width_) * scale));
    sceneH = std::max(1, static_cast<int>(static_cast<float>(height_) * scale));
    sceneFbo = SceneTarget(sceneW, sceneH);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
  glViewport(0, 0, sceneW, sceneH);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClearColor(light.sky.r, light.sky.g, light.sky.b, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  Camera* cam = Camera::Main(world);
  if (!cam) {
    PresentScene(sceneFbo, sceneW, sceneH);
    return;
  }

  Entity& ce = cam->GetEntity();
  Vector3 camPos = ce.Position();
  Quaternion camRot = ce.Rotation();
  float aspect = static_cast<float>(width_) / static_cast<float>(height_);
  float nearPlane = std::max(cam->nearClipPlane, 0.01f);
  float farPlane = std::max(cam->farClipPlane, nearPlane + 1);
  Matrix4 viewProj =
      PerspectiveMatrix(cam->fieldOfView, aspect, nearPlane, farPlane) * ViewMatrix(camPos, camRot);

  std::vector<DrawItem> opaque, blended;
  std::vector<ModelDraw> modelDraws;
  for (Renderer* r : world.FindObjectsOfType<Renderer>()) {
    if (!r->IsActiveAndEnabled()) continue;
    if (auto* mr = dynamic_cast<ModelRenderer*>(r)) {
      modelDraws.clear();
      mr->CollectDraws(modelDraws);
      for (const ModelDraw& d : modelDraws) {
        GpuMesh* gm = MeshFor(d.mesh);
        if (!gm) continue;
        (d.color.a < 0.999f ? blended : opaque)
            .push_back({gm, d.matrix, d.color, d.texture, d.metallic, d.smoothness, d.emission, 0.0f,
                        r->castShadows, d.center, d.radius,
                        d.joints && !d.joints->empty() ? d.joints : nullptr});
      }
      continue;
    }
    GpuMesh* gm = MeshFor(r->GetMesh());
    if (!gm) continue;
    const Material* mat = r->material.get();
    Color base = mat ? mat->desc.color : Color::White();
    Color c{base.r * r->color.r, base.g * r->color.g, base.b * r->color.b, base.a * r->color.a};
    Matrix4 model = r->DrawMatrix();
    Texture* tex = mat ? mat->texture.get() : nullptr;
    if (mat && mat->desc.tile > 0 && !quality.surfaceTextures) {
      // The plain colour the texture averages to keeps the surface's look.
      tex = nullptr;
      Color k = mat->textureMean;
      c = {c.r * k.r, c.g * k.g, c.b * k.b, c.a};
    }
    float metallic = mat ? Mathf::Clamp01(mat->desc.metallic) : 0.0f;
    float smooth = mat ? Mathf::Clamp01(mat->desc.smoothness) : 0.3f;
    Color emission = mat ? mat->desc.emission : Color::Black();
    (c.a < 0.999f ? blended : opaque)
        .push_back({gm, model, c, tex, metallic, smooth, emission, mat ? mat->desc.tile : 0.0f,
                    r->castShadows, model.MultiplyPoint(gm->center), gm->radius * MaxScale(model), nullptr});
  }
  // Rigid meshes first, then skinned ones: one program switch each way.
  std::stable_partition(opaque.begin(), opaque.end(), [](const DrawItem& d) { return !d.joints; });
  RenderStats& stats = world.System<RenderSystem>().FrameStats();
  auto counted = [&stats](const DrawItem& d) {
    ++stats.drawCalls;
    stats.triangles += d.mesh->count / 3;
  };

  // Shadows: an orthographic light view around the part of the scene in front of the camera.
  const float reach = 45;
  Vector3 focus = camPos + camRot * Vector3::Forward() * (reach * 0.5f);
  Quaternion lightRot = Quaternion::LookRotation(
      light.direction, std::fabs(light.direction.y) > 0.99f ? Vector3::Forward() : Vector3::Up());
  // Whole shadow-map texels per step keep shadow edges from crawling as the camera moves.
  float texel = 2 * reach / static_cast<float>(shadowSize_);
  Vector3 lf = Quaternion::Inverse(lightRot) * focus;
  lf.x = std::floor(lf.x / texel) * texel;
  lf.y = std::floor(lf.y / texel) * texel;
  focus = lightRot * lf;
  Matrix4 lightViewProj =
      Ortho(reach, 0.1f, reach * 5) * ViewMatrix(focus - light.direction * reach * 2.5f, lightRot);

  bool shadows = quality.shadowMapSize > 0;
  glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
  glViewport(0, 0, shadowSize_, shadowSize_);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_CULL_FACE);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(2.0f, 4.0f);
  unsigned shadowNow = 0;
  int shadowJointsLoc = Loc(shadowSkinnedProgram_, "uJoints");
  for (const auto* list : {&opaque, &blended})
    for (const DrawItem& d : *list) {
      if (!shadows || !d.castShadows || !SphereInClipVolume(lightViewProj, d.center, d.radius)) continue;
      unsigned program = d.joints ? shadowSkinnedProgram_ : shadowProgram_;
      if (program != shadowNow) {
        glUseProgram(program);
        SetMat4(program, "uLightViewProj", lightViewProj.m);
        shadowNow = program;
      }
      if (d.joints)
        glUniformMatrix4fv(shadowJointsLoc, static_cast<GLsizei>(d.joints->size()), GL_FALSE,
                           d.joints->front().m);
      else
        SetMat4(program, "uModel", d.model.m);
      glBindVertexArray(d.mesh->vao);
      glDrawElements(GL_TRIANGLES, d.mesh->count, GL_UNSIGNED_INT, nullptr);
      counted(d);
    }
  glDisable(GL_POLYGON_OFFSET_FILL);

  glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
  glViewport(0, 0, sceneW, sceneH);
  DrawSky(world, viewProj.Inverse().m);

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  // Triangles wind so that cross(b - a, c - a) points outward in left-handed axes: clockwise on screen.
  glFrontFace(GL_CW);
  // Both lit programs take the same scene-wide uniforms.
  for (unsigned program : {litSkinnedProgram_, litProgram_}) {
    glUseProgram(program);
    SetMat4(program, "uViewProj", viewProj.m);
    SetMat4(program, "uLightViewProj", lightViewProj.m);
    SetVec3(program, "uLightDir", light.direction);
    SetColor3(program, "uLightColor", light.light);
    SetColor3(program, "uAmbient", light.ambient);
    SetVec3(program, "uCamPos", camPos);
    SetFloat(program, "uFog", light.fog ? 1.0f : 0.0f);
    SetColor3(program, "uFogColor", light.fogColor);
    glUniform2f(Loc(program, "uFogRange"), light.fogStart, light.fogEnd);
    glUniform1i(Loc(program, "uTex"), 0);
    glUniform1i(Loc(program, "uShadow"), 1);
    SetFloat(program, "uShadowOn", !shadows ? 0.0f : quality.softShadows ? 2.0f : 1.0f);
    SetFloat(program, "uShadowOffset", texel * 1.5f);
  }
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, shadowTex_);
  glActiveTexture(GL_TEXTURE0);
  // Unit 0 starts unknown: the shadow pass and uploads may have left anything there.
  boundTexture_ = 0;
  struct Locations {
    int model, normal, color, useTex, metal, smooth, emission, joints, tile;
  };
  auto locations = [](unsigned program) {
    return Locations{Loc(program, "uModel"),    Loc(program, "uNormalMat"), Loc(program, "uColor"),
                     Loc(program, "uUseTex"),   Loc(program, "uMetallic"),  Loc(program, "uSmooth"),
                     Loc(program, "uEmission"), Loc(program, "uJoints"),    Loc(program, "uTile")};
  };
  const Locations rigidLoc = locations(litProgram_), skinnedLoc = locations(litSkinnedProgram_);
  unsigned programNow = litProgram_;
  auto draw = [&](const DrawItem& d) {
    if (!SphereInClipVolume(viewProj, d.center, d.radius)) return;
    unsigned program = d.joints ? litSkinnedProgram_ : litProgram_;
    if (program != programNow) {
      glUseProgram(program);
      programNow = program;
    }
    const Locations& loc = d.joints ? skinnedLoc : rigidLoc;
    if (d.joints) {
      glUniformMatrix4fv(loc.joints, static_cast<GLsizei>(d.joints->size()), GL_FALSE, d.joints->front().m);
      ++stats.skinnedMeshes;
    } else {
      float nm[9];
      NormalMatrix(d.model, nm);
      glUniformMatrix4fv(loc.model, 1, GL_FALSE, d.model.m);
      glUniformMatrix3fv(loc.normal, 1, GL_FALSE, nm);
    }
    glUniform4f(loc.color, d.color.r, d.color.g, d.color.b, d.color.a);
    BindTexture(world, d.texture ? TextureFor(*d.texture) : whiteTex_);
    glUniform1f(loc.useTex, d.texture ? 1.0f : 0.0f);
    glUniform1f(loc.tile, d.tile);
    glUniform1f(loc.metal, d.metallic);
    glUniform1f(loc.smooth, d.smoothness);
    glUniform3f(loc.emission, d.emission.r, d.emission.g, d.emission.b);
    glBindVertexArray(d.mesh->vao);
    glDrawElements(GL_TRIANGLES, d.mesh->count, GL_UNSIGNED_INT, nullptr);
    counted(d);
  };
  glUseProgram(litProgram_);
  glDisable(GL_BLEND);
  for (const DrawItem& d : opaque) draw(d);
  if (!blended.empty()) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (const DrawItem& d : blended) draw(d);
    glDepthMask(GL_TRUE);
  }

  DrawParticles(world, viewProj.m, camRot * Vector3::Right(), camRot * Vector3::Up(), quality.effectsDetail);
  glBindVertexArray(0);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  PresentScene(sceneFbo, sceneW, sceneH);
  QueueNameTags(world);
}

// The texture name stays the same, so its attachment to shadowFbo_ and the filter and compare
// settings from Init remain. shadowSize_ must change with the storage, as DrawWorld takes the
// viewport and the texel size from it.
void GlRenderer::ResizeShadowMap(int size) {
  shadowSize_ = size;
  glBindTexture(GL_TEXTURE_2D, shadowTex_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, shadowSize_, shadowSize_, 0, GL_DEPTH_COMPONENT,
               GL_UNSIGNED_INT, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
}

unsigned GlRenderer::SceneTarget(int width, int height) {
  if (sceneFbo_ && sceneW_ == width && sceneH_ == height) return sceneFbo_;
  if (!sceneFbo_) {
    glGenFramebuffers(1, &sceneFbo_);
    glGenTextures(1, &sceneColor_);
    glGenRenderbuffers(1, &sceneDepth_);
  }
  sceneW_ = width;
  sceneH_ = height;
  glBindTexture(GL_TEXTURE_2D, sceneColor_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, sceneDepth_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sceneColor_, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, sceneDepth_);
  GLenum color = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &color);
  bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // A driver that cannot make the target draws at full resolution instead.
  return complete ? sceneFbo_ : 0;
}

// Does nothing when the scene was drawn straight to the window. Otherwise only colour is copied,
// stretched to the window size, and framebuffer 0 and the full viewport are left set.
void GlRenderer::PresentScene(unsigned sceneFbo, int width, int height) {
  if (!sceneFbo) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneFbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, width, height, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width_, height_);
}

void GlRenderer::DrawSky(World& world, const float* invViewProj) {
  SceneLighting light = LightingFromScene(world.GetSceneSettings());
  Camera* cam = Camera::Main(world);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glUseProgram(skyProgram_);
  SetMat4(skyProgram_, "uInvViewProj", invViewProj);
  SetVec3(skyProgram_, "uCamPos", cam ? cam->GetEntity().Position() : Vector3::Zero());
  SetColor3(skyProgram_, "uSky", light.sky);
  Color horizon = light.fog ? light.fogColor
                            : Color{std::min(light.sky.r * 1.3f + 0.08f, 1.0f),
                                    std::min(light.sky.g * 1.3f + 0.08f, 1.0f),
                                    std::min(light.sky.b * 1.3f + 0.08f, 1.0f), 1};
  SetColor3(skyProgram_, "uHorizon", horizon);
  SetVec3(skyProgram_, "uLightDir", light.direction);
  SetColor3(skyProgram_, "uLightColor", light.light);
  glBindVertexArray(skyVao_);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ++world.System<RenderSystem>().FrameStats().drawCalls;
  ++world.System<RenderSystem>().FrameStats().triangles;
  glDepthMask(GL_TRUE);
}

void GlRenderer::DrawParticles(World& world, const float* viewProj, Vector3 camRight, Vector3 camUp,
                               float detail) {
  std::vector<float> alphaVerts, addVerts;
  // Lower detail draws an even share of each effect's particles, so every effect still shows.
  float keep = std::clamp(detail, 0.05f, 1.0f), budget = 0;
  for (ParticleSystem* ps : world.FindObjectsOfType<ParticleSystem>()) {
    if (!ps->IsActiveAndEnabled() || ps->ParticleCount() == 0) continue;
    std::vector<float>& out = ps->settings.additive ? addVerts : alphaVerts;
    const Entity& e = ps->GetEntity();
    budget = 1;
    for (const Particle& p : ps->Particles()) {
      budget += keep;
      if (budget < 1) continue;
      budget -= 1;
      Vector3 c = ps->settings.worldSpace ? p.position : e.TransformPoint(p.position);
      float half = ps->SizeOf(p) * 0.5f;
      Color col = ps->ColorOf(p);
      float a = p.spin * Mathf::DEG2RAD;
      Vector3 r = (camRight * std::cos(a) + camUp * std::sin(a)) * half;
      Vector3 u = (camUp * std::cos(a) - camRight * std::sin(a)) * half;
      Vector3 corners[4] = {c - r - u, c + r - u, c + r + u, c - r + u};
      const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (int k : {0, 1, 2, 0, 2, 3})
        out.insert(out.end(), {corners[k].x, corners[k].y, corners[k].z, uvs[k][0], uvs[k][1], col.r, col.g,
                               col.b, col.a});
    }
  }
  if (alphaVerts.empty() && addVerts.empty()) return;
  glUseProgram(particleProgram_);
  SetMat4(particleProgram_, "uViewProj", viewProj);
  glBindVertexArray(particleVao_);
  glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
  glEnable(GL_BLEND);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<float>& v = pass == 0 ? alphaVerts : addVerts;
    if (v.empty()) continue;
    // Colours leave the shader premultiplied by their alpha.
    if (pass == 0)
      glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    else
      glBlendFunc(GL_ONE, GL_ONE);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(v.size() / 9));
    RenderStats& stats = world.System<RenderSystem>().FrameStats();
    ++stats.drawCalls;
    stats.triangles += static_cast<int64_t>(v.size() / 27);
  }
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

void GlRenderer::QueueNameTags(World& world) {
  Camera* cam = Camera::Main(world);
  if (!cam) return;
  auto* gui = &world.System<ImmediateGui>();
  float t = std::tan(cam->fieldOfView * 0.5f * Mathf::DEG2RAD);
  for (WorldText* wt : world.FindObjectsOfType<WorldText>()) {
    if (!wt->IsActiveAndEnabled() || wt->text.empty() || wt->alpha <= 0) continue;
    Vector3 s = cam->WorldToScreenPoint(wt->GetEntity().Position());
    if (s.z <= cam->nearClipPlane || s.z > wt->maxDistance) continue;
    float px = WorldText::ScreenPixels(wt->size, s.z, t, static_cast<float>(height_));
    float w = px * static_cast<float>(wt->text.size()) + 40;
    GuiRect rect{s.x - w / 2, static_cast<float>(height_) - s.y - px, w, px * 2};
    GuiStyle style;
    style.fontSize = px;
    style.alignment = TextAnchor::MiddleCenter;
    style.richText = false;
    Color saved = gui->color;
    gui->color = Color::White();
    auto faded = [&](Color c) {
      c.a *= std::min(1.0f, wt->alpha);
      return c;
    };
    style.normalTextColor = faded(wt->outlineColor);
    const float d = std::max(1.0f, px / 14);
    // Under the HUD: a tag never hides a button.
    for (auto [dx, dy] : {std::pair{-d, 0.0f}, {d, 0.0f}, {0.0f, -d}, {0.0f, d}})
      gui->Label({rect.x + dx, rect.y + dy, rect.width, rect.height}, wt->text, style,
                 GuiLayer::UnderCanvases);
    style.normalTextColor = faded(wt->color);
    gui->Label(rect, wt->text, style, GuiLayer::UnderCanvases);
    gui->color = saved;
  }
}

// Made on first use and kept until the destructor. Without usable atlas pixels a single white
// texel takes its place, and that is kept too.
unsigned GlRenderer::FontTexture(World& world) {
  if (fontTex_) return fontTex_;
  // Every world builds its atlas from the same font in the same way, so one upload serves them all.
  unsigned char* pixels = nullptr;
  int fw = 0, fh = 0;
  UiTextures::Of(world).FontAtlasPixels(&pixels, &fw, &fh);
  const unsigned char white[4] = {255, 255, 255, 255};
  glGenTextures(1, &fontTex_);
  glBindTexture(GL_TEXTURE_2D, fontTex_);
  // The default minification filter expects mipmaps; with none uploaded, the texture would be
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (pixels && fw > 0 && fh > 0)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, fw, fh, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  else
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  return fontTex_;
}

unsigned GlRenderer::UiTexture(World& world, void* id) {
  if (id == UiTextures::FontAtlasId()) return FontTexture(world);
  UiTextures& table = UiTextures::Of(world);
  std::string path = table.SpritePath(id);
  if (path.empty()) return whiteTex_;
  auto it = sprites_.find(path);
  if (it != sprites_.end()) return it->second;
  unsigned gl = whiteTex_;
  Resources& res = world.GetResources();
  std::optional<std::string> file = res.Resolve(path + ".png");
  if (!file) file = res.Resolve(path);
  std::string err;
  TexturePtr tex = file ? LoadTextureFile(*file, &err) : nullptr;
  if (tex) {
    // The UI draws with the top row at v = 0, as image files store it.
    std::vector<uint8_t> flipped(tex->Bytes().size());
    size_t row = static_cast<size_t>(tex->Width()) * 4;
    for (int y = 0; y < tex->Height(); ++y)
      std::memcpy(flipped.data() + row * static_cast<size_t>(y),
                  tex->Bytes().data() + row * static_cast<size_t>(tex->Height() - 1 - y), row);
    glGenTextures(1, &gl);
    glBindTexture(GL_TEXTURE_2D, gl);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tex->Width(), tex->Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 flipped.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    table.SetSpriteSize(path, tex->Width(), tex->Height());
  } else {
    world.GetLog().Error("Sprite \"" + path + "\" cannot be loaded" + (err.empty() ? "" : ": " + err));
  }
  sprites_[path] = gl;
  return gl;
}

void GlRenderer::DrawUi(World& world) {
  const UiDrawData& data = BuildUiDrawData(world);
  if (data.lists.empty()) return;
  // Sprites are loaded before drawing starts, so texture set-up does not disturb the UI state.
  std::map<void*, unsigned> ids;
  for (const UiDrawList& list : data.lists)
    for (const UiDrawCommand& cmd : list.commands)
      if (!ids.contains(cmd.texture)) ids[cmd.texture] = UiTexture(world, cmd.texture);

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width_, height_);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_SCISSOR_TEST);
  glUseProgram(uiProgram_);
  glUniform1i(Loc(uiProgram_, "uTex"), 0);
  float r = data.width, b = data.height;
  const float proj[16] = {2 / r, 0, 0, 0, 0, -2 / b, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
  SetMat4(uiProgram_, "uProj", proj);
  glActiveTexture(GL_TEXTURE0);
  boundTexture_ = 0;
  RenderStats& stats = world.System<RenderSystem>().FrameStats();
  glBindVertexArray(uiVao_);
  glBindBuffer(GL_ARRAY_BUFFER, uiVbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, uiIbo_);
  for (const UiDrawList& list : data.lists) {
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.vertexCount * sizeof(UiVertex)),
                 list.vertexData, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.indices.size() * sizeof(UiIndex)),
                 list.indices.data(), GL_STREAM_DRAW);
    for (const UiDrawCommand& cmd : list.commands) {
      float x0 = cmd.clipX0, y0 = cmd.clipY0, x1 = cmd.clipX1, y1 = cmd.clipY1;
      if (x1 <= x0 || y1 <= y0) continue;
      glScissor(static_cast<int>(x0), static_cast<int>(static_cast<float>(height_) - y1),
                static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
      BindTexture(world, ids[cmd.texture]);
      ++stats.drawCalls;
      stats.triangles += static_cast<int64_t>(cmd.elementCount / 3);
      const void* offset =
          reinterpret_cast<const void*>(static_cast<uintptr_t>(cmd.indexOffset * sizeof(UiIndex)));
      GLenum type = sizeof(UiIndex) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
      if (cmd.vertexOffset == 0)
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.elementCount), type, offset);
      else
        glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(cmd.elementCount), type, offset,
                                 static_cast<GLint>(cmd.vertexOffset));
    }
  }
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glBindVertexArray(0);
}

std::vector<uint8_t> GlRenderer::ReadPixels(int& width, int& height) {
  width = width_;
  height = height_;
  std::vector<uint8_t> px(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  // OpenGL reads bottom row first; images store the top row first.
  size_t row = static_cast<size_t>(width_) * 4;
  // Rows are swapped in pairs from the outside in: of 5 rows, 0 and 4, then 1 and 3 change places,
  // and the middle one stays.
  for (int y = 0; y < height_ / 2; ++y)
    std::swap_ranges(px.begin() + static_cast<std::ptrdiff_t>(row * y),
                     px.begin() + static_cast<std::ptrdiff_t>(row * (y + 1)),
                     px.begin() + static_cast<std::ptrdiff_t>(row * (height_ - 1 - y)));
  return px;
}

}  // namespace fray
