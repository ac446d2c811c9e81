#pragma once
// Drawing of the UI for the renderer. Only device code includes this header (it brings in Dear ImGui).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

namespace fray {

class Log;
class World;

/// The texture ids that the UI draw commands of one world carry in ImDrawCmd::TextureId (its font atlas, or
/// a sprite), with that world's font atlas. Each world has its own, so that worlds sharing a process never
/// see each other's sprites.
class UiTextures {
 public:
  UiTextures();
  ~UiTextures();
  UiTextures(const UiTextures&) = delete;
  UiTextures& operator=(const UiTextures&) = delete;

  /// The table of `world`, made on first use and freed with the world.
  static UiTextures& Of(World& world);
  /// The id of the font atlas texture.
  static ImTextureID FontAtlasId() { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)); }
  /// The id that stands for the sprite at a content resource path (numbered in first-use order, stable for
  /// the world's life).
  ImTextureID SpriteId(const std::string& resourcePath);
  /// The resource path of a sprite id, or "" for the atlas and unknown ids.
  std::string SpritePath(ImTextureID id) const;
  /// The font atlas pixels (RGBA, 8 bits per channel) to upload under FontAtlasId().
  void FontAtlasPixels(unsigned char** pixels, int* width, int* height);
  /// The size in pixels of a sprite the renderer has loaded, so that preserveAspect can keep proportions.
  void SetSpriteSize(const std::string& resourcePath, int width, int height);
  /// The size set with SetSpriteSize, or nullptr while the sprite has not been loaded.
  const std::pair<int, int>* SpriteSize(const std::string& resourcePath) const;
  /// The font atlas, built on first use.
  ImFontAtlas& Atlas();

 private:
  std::unique_ptr<ImFontAtlas> atlas_;
  std::map<std::string, intptr_t> ids_;
  std::map<intptr_t, std::string> paths_;
  std::map<std::string, std::pair<int, int>> sizes_;
  intptr_t next_ = 2;   // 1 is the font atlas
  Log* log_ = nullptr;  // the world's, for a missing font
};

/// Builds the UI draw lists of `world` for its current screen size: canvases in sort order, then the
/// immediate-mode labels. The data stays valid until the next call for the same world. Call it from the
/// renderer's frame step (or after World::Frame), then render ImDrawData with scissor rectangles as usual
/// (positions in pixels from the top-left, y down).
ImDrawData* BuildUiDrawData(World& world);

}  // namespace fray
