#include "platform/ui/ui_draw.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include <imgui.h>

#include "platform/core/world.h"
#include "platform/ui/ui.h"

namespace fray {

namespace {

constexpr const char* FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float ATLAS_FONT_PIXELS = 32;

// Latin with its extensions, Greek, Cyrillic, punctuation, arrows and geometric shapes (the picker arrow).
const ImWchar GLYPH_RANGES[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x2000, 0x206F,
                                0x20A0, 0x20CF, 0x2190, 0x21FF, 0x25A0, 0x25FF, 0};

// The file is opened first as a probe, because ImGui asserts when asked to load a font that is not
// there. The built-in font ignores GLYPH_RANGES and covers far fewer characters.
std::unique_ptr<ImFontAtlas> BuildAtlas(Log* log) {
  auto a = std::make_unique<ImFontAtlas>();
  ImFontConfig cfg;
  cfg.OversampleH = 2;
  cfg.OversampleV = 2;
  if (std::FILE* f = std::fopen(FONT_PATH, "rb")) {
    std::fclose(f);
    a->AddFontFromFileTTF(FONT_PATH, ATLAS_FONT_PIXELS, &cfg, GLYPH_RANGES);
  } else {
    std::string line = std::string("UI: font ") + FONT_PATH + " not found, using the built-in font";
    if (log)
      log->Write(line);
    else
      std::fprintf(stderr, "%s\n", line.c_str());
    cfg.SizePixels = ATLAS_FONT_PIXELS;
    a->AddFontDefault(&cfg);
  }
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Asking for the pixels is what rasterises the atlas. ImGui expects that to have happened before
  // a frame starts, so the call matters although its results are dropped here.
  a->GetTexDataAsRGBA32(&pixels, &w, &h);
  a->SetTexID(UiTextures::FontAtlasId());
  return a;
}

// The UI drawing state of one world: its textures and atlas, and the ImGui context made on first draw. The
// context goes first, since it points at the atlas.
struct UiDrawState {
  UiTextures textures;
  ImGuiContext* context = nullptr;
  // Points into buffers owned by the context, so it is good only until the next frame is built or
  // the context is destroyed.
  UiDrawData data;
  UiDrawState() = default;
  UiDrawState(const UiDrawState&) = delete;
  UiDrawState& operator=(const UiDrawState&) = delete;
  ~UiDrawState() {
    if (!context) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::DestroyContext(context);
    // If the destroyed context was the current one, previous is now dangling and must not be set
    // again.
    if (previous != context) ImGui::SetCurrentContext(previous);
  }
};

// Clamps before scaling, since a channel outside 0 to 255 would spill into its neighbours when
// packed. For example, 0.5 becomes 127.5 and rounds to 128, while 1.7 becomes 255.
ImU32 ToU32(Color c) {
  auto ch = [](float v) {
    return static_cast<int>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
  };
  return IM_COL32(ch(c.r), ch(c.g), ch(c.b), ch(c.a));
}

Color Mul(Color a, Color b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// Returns the first component of the type that is switched on, passing over disabled ones before
// it, or null if there is none.
template <class T>
T* Enabled(const Entity& e) {
  for (auto* c : e.GetComponents<T>())
    if (c->Enabled()) return c;
  return nullptr;
}

// Screen rectangles are y-up; ImGui draws y-down from the top-left.
struct Box {
  // After the flip, min is the top-left corner and max the bottom-right.
  ImVec2 min, max;
};

class Drawer {
 public:
  Drawer(ImDrawList& dl, ImFont& font, UiTextures& textures, float screenHeight)
      : dl_(dl), font_(font), textures_(textures), h_(screenHeight) {}

  // With a screen 600 high, a rectangle at y 100 and 50 high spans 450 to 500 from the top.
  Box ToBox(const ScreenRect& r) const { return {{r.x, h_ - (r.y + r.height)}, {r.x + r.width, h_ - r.y}}; }

  // A stretch of one line with a single colour and size; its width is the sum of the measured
  // words in it.
  struct Piece {
    std::string text;
    Color color;
    float size;
    float width;
  };
  struct Line {
    std::vector<Piece> pieces;
    // Height is the largest piece size on the line, and 0 means nothing has been placed yet.
    float width = 0, height = 0;
  };

  float Width(std::string_view s, float size) {
    if (s.empty()) return 0;
    return font_.CalcTextSizeA(size, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
  }

  // Breaks coloured runs into lines at line breaks and, with a width, between words.
  std::vector<Line> LayoutText(const std::vector<TextRun>& runs, float baseSize, float maxWidth) {
    // Starts with one line so that lines.back() is valid, which also means empty input yields one
    // line.
    std::vector<Line> lines(1);
    auto put = [&](std::string_view word, const TextRun& run, float size) {
      float w = Width(word, size);
      Line& line = lines.back();
      // A word moves down only if the line already holds something, so one wider than the box
      // stays alone on its line and overflows. With a limit of 100, a line at 70 and a word of 40,
      // 110 is too much and a new line starts.
      if (maxWidth > 0 && line.width > 0 && line.width + w > maxWidth && word != " ") {
        lines.emplace_back();
      }
      // Fetched again because emplace_back may have moved the lines, leaving the earlier reference
      // dangling.
      Line& cur = lines.back();
      // This also drops spaces that follow an explicit line break. Indentation on the first line
      // stays, as it does on every line when wrapping is off.
      if (cur.width == 0 && word == " " && maxWidth > 0 && lines.size() > 1) return;  // no space at a wrap
      // Neighbouring words of the same look are joined, so a line usually costs one AddText call
      // instead of one per word.
      if (!cur.pieces.empty() && cur.pieces.back().color == run.color && cur.pieces.back().size == size) {
        cur.pieces.back().text += word;
        cur.pieces.back().width += w;
      } else {
        cur.pieces.push_back({std::string(word), run.color, size, w});
      }
      cur.width += w;
      cur.height = std::fmax(cur.height, size);
    };
    for (const TextRun& run : runs) {
      // A run size of 0 means the base size, which arrives already scaled; an explicit size still
      // needs the scale.
      float size = run.size > 0 ? run.size * scale_ : baseSize;
      size_t i = 0;
      const std::string& t = run.text;
      while (i < t.size()) {
        if (t[i] == '\n') {
          // A blank line has no pieces to give it a height, so it takes the size of the run
          // holding the break.
          if (lines.back().height == 0) lines.back().height = size;
          lines.emplace_back();
          ++i;
          continue;
        }
        if (t[i] == ' ') {
          put(" ", run, size);
          ++i;
          continue;
        }
        size_t j = i;
        while (j < t.size() && t[j] != ' ' && t[j] != '\n') ++j;
        put(std::string_view(t).substr(i, j - i), run, size);
        i = j;
      }
    }
    for (Line& l : lines) {
      if (l.height == 0) l.height = baseSize;
      // A space left at the end of a wrapped line would push aligned text off its edge.
      while (!l.pieces.empty() && !l.pieces.back().text.empty() && l.pieces.back().text.back() == ' ') {
        Piece& p = l.pieces.back();
        // Takes off the same width that put added for the space, keeping the piece and line widths
        // in step with the text.
        float w = Width(" ", p.size);
        p.text.pop_back();
        p.width -= w;
        l.width -= w;
        // A piece made only of spaces has to go, so that the loop can carry on with the piece
        // before it.
        if (p.text.empty()) l.pieces.pop_back();
      }
    }
    return lines;
  }

  // Lays the text out first, then places the whole block by its anchor. Text taller than the box
  // gives a negative offset, so a vertically centred block sticks out equally above and below.
  void DrawText(const Box& box, std::string_view text, Color color, float size, TextAnchor anchor, bool wrap,
                bool rich, bool shadow) {
    if (text.empty() || color.a <= 0) return;
    std::vector<TextRun> runs =
        rich ? ParseRichText(text, color) : std::vector<TextRun>{{std::string(text), color, 0}};
    float width = box.max.x - box.min.x;
    std::vector<Line> lines = LayoutText(runs, size, wrap ? width : 0);
    float total = 0;
    for (const Line& l : lines) total += l.height;
    // Relies on anchors being numbered row by row from the top left. Value 5 gives column 2 and
    // row 1, so x takes all of the spare width and y half of the spare height.
    int col = static_cast<int>(anchor) % 3, row = static_cast<int>(anchor) / 3;
    float y = box.min.y + (box.max.y - box.min.y - total) * 0.5f * static_cast<float>(row);
    for (const Line& l : lines) {
      float x = box.min.x + (width - l.width) * 0.5f * static_cast<float>(col);
      for (const Piece& p : l.pieces) {
        ImVec2 pos{std::floor(x), std::floor(y + l.height - p.size)};
        if (shadow)
          dl_.AddText(&font_, p.size, {pos.x + 1, pos.y + 1}, ToU32(Color(0, 0, 0, 0.6f * p.color.a)),
                      p.text.data(), p.text.data() + p.text.size());
        dl_.AddText(&font_, p.size, pos, ToU32(p.color), p.text.data(), p.text.data() + p.text.size());
        x += p.width;
      }
      y += l.height;
    }
  }

  // Only sprites honour the aspect ratio and rotation; without a sprite the image is a plain
  // filled box with rounded corners.
  void DrawImage(const Entity& e, const Image& img, const Box& box, float scale) {
    Color c = img.color;
    if (auto* s = e.GetComponent<Selectable>()) c = Mul(c, s->CurrentTint());
    if (c.a <= 0) return;
    // Negated because screen y points down here, which reverses the sense of a turn.
    float angle =
        -e.EulerAngles().z * 3.14159265f / 180.0f;  // rotation about z spins the picture on the screen
    if (!img.sprite.Empty()) {
      ImTextureID id = textures_.SpriteId(img.sprite.path);
      Box b = box;
      const std::pair<int, int>* size = textures_.SpriteSize(img.sprite.path);
      // The sprite's size is known only after SetSpriteSize; until then the picture is stretched
      // over the box.
      if (img.preserveAspect && size && size->first > 0 && size->second > 0) {
        float bw = b.max.x - b.min.x, bh = b.max.y - b.min.y;
        float aspect = static_cast<float>(size->first) / static_cast<float>(size->second);
        // Fits the picture inside the box: a 50 by 50 sprite in a 200 by 100 box has aspect 1, so
        // w is 100 and h is 100.
        float w = std::fmin(bw, bh * aspect), h = w / aspect;
        ImVec2 ctr{(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f};
        b = {{ctr.x - w * 0.5f, ctr.y - h * 0.5f}, {ctr.x + w * 0.5f, ctr.y + h * 0.5f}};
      }
      if (std::fabs(angle) > 1e-4f) {
        ImVec2 ctr{(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f};
        float hw = (b.max.x - b.min.x) * 0.5f, hh = (b.max.y - b.min.y) * 0.5f;
        float cs = std::cos(angle), sn = std::sin(angle);
        // Takes offsets from the centre. The corners below run clockwise from the top left and
        // must stay in the same order as the texture coordinates.
        auto rot = [&](float x, float y) { return ImVec2{ctr.x + x * cs - y * sn, ctr.y + x * sn + y * cs}; };
        dl_.AddImageQuad(id, rot(-hw, -hh), rot(hw, -hh), rot(hw, hh), rot(-hw, hh), {0, 0}, {1, 0}, {1, 1},
                         {0, 1}, ToU32(c));
      } else {
        dl_.AddImage(id, b.min, b.max, {0, 0}, {1, 1}, ToU32(c));
      }
      return;
    }
    dl_.AddRectFilled(box.min, box.max, ToU32(c), img.rounding * scale);
  }

  void DrawPicker(const Picker& p, const Box& box, float scale) {
    float pad = 8 * scale;
    // Keeps room for the arrow. At font size 20 and scale 1 the text ends 28 from the right edge,
    // while the arrow covers 8 to 22.
    Box inner{{box.min.x + pad, box.min.y}, {box.max.x - pad - p.fontSize * scale, box.max.y}};
    dl_.PushClipRect(box.min, box.max, true);
    DrawText(inner, p.SelectedText(), p.textColor, p.fontSize * scale, TextAnchor::MiddleLeft, false, true,
             false);
    dl_.PopClipRect();
    // The arrow: a small downward triangle at the right.
    float s = p.fontSize * scale * 0.35f;
    ImVec2 c{box.max.x - pad - s, (box.min.y + box.max.y) * 0.5f};
    dl_.AddTriangleFilled({c.x - s, c.y - s * 0.5f}, {c.x + s, c.y - s * 0.5f}, {c.x, c.y + s * 0.6f},
                          ToU32(p.textColor));
  }

  void DrawPickerList(const Picker& p, const Box& box, float scale) {
    dl_.AddRectFilled(box.min, box.max, ToU32(Color(0.97f, 0.97f, 0.97f, 1)));
    float rowH = p.itemHeight * scale;
    for (size_t i = 0; i < p.options.size(); ++i) {
      Box row{{box.min.x, box.min.y + rowH * static_cast<float>(i)},
              {box.max.x, box.min.y + rowH * static_cast<float>(i + 1)}};
      // Compared as int, so a negative value matches no row and nothing is highlighted.
      if (static_cast<int>(i) == p.value)
        dl_.AddRectFilled(row.min, row.max, ToU32(Color(0.75f, 0.85f, 1, 1)));
      Box text{{row.min.x + 8 * scale, row.min.y}, row.max};
      dl_.PushClipRect(row.min, row.max, true);
      DrawText(text, p.options[i], p.textColor, p.fontSize * scale, TextAnchor::MiddleLeft, false, true,
               false);
      dl_.PopClipRect();
    }
    // The border comes last so that the row highlight cannot cover it.
    dl_.AddRect(box.min, box.max, ToU32(Color(0.4f, 0.4f, 0.4f, 1)));
  }

  void DrawTextInput(const TextInput& t, const Box& box, float scale, float time) {
    float pad = 8 * scale;
    Box inner{{box.min.x + pad, box.min.y}, {box.max.x - pad, box.max.y}};
    dl_.PushClipRect(box.min, box.max, true);
    float size = t.fontSize * scale;
    if (t.text.empty() && !t.IsFocused()) {
      DrawText(inner, t.placeholder, t.placeholderColor, size, TextAnchor::MiddleLeft, false, false, false);
    } else {
      // Keeps the cursor in view: long text scrolls left.
      float caretX = Width(std::string_view(t.text).substr(0, t.CaretPosition()), size);
      float avail = inner.max.x - inner.min.x;
      float shift = caretX > avail ? caretX - avail : 0;
      Box shifted{{inner.min.x - shift, inner.min.y}, {inner.max.x + 100000, inner.max.y}};
      if (t.AllSelected()) {
        float cy = (box.min.y + box.max.y) * 0.5f;
        dl_.AddRectFilled({inner.min.x - shift, cy - size * 0.6f},
                          {inner.min.x - shift + Width(t.text, size), cy + size * 0.6f},
                          ToU32(Color(0.25f, 0.55f, 1.0f, 0.45f)));
      }
      DrawText(shifted, t.text, t.textColor, size, TextAnchor::MiddleLeft, false, false, false);
      if (t.IsFocused() && std::fmod(time, 1.0f) < 0.6f) {
        float x = inner.min.x - shift + caretX;
        float cy = (box.min.y + box.max.y) * 0.5f;
        dl_.AddLine({x, cy - size * 0.55f}, {x, cy + size * 0.55f}, ToU32(t.textColor),
                    std::fmax(1.0f, scale * 2));
      }
    }
    dl_.PopClipRect();
  }

  void SetScale(float s) { scale_ = s; }

 private:
  ImDrawList& dl_;
  ImFont& font_;
  UiTextures& textures_;
  float h_;
  // Applies only to explicit sizes in text runs.
  float scale_ = 1;
};

}  // namespace

UiTextures::UiTextures() = default;
UiTextures::~UiTextures() = default;

// Sets the log before handing the textures out, because the atlas is built lazily and may have a
// missing font to report.
UiTextures& UiTextures::Of(World& world) {
  UiTextures& t = world.State<UiDrawState>().textures;
  t.log_ = &world.GetLog();
  return t;
}

// A path keeps the id it got on first use, and both directions are recorded so SpritePath can look
// it up.
UiTextureId UiTextures::SpriteId(const std::string& resourcePath) {
  auto it = ids_.find(resourcePath);
  if (it == ids_.end()) {
    it = ids_.emplace(resourcePath, next_++).first;
    paths_[it->second] = resourcePath;
  }
  return reinterpret_cast<UiTextureId>(it->second);
}

// An id that SpriteId did not hand out gives an empty string.
std::string UiTextures::SpritePath(UiTextureId id) const {
  auto it = paths_.find(reinterpret_cast<intptr_t>(id));
  return it == paths_.end() ? "" : it->second;
}

// Builds the atlas if needed. The pixels remain the atlas's property, so the caller must not free
// them.
void UiTextures::FontAtlasPixels(unsigned char** pixels, int* width, int* height) {
  Atlas().GetTexDataAsRGBA32(pixels, width, height);
}

void UiTextures::SetSpriteSize(const std::string& resourcePath, int width, int height) {
  sizes_[resourcePath] = {width, height};
}

// Null means no size has been set for this path.
const std::pair<int, int>* UiTextures::SpriteSize(const std::string& resourcePath) const {
  auto it = sizes_.find(resourcePath);
  return it == sizes_.end() ? nullptr : &it->second;
}

ImFontAtlas& UiTextures::Atlas() {
  if (!atlas_) atlas_ = BuildAtlas(log_);
  return *atlas_;
}

// ImGui's buffers are handed out as they are, so our vertex and index types must have its layout.
static_assert(sizeof(UiVertex) == sizeof(ImDrawVert) && offsetof(ImDrawVert, pos) == offsetof(UiVertex, x) &&
              offsetof(ImDrawVert, uv) == offsetof(UiVertex, u) &&
              offsetof(ImDrawVert, col) == offsetof(UiVertex, color));
static_assert(std::is_same_v<UiIndex, ImDrawIdx>);
static_assert(std::is_same_v<UiTextureId, ImTextureID>);
// Vertex() copies raw bytes into a UiVertex, which is valid only for such a type.
static_assert(std::is_trivially_copyable_v<UiVertex>);

int UiDrawData::TotalVertexCount() const {
  size_t n = 0;
  for (const UiDrawList& l : lists) n += l.vertexCount;
  return static_cast<int>(n);
}

// Copies the bytes out because the memory holds ImDrawVert objects, which may not be read through
// a UiVertex pointer. The index is not checked, so it must be below vertexCount.
UiVertex UiDrawList::Vertex(size_t i) const {
  UiVertex v;
  std::memcpy(static_cast<void*>(&v), static_cast<const char*>(vertexData) + i * sizeof(UiVertex), sizeof v);
  return v;
}

namespace {
// Vertices and indices are only pointed at; just the commands are copied. The lists are reused
// between frames, so old commands have to be cleared first.
void ViewDrawData(const ImDrawData& from, UiDrawData& to) {
  to.width = from.DisplaySize.x;
  to.height = from.DisplaySize.y;
  to.lists.resize(static_cast<size_t>(from.CmdListsCount));
  for (int n = 0; n < from.CmdListsCount; ++n) {
    const ImDrawList& src = *from.CmdLists[n];
    UiDrawList& dst = to.lists[static_cast<size_t>(n)];
    dst.vertexData = src.VtxBuffer.Data;
    dst.vertexCount = static_cast<size_t>(src.VtxBuffer.Size);
    dst.indices = {src.IdxBuffer.Data, static_cast<size_t>(src.IdxBuffer.Size)};
    dst.commands.clear();
    for (const ImDrawCmd& cmd : src.CmdBuffer) {
      if (cmd.UserCallback) continue;
      // The display starts at (0, 0), so ImGui's coordinates are already pixels from the top-left.
      dst.commands.push_back({cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w, cmd.TextureId,
                              cmd.IdxOffset, cmd.ElemCount, cmd.VtxOffset});
    }
  }
}
}  // namespace

const UiDrawData& BuildUiDrawData(World& world) {
  Input& input = world.System<Input>();
  Ui& ui = world.System<Ui>();
  ImmediateGui& gui = world.System<ImmediateGui>();
  UiDrawState& state = world.State<UiDrawState>();
  ImFontAtlas& atlas = UiTextures::Of(world).Atlas();
  ImGuiContext* previous = ImGui::GetCurrentContext();
  if (!state.context) {
    state.context = ImGui::CreateContext(&atlas);
    ImGui::SetCurrentContext(state.context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
  }
  ImGui::SetCurrentContext(state.context);
  ImGuiIO& io = ImGui::GetIO();
  float w = static_cast<float>(input.Devices().ScreenWidth()),
        h = static_cast<float>(input.Devices().ScreenHeight());
  io.DisplaySize = {w, h};
  io.DeltaTime = std::fmax(world.DeltaTime(), 1e-4f);
  ImGui::NewFrame();
  ImDrawList& dl = *ImGui::GetBackgroundDrawList();
  ImFont& font = *atlas.Fonts[0];
  Drawer d(dl, font, state.textures, h);

  ui.Layout();
  auto drawLabels = [&](GuiLayer layer) {
    d.SetScale(1);
    for (const GuiLabel& l : gui.Labels()) {
      if (l.layer != layer) continue;
      Box box{{l.rect.x, l.rect.y}, {l.rect.x + l.rect.width, l.rect.y + l.rect.height}};
      d.DrawText(box, l.text, l.color, l.fontSize, l.alignment, l.wordWrap, l.richText, false);
    }
  };
  drawLabels(GuiLayer::UnderCanvases);
  std::vector<const Picker*> openPickers;
  for (const Ui::Node& n : ui.Nodes()) {
    Entity* e = n.entity.Get();
    if (!e || !e->ActiveInHierarchy() || n.hiddenTouch) continue;
    d.SetScale(n.scale);
    Box box = d.ToBox(n.rect);
    if (n.clip) {
      if (n.clip->width <= 0 || n.clip->height <= 0) continue;
      Box c = d.ToBox(*n.clip);
      dl.PushClipRect(c.min, c.max, true);
    }
    if (Image* img = Enabled<Image>(*e)) d.DrawImage(*e, *img, box, n.scale);
    if (Picker* p = Enabled<Picker>(*e)) {
      d.DrawPicker(*p, box, n.scale);
      if (p->IsOpen()) openPickers.push_back(p);
    }
    if (TextInput* t = Enabled<TextInput>(*e)) d.DrawTextInput(*t, box, n.scale, world.Time());
    if (Text* t = Enabled<Text>(*e)) {
      Color c = t->color;
      d.DrawText(box, t->text, c, t->fontSize * n.scale, t->alignment, t->wrap, t->richText, t->shadow);
    }
    // The game controller's highlight: a ring the tint alone would not show on a light widget.
    if (Selectable* s = ui.PadFocus(); s && &s->GetEntity() == e) {
      float w = std::fmax(2.0f, 3 * n.scale);
      dl.AddRect({box.min.x - w, box.min.y - w}, {box.max.x + w, box.max.y + w}, ToU32(Color(1, 0.8f, 0.2f, 1)),
                 6 * n.scale, 0, w);
    }
    if (n.clip) dl.PopClipRect();
  }
  for (const Picker* p : openPickers) {
    d.SetScale(ui.ScaleOf(p->GetEntity()));
    d.DrawPickerList(*p, d.ToBox(ui.PickerListRect(*p)), ui.ScaleOf(p->GetEntity()));
  }
  drawLabels(GuiLayer::OverCanvases);
  ImGui::Render();
  ViewDrawData(*ImGui::GetDrawData(), state.data);
  if (previous && previous != state.context) ImGui::SetCurrentContext(previous);
  return state.data;
}

}  // namespace fray
