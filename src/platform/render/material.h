#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/reflection.h"
#include "platform/core/world_system.h"
#include "platform/math/color.h"
#include "platform/render/texture.h"

namespace fray {

class World;

/// Procedural patterns for camo textures.
enum class MaterialPattern { None, Stripes, Spots, Digital, Gradient };
FRAY_ENUM_NAMES(MaterialPattern, "None", "Stripes", "Spots", "Digital", "Gradient")

/// How one material of content/materials.json is written.
struct MaterialDesc {
  Color color = Color::White();
  float metallic = 0;
  float smoothness = 0.3f;
  Color emission = Color::Black();
  MaterialPattern pattern = MaterialPattern::None;
  /// Pattern colours; the first is the ground colour.
  std::vector<Color> palette;
  /// Pattern repeats across one unit of texture coordinate, 0.25 to 64.
  float scale = 1;
  /// Stripe direction in degrees.
  float angle = 0;
  int seed = 1;
  /// Pattern texture edge in pixels.
  int resolution = 128;
  /// A picture under the content folder ("textures/asphalt.png") instead of a pattern; "" for none.
  std::string texture;
  /// Metres of the world one repeat of the texture covers, laid on each surface from the axis it faces
  /// (so walls and floors of any size tile evenly); 0 maps it by the mesh's own texture coordinates.
  float tile = 0;

  void Fields(FieldVisitor& v) {
    v("color", color);
    v("metallic", metallic);
    v("smoothness", smoothness);
    v("emission", emission);
    v("pattern", pattern);
    v("palette", palette);
    v("scale", scale);
    v("angle", angle);
    v("seed", seed);
    v("resolution", resolution);
    v("texture", texture);
    v("tile", tile);
  }
};

/// A named surface look: colour, metal and roughness look, glow, and an optional pattern texture.
struct Material {
  std::string name;
  MaterialDesc desc;
  /// The pattern or picture texture, or nullptr for a plain colour.
  TexturePtr texture;
  /// The texture's mean colour (white without one): what the surface looks like drawn without it.
  Color textureMean = Color::White();
};

using MaterialPtr = std::shared_ptr<Material>;

/// Draws a tileable pattern texture from a palette (a plain palette[0] texture for `None`).
TexturePtr MakePatternTexture(MaterialPattern pattern, const std::vector<Color>& palette, int resolution,
                              float scale, float angleDeg, int seed);

/// The materials of content/materials.json, loaded on first use.
class MaterialLibrary : public WorldSystem {
 public:
  /// Made by `world.System<MaterialLibrary>()`.
  explicit MaterialLibrary(World& world) : world_(world) {}
  /// The material named `name` (exact name first, then ignoring case, since stored camo names are
  /// lower-cased); nullptr when there is none. Throws ContentError when materials.json is broken.
  MaterialPtr Find(const std::string& name);
  /// Every material name in file order.
  std::vector<std::string> Names();
  /// Loads materials from a JSON object of name → description; throws ContentError naming `file` and the
  /// entry.
  void LoadFromJson(const nlohmann::json& j, const std::string& file);

 private:
  void EnsureLoaded();
  World& world_;
  bool loaded_ = false;
  std::vector<std::string> order_;
  std::map<std::string, MaterialPtr> byName_;
};

/// A material field is written as the material's name; an unknown name fails the load.
template <>
struct FieldTraits<MaterialPtr> {
  /// Looks the name up in the world's library; fails the load naming the material when it is unknown.
  static void Load(const nlohmann::json& j, MaterialPtr& v, LoadContext& ctx);
  /// By the material's name.
  static void Hash(const MaterialPtr& v, StateHasher& h) { h.String(v ? v->name : std::string()); }
};

}  // namespace fray
