#pragma once
// Drawing of the UI for the renderer. Only device code includes this header (it brings in Dear ImGui).
#include <string>
#include <vector>

#include <imgui.h>

namespace fray {

class World;

/// Texture ids that UI draw commands carry in ImDrawCmd::TextureId: the font atlas, or a sprite.
class UiTextures {
 public:
  /// The id of the shared font atlas texture.
  static ImTextureID FontAtlasId() { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)); }
  /// The id that stands for the sprite at a content resource path (created on first use, stable for the run).
  static ImTextureID SpriteId(const std::string& resourcePath);
  /// The resource path of a sprite id, or "" for the atlas and unknown ids.
  static std::string SpritePath(ImTextureID id);
  /// The font atlas pixels (RGBA, 8 bits per channel) to upload once under FontAtlasId().
  static void FontAtlasPixels(unsigned char** pixels, int* width, int* height);
  /// The size in pixels of a sprite the renderer has loaded, so that preserveAspect can keep proportions.
  static void SetSpriteSize(const std::string& resourcePath, int width, int height);
};

/// Builds the UI draw lists of `world` for its current screen size: canvases in sort order, then the
/// immediate-mode labels. The data stays valid until the next call for any world. Call it from the
/// renderer's frame step (or after World::Frame), then render ImDrawData with scissor rectangles as usual
/// (positions in pixels from the top-left, y down).
ImDrawData* BuildUiDrawData(World& world);

}  // namespace fray
