#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/ui/ui.h"

namespace fray {

namespace {

struct NamedColor {
  std::string_view name;
  uint32_t rgb;
};

// Values are 0xRRGGBB. Names must be lower case here, because the lookup lowers only the markup's
// side.
constexpr NamedColor NAMED_COLORS[] = {
    {"aqua", 0x00ffff},    {"black", 0x000000},    {"blue", 0x0000ff},      {"brown", 0xa52a2a},
    {"cyan", 0x00ffff},    {"darkblue", 0x0000a0}, {"fuchsia", 0xff00ff},   {"green", 0x008000},
    {"grey", 0x808080},    {"gray", 0x808080},     {"lightblue", 0xadd8e6}, {"lime", 0x00ff00},
    {"magenta", 0xff00ff}, {"maroon", 0x800000},   {"navy", 0x000080},      {"olive", 0x808000},
    {"orange", 0xffa500},  {"purple", 0x800080},   {"red", 0xff0000},       {"silver", 0xc0c0c0},
    {"teal", 0x008080},    {"white", 0xffffff},    {"yellow", 0xffff00},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Removes one pair of matching quotes. The size test keeps a lone quote character from counting as
// both ends.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for negative char values, which bytes above 127
  // can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

enum class TagKind { None, ColorOpen, ColorClose, SizeOpen, SizeClose, Style, Literal };

constexpr std::string_view LITERAL_OPEN = "<noparse>", LITERAL_CLOSE = "</noparse>";

// `length` spans '<' through '>' and may be set even when the kind is None, so test `kind` first.
struct Tag {
  TagKind kind = TagKind::None;
  Color color;
  float size = 0;
  size_t length = 0;
};

// Reads a markup tag at text[pos] == '<'; kind None if it is not one.
Tag ReadTag(std::string_view text, size_t pos) {
  Tag tag;
  size_t end = text.find('>', pos);
  if (end == std::string_view::npos) return tag;
  std::string_view body = text.substr(pos + 1, end - pos - 1);
  tag.length = end - pos + 1;
  if (body == "b" || body == "/b" || body == "i" || body == "/i") {
    tag.kind = TagKind::Style;
  } else if (body == "noparse") {
    tag.kind = TagKind::Literal;
  } else if (body == "/color") {
    tag.kind = TagKind::ColorClose;
  } else if (body == "/size") {
    tag.kind = TagKind::SizeClose;
  } else if (body.starts_with("color=")) {
    if (auto c = ParseMarkupColor(Unquote(body.substr(6)))) {
      tag.kind = TagKind::ColorOpen;
      tag.color = *c;
    }
  } else if (body.starts_with("size=")) {
    std::string num(Unquote(body.substr(5)));
    char* stop = nullptr;
    float v = std::strtof(num.c_str(), &stop);
    if (!num.empty() && stop && *stop == '\0' && v > 0 && v < 1000) {
      tag.kind = TagKind::SizeOpen;
      tag.size = v;
    }
  }
  return tag;
}

}  // namespace

std::optional<Color> ParseMarkupColor(std::string_view value) {
  if (!value.empty() && value.front() == '#') {
    std::string_view hex = value.substr(1);
    if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
    // Alpha stays 1 for six digits. "#FF8800" gives 1, 136/255 (about 0.53), 0 and 1.
    float ch[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < hex.size(); i += 2) {
      int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      ch[i / 2] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return Color(ch[0], ch[1], ch[2], ch[3]);
  }
  std::string lower = Lower(value);
  for (const NamedColor& n : NAMED_COLORS)
    if (n.name == lower)
      return Color(static_cast<float>((n.rgb >> 16) & 0xff) / 255.0f,
                   static_cast<float>((n.rgb >> 8) & 0xff) / 255.0f,
                   static_cast<float>(n.rgb & 0xff) / 255.0f, 1);
  return std::nullopt;
}

std::vector<TextRun> ParseRichText(std::string_view text, Color baseColor) {
  std::vector<TextRun> runs;
  std::vector<Color> colors{baseColor};
  std::vector<float> sizes;
  auto append = [&](std::string_view s) {
    if (s.empty()) return;
    float size = sizes.empty() ? 0 : sizes.back();
    if (!runs.empty() && runs.back().color == colors.back() && runs.back().size == size) {
      runs.back().text += s;
    } else {
      runs.push_back({std::string(s), colors.back(), size});
    }
  };
  size_t start = 0, i = 0;
  while (i < text.size()) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    Tag tag = ReadTag(text, i);
    bool used = true;
    switch (tag.kind) {
      case TagKind::ColorOpen:
        append(text.substr(start, i - start));
        colors.push_back(tag.color);
        break;
      case TagKind::ColorClose:
        if (colors.size() > 1) {
          append(text.substr(start, i - start));
          colors.pop_back();
        } else {
          used = false;
        }
        break;
      case TagKind::SizeOpen:
        append(text.substr(start, i - start));
        sizes.push_back(tag.size);
        break;
      case TagKind::SizeClose:
        if (!sizes.empty()) {
          append(text.substr(start, i - start));
          sizes.pop_back();
        } else {
          used = false;
        }
        break;
      case TagKind::Style:
        append(text.substr(start, i - start));
        break;
      case TagKind::Literal: {
        // Shown as it stands up to the closing tag (or the end).
        append(text.substr(start, i - start));
        size_t from = i + tag.length;
        size_t close = text.find(LITERAL_CLOSE, from);
        if (close == std::string_view::npos) close = text.size();
        append(text.substr(from, close - from));
        i = std::min(text.size(), close + LITERAL_CLOSE.size());
        start = i;
        continue;
      }
      case TagKind::None:
        used = false;
        break;
    }
    if (used) {
      i += tag.length;
      start = i;
    } else {
      ++i;
    }
  }
  append(text.substr(start));
  return runs;
}

std::string EscapeRichText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') {
      // Only the one character inside: whatever the text holds, it cannot close the literal early.
      out += LITERAL_OPEN;
      out += '<';
      out += LITERAL_CLOSE;
    } else {
      out += c;
    }
  }
  return out;
}

std::string StripRichText(std::string_view text) {
  std::string out;
  for (const TextRun& r : ParseRichText(text, Color::White())) out += r.text;
  return out;
}

}  // namespace fray
