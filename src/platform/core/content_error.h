#pragma once
#include <stdexcept>
#include <string>

namespace fray {

/// A broken content file: the message names the file and the field or path that failed.
class ContentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace fray
