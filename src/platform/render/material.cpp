#include "platform/render/material.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/core/content_error.h"
#include "platform/core/world.h"
#include "platform/math/mathf.h"

namespace fray {
namespace {

constexpr const char* MATERIALS_FILE = "materials.json";

// The materials' textures the worlds of this process hold, by what made them (the material's name and
// description, a picture's path and its file's size and time): nothing changes a material's texture once it
// is loaded, so the worlds of one process (bots, a test's clients) make each once and share its pixels.
std::mutex sharedTexturesMutex;
std::map<std::string, std::weak_ptr<Texture>> sharedTextures;

template <class Make>
TexturePtr SharedTexture(const std::string& key, Make make) {
  std::lock_guard lock(sharedTexturesMutex);
  if (TexturePtr t = sharedTextures[key].lock()) return t;
  TexturePtr t = make();
  if (t) sharedTextures[key] = t;
  return t;
}

std::string FileStamp(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return "?";
  auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return "?";
  return std::to_string(size) + " " + std::to_string(time.time_since_epoch().count());
}

// Unsigned arithmetic wraps on overflow, so large or negative inputs are well defined and the
// result depends on nothing but the three arguments.
uint32_t Hash(int x, int y, int seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}
// Keeps 24 bits, which a float holds exactly. The result runs from 0 to 1 with both ends possible,
// so code that turns it into an index must cap the index.
float Hash01(int x, int y, int seed) {
  return static_cast<float>(Hash(x, y, seed) & 0xFFFFFF) / 16777215.0f;
}

// The remainder of a negative number is negative in C++, hence the second step: for i = -1 and n =
// 6, -1 + 6 gives 5. n must be positive.
int Wrap(int i, int n) {
  return ((i % n) + n) % n;
}

// Value noise that repeats every `period` cells, so the texture tiles without seams.
float PeriodicNoise(float x, float y, int period, int seed) {
  // floor, unlike a plain cast, also rounds down below zero, which keeps fx and fy within 0 to 1.
  int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  // Wrapping the corners is what makes the noise repeat: with period 4, x = 3.5 blends columns 3
  // and 0.
  auto at = [&](int ix, int iy) { return Hash01(Wrap(ix, period), Wrap(iy, period), seed); };
  float a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
  return Mathf::LerpUnclamped(Mathf::LerpUnclamped(a, b, fx), Mathf::LerpUnclamped(c, d, fx), fy);
}

Color LerpColor(Color a, Color b, float t) {
  return {Mathf::LerpUnclamped(a.r, b.r, t), Mathf::LerpUnclamped(a.g, b.g, t),
          Mathf::LerpUnclamped(a.b, b.b, t), Mathf::LerpUnclamped(a.a, b.a, t)};
}

std::string Lower(std::string s) {
  // tolower is undefined for negative values other than EOF, which a plain char can hold for
  // non-ASCII bytes.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Starts from a texture filled with the first palette colour and paints the pattern over it.
// Out-of-range sizes and scales are clamped and an empty palette becomes white, so direct callers
// get a texture where LoadFromJson would reject the entry.
TexturePtr MakePatternTexture(MaterialPattern pattern, const std::vector<Color>& paletteIn, int resolution,
                              float scale, float angleDeg, int seed) {
  int r = std::clamp(resolution, 4, 1024);
  std::vector<Color> palette = paletteIn.empty() ? std::vector<Color>{Color::White()} : paletteIn;
  int n = static_cast<int>(palette.size());
  float s = Mathf::Clamp(scale, 0.25f, 64.0f);
  auto tex = std::make_shared<Texture>(r, r, palette[0]);
  float rf = static_cast<float>(r);

  switch (pattern) {
    case MaterialPattern::None:
      break;
    case MaterialPattern::Stripes: {
      // Whole stripe counts along x and y keep the stripes continuous across the texture's edges.
      float a = angleDeg * Mathf::DEG2RAD;
      // Rounding bends the angle to the nearest whole counts: scale 2 at 30 degrees gives kx = 2
      // and ky = 1. Scales below 0.5 round both to 0, and the next line then falls back to one
      // cycle along x.
      float kx = std::round(s * std::cos(a)), ky = std::round(s * std::sin(a));
      if (kx == 0 && ky == 0) kx = 1;
      int period = 4;
      for (int y = 0; y < r; ++y)
        for (int x = 0; x < r; ++x) {
          float u = static_cast<float>(x) / rf, v = static_cast<float>(y) / rf;
          // The noise spans exactly one period across the texture, so the wobble matches at
          // opposite edges. It shifts the phase by at most 0.3 of a cycle.
          float wobble = PeriodicNoise(u * period, v * period, period, seed) - 0.5f;
          float phase = kx * u + ky * v + wobble * 0.6f;
          float f = phase - std::floor(phase);
          // With four colours, phase 1.7 leaves 0.7 and picks index 2. The cap covers a fraction
          // that rounds up to 1.
          int idx = std::min(static_cast<int>(f * static_cast<float>(n)), n - 1);
          tex->SetPixel(x, y, palette[idx]);
        }
      break;
    }
    case MaterialPattern::Spots: {
      if (n < 2) break;
      // The count grows with the square of the scale while the radius shrinks in proportion, so
      // coverage stays similar: scale 1 gives 3 spots per colour, scale 2 gives 12 of half the
      // size.
      int perColour = std::max(1, static_cast<int>(std::round(s * s * 3)));
      int period = 6;
      for (int c = 1; c < n; ++c)
        for (int k = 0; k < perColour; ++k) {
          float cx = Hash01(c, k, seed) * rf, cy = Hash01(k, c, seed + 7) * rf;
          float radius = rf / s * (0.12f + 0.12f * Hash01(c * 31, k * 17, seed + 3));
          // The noisy edge reaches at most 1.25 times the radius, so this square holds the whole
          // spot.
          int reach = static_cast<int>(std::ceil(radius * 1.5f));
          for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
              // A spot crossing one edge continues at the opposite one, which keeps the texture
              // tileable.
              int x = Wrap(static_cast<int>(cx) + dx, r), y = Wrap(static_cast<int>(cy) + dy, r);
              float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
              float edge = radius * (0.75f + 0.5f * PeriodicNoise(static_cast<float>(x) / rf * period,
                                                                  static_cast<float>(y) / rf * period, period,
                                                                  seed + c * 13 + k));
              // Later palette colours paint over earlier ones, so palette order matters.
              if (d <= edge) tex->SetPixel(x, y, palette[c]);
            }
        }
      break;
    }
    case MaterialPattern::Digital: {
      tex->smooth = false;
      // At resolution 128, scale 1.5 asks for 24 blocks; the loop raises that to 32, each 4 pixels
      // wide. It ends at r at the latest, since r divides itself.
      int cells = std::clamp(static_cast<int>(std::round(s * 16)), 2, r);
      while (r % cells != 0) ++cells;  // blocks must tile the texture exactly
      int cell = r / cells;
      int period = std::max(cells / 4, 1);
      for (int cy = 0; cy < cells; ++cy)
        for (int cx = 0; cx < cells; ++cx) {
          float coarse =
              PeriodicNoise(static_cast<float>(cx) / 4.0f, static_cast<float>(cy) / 4.0f, period, seed);
          // Coarse noise groups neighbouring blocks into patches, and the smaller per-block share
          // breaks up their outlines.
          float t = Mathf::Clamp01(coarse * 0.75f + Hash01(cx, cy, seed + 11) * 0.25f);
          int idx = std::min(static_cast<int>(t * static_cast<float>(n)), n - 1);
          for (int y = cy * cell; y < (cy + 1) * cell; ++y)
            for (int x = cx * cell; x < (cx + 1) * cell; ++x) tex->SetPixel(x, y, palette[idx]);
        }
      break;
    }
    case MaterialPattern::Gradient: {
      tex->repeat = false;
      float a = angleDeg * Mathf::DEG2RAD;
      float ca = std::cos(a), sa = std::sin(a);
      for (int y = 0; y < r; ++y)
        for (int x = 0; x < r; ++x) {
          // Samples at pixel centres, measured from the middle of the texture, so the angle turns
          // the gradient about its centre.
          float u = (static_cast<float>(x) + 0.5f) / rf - 0.5f,
                v = (static_cast<float>(y) + 0.5f) / rf - 0.5f;
          // Angle 0 runs from the bottom row to the top row.
          float t = Mathf::Clamp01(0.5f + (v * ca - u * sa) * std::sqrt(2.0f));
          // The blend below needs two colours; with one, n - 2 would index before the palette.
          if (n == 1) {
            tex->SetPixel(x, y, palette[0]);
            continue;
          }
          float p = t * static_cast<float>(n - 1);
          // With three colours, t = 0.75 gives p = 1.5, halfway between colours 1 and 2. At t = 1
          // the cap keeps i + 1 inside the palette.
          int i = std::min(static_cast<int>(p), n - 2);
          tex->SetPixel(x, y, LerpColor(palette[i], palette[i + 1], p - static_cast<float>(i)));
        }
      break;
    }
  }
  return tex;
}

MaterialPtr MaterialLibrary::Find(const std::string& name) {
  EnsureLoaded();
  auto it = byName_.find(name);
  if (it != byName_.end()) return it->second;
  std::string lower = Lower(name);
  // If several names differ only in case, the first in the map's sorted order wins, not the first
  // in the file.
  for (auto& [key, m] : byName_)
    if (Lower(key) == lower) return m;
  return nullptr;
}

std::vector<std::string> MaterialLibrary::Names() {
  EnsureLoaded();
  return order_;
}

void MaterialLibrary::EnsureLoaded() {
  if (loaded_) return;
  // Set before reading, so the file is tried once; a missing file leaves the library as it is.
  loaded_ = true;
  if (!world_.GetResources().Exists(MATERIALS_FILE)) return;
  LoadFromJson(world_.GetResources().Json(MATERIALS_FILE), MATERIALS_FILE);
}

void MaterialLibrary::LoadFromJson(const nlohmann::json& j, const std::string& file) {
  LoadContext ctx(file, world_);
  if (!j.is_object()) ctx.Fail("expected an object of material name to material");
  for (auto& [name, value] : j.items()) {
    if (name.empty()) ctx.Fail("a material needs a name");
    ctx.Push(name);
    auto m = std::make_shared<Material>();
    m->name = name;
    if (!value.is_object()) ctx.Fail(std::string("expected an object, got ") + JsonTypeName(value));
    LoadFieldsFromJson(
        value, [&m](FieldVisitor& v) { m->desc.Fields(v); }, ctx);
    if (m->desc.pattern != MaterialPattern::None) {
      if (m->desc.palette.empty()) ctx.Fail("a pattern needs a palette of at least one colour");
      if (m->desc.resolution < 4 || m->desc.resolution > 1024) ctx.Fail("resolution must be 4 to 1024");
      if (m->desc.scale < 0.25f || m->desc.scale > 64) ctx.Fail("scale must be 0.25 to 64");
      m->texture = SharedTexture("pattern\n" + name + "\n" + value.dump(), [&] {
        TexturePtr t = MakePatternTexture(m->desc.pattern, m->desc.palette, m->desc.resolution, m->desc.scale,
                                          m->desc.angle, m->desc.seed);
        t->name = m->name;  // not the loop's binding: older clangs cannot capture one
        return t;
      });
    }
    if (!m->desc.texture.empty()) {
      if (m->desc.pattern != MaterialPattern::None)
        ctx.Fail("a material has a pattern or a texture, not both");
      std::optional<std::string> path = world_.GetResources().Resolve(m->desc.texture);
      std::string err = "not a path under the content folder";
      if (path)
        m->texture = SharedTexture("file\n" + *path + "\n" + FileStamp(*path) + "\n" + m->desc.texture, [&] {
          TexturePtr t = LoadTextureFile(*path, &err);
          if (t) t->name = m->desc.texture;
          return t;
        });
      if (!m->texture) ctx.Fail("texture \"" + m->desc.texture + "\" cannot be read: " + err);
    }
    if (!(m->desc.tile >= 0 && m->desc.tile <= 1000)) ctx.Fail("tile must be 0 to 1000 metres");
    if (m->texture) {
      double sum[4] = {0, 0, 0, 0};
      const std::vector<uint8_t>& b = m->texture->Bytes();
      for (size_t i = 0; i + 3 < b.size(); i += 4)
        for (size_t c = 0; c < 4; ++c) sum[c] += b[i + c];
      double n = std::max<double>(1, static_cast<double>(b.size() / 4)) * 255;
      m->textureMean = {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n),
                        static_cast<float>(sum[2] / n), static_cast<float>(sum[3] / n)};
    }
    ctx.Pop();
    if (!byName_.contains(name)) order_.push_back(name);
    byName_[name] = std::move(m);
  }
}

void FieldTraits<MaterialPtr>::Load(const nlohmann::json& j, MaterialPtr& v, LoadContext& ctx) {
  // Cleared first, so null or an empty name means no material rather than an error.
  v.reset();
  if (j.is_null()) return;
  std::string name;
  FieldTraits<std::string>::Load(j, name, ctx);
  if (name.empty()) return;
  v = ctx.GetWorld().System<MaterialLibrary>().Find(name);
  if (!v) ctx.Fail("unknown material \"" + name + "\" (not in " + MATERIALS_FILE + ")");
}

}  // namespace fray
