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

}  // namespace fray
