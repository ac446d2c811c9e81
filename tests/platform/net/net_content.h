#pragma once
#include <string>

namespace fray::net::test {

/// The network tests' content folder, with the probe components its templates name registered.
std::string NetContent();

}  // namespace fray::net::test
