/*
 * Searches a hierarchy by recursion; an entity that is not alive is skipped together with its
 * whole subtree.
 */
#include "util/find_object.h"

namespace fray {

Entity* FindObject::Find(Entity* parent, std::string_view name) {
  if (!parent || !parent->IsAlive()) return nullptr;
  if (parent->Name() == name) return parent;
  for (Entity* child : parent->Children())
    if (Entity* found = Find(child, name)) return found;
  return nullptr;
}

}  // namespace fray
