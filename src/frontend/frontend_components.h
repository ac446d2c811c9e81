#pragma once

namespace fray {

/// Registers the front end's component types and the methods its screens bind in content.
void RegisterFrontendComponents();

}  // namespace fray
