#include "util/translation.h"

namespace fray {

namespace {
Translation::TextFn textFn = nullptr;
Translation::TreeFn treeFn = nullptr;
}  // namespace

void Translation::Install(TextFn text, TreeFn tree) {
  textFn = text;
  treeFn = tree;
}

std::string Translation::Text(const std::string& key) {
  return textFn ? textFn(key) : key;
}

void Translation::Tree(Entity& root) {
  if (treeFn) treeFn(root);
}

std::string Translation::Fill(std::string pattern, const std::string& a, const std::string& b,
                              const std::string& c) {
  const std::string* args[] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    std::string mark = "{" + std::to_string(i) + "}";
    if (auto at = pattern.find(mark); at != std::string::npos) pattern.replace(at, mark.size(), *args[i]);
  }
  return pattern;
}

}  // namespace fray
