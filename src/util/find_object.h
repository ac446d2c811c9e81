#pragma once
#include <string_view>

#include "platform/core/entity.h"

namespace fray {

/// Lookup of named entities inside a hierarchy.
class FindObject {
 public:
  /// First entity named `name` in `parent` and all its descendants, inactive ones included, depth first with
  /// `parent` itself first and children in sibling order; nullptr when there is none.
  static Entity* Find(Entity* parent, std::string_view name);
};

}  // namespace fray
